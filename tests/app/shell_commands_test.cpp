// MainWindow's commands on the offscreen platform, with the recording dialogs answering every box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <filesystem>

#include "app/history.h"
#include "app/png_image.h"
#include "app/qt_dialogs.h"
#include "app/skin.h"
#include "app/ui/about_window.h"
#include "app/ui/main_window.h"
#include "app/ui/shell_commands.h"
#include "capture/capture_export.h"
#include "services/config.h"
#include "state/app_state.h"
#include "state/dialogs.h"
#include "tests/app/shell_gui_util.h"
#include "tests/support/recorder.h"
#include "tests/support/recording_dialogs.h"

namespace ql {
namespace {

using test::ReadFile;
using test::SpinUntil;
using test::TempDir;

// Notes ImagePathEdit's text while the file dialog is open.
class DialogsSeeingThePath : public ScopedRecordingDialogs {
public:
    // The window whose path box is read. SetUp sets it, and while it is null the override records
    // nothing.
    MainWindow* window = nullptr;
    // Holds the path box's text, one entry per OpenFile call, taken at the moment the dialog is
    // asked for. A test can then check that the box was emptied before the dialog appeared.
    std::vector<QString> pathWhileOpen;
    // Records the path box first, then lets the recording base answer. The base hands back the
    // next queued entry of fileAnswers, where std::nullopt plays the part of Cancel.
    std::optional<std::string> OpenFile(const Text& filter, const std::string& initial) override {
        if (window) pathWhileOpen.push_back(window->ImagePathEdit()->text());
        return ScopedRecordingDialogs::OpenFile(filter, initial);
    }
};

// Each test gets fresh run, config and desktop folders, a cleared application state and a shown
// main window. Its commands report started uploads and opened links into vectors instead of acting
// on them.
class ShellCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TheApp();
        // The application state is shared by all tests. Clearing it keeps upload ids, file names
        // and skin paths from passing from one test to the next.
        App().Clear();
        // The log ImgCode.log is written here, and a test copies a skin library here. Keeping it
        // per test keeps log checks and library lookups apart.
        SetRunDirectory(run.path());
        // A folder the fixture never creates.
        SetSystemFolder(run / "no-system");
        // Saved results land in the desktop TempDir, through the config folder's desktop setting.
        test::SetDesktopFolder(config, desktop.path());
        // The About tests check whether a style sheet was applied, so each test starts with none.
        qApp->setStyleSheet(QString());
        window = std::make_unique<MainWindow>();
        commands = new ShellCommands(*window);
        // A recognition never reaches a service here. The starter only records the picture's path
        // and the upload id it was given.
        commands->SetUploadStarter([this](const std::filesystem::path& picture, int32_t uploadId) {
            uploads.push_back(Text(picture.native()));
            uploadIds.push_back(uploadId);
        });
        // Answers success without starting a browser, and keeps the link for
        // CheckUpdateOpensTheReleasePage.
        commands->SetUrlOpener([this](const QUrl& u) {
            opened.push_back(u);
            return true;
        });
        // Lets the OpenFile override read the path box of this test's window.
        dialogs.window = window.get();
        // Focus changes, drops and popup menus are only exercised on a shown window, even on the
        // offscreen platform.
        window->show();
    }
    void TearDown() override {
        // Destroying the window also destroys the commands it owns, while the fixture's folders
        // and dialogs still exist. The style sheet is emptied so that a skin applied by this test
        // does not reach the next one.
        window.reset();
        qApp->setStyleSheet(QString());
    }

    // Returns the log's raw bytes. Its lines are GBK, so expectations are built with
    // Utf8ToGbkBytes.
    std::string Log() { return ReadFile(run / "ImgCode.log"); }
    // Expects exactly one box and returns the last one. When none was shown it returns a static
    // empty message, so the caller's checks fail instead of reading out of range.
    const RecordingDialogs::Message& OnlyMessage() {
        EXPECT_EQ(dialogs.messages.size(), 1u);
        static RecordingDialogs::Message none{};
        return dialogs.messages.empty() ? none : dialogs.messages.back();
    }

    TempDir run, config, desktop;
    DialogsSeeingThePath dialogs;
    std::unique_ptr<MainWindow> window;
    ShellCommands* commands = nullptr;  // owned by the window
    std::vector<Text> uploads;          // the picture's path whenever a recognition was started
    std::vector<int32_t> uploadIds;     // and the id it was started with
    std::vector<QUrl> opened;
};

// --- choosing a picture ---

// The dialog's Cancel changes nothing: the path box shows what it showed, no history line, no upload;
// the next dialog offers the file chosen last.
TEST_F(ShellCommandsTest, SelectImageConfirmThenCancelChangesNothing) {
    // The file is never written. The choice is still taken and handed to the stubbed upload.
    const std::string first = run / "图片/截图.png";
    // Two answers are queued: the first click gets the path, the second gets Cancel.
    dialogs.fileAnswers = {first, std::nullopt};

    window->SelectImageButton()->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    // The filter is passed as "name|patterns", with the patterns separated by semicolons.
    EXPECT_EQ(dialogs.fileRequests[0].filter, "图片文件（*.jpg;*.jpeg;*.png;*.bmp）|*.jpg;*.jpeg;*.png;*.bmp"_t);
    // Nothing has been chosen yet, so the first dialog starts with no initial path.
    EXPECT_EQ(dialogs.fileRequests[0].initialPath, "");
    EXPECT_EQ(dialogs.pathWhileOpen.at(0), QString()) << "the path box is empty while the dialog is open";
    EXPECT_EQ(window->ImagePathEdit()->text(), QString::fromStdString(first));
    EXPECT_EQ(App().CurrentFileName.get(), "截图.png"_t);
    int id1 = App().UploadId.get();
    // The upload id must lie in the closed range 19999 to 52766.
    EXPECT_GE(id1, 19999);
    EXPECT_LE(id1, 52766);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], Text(first));
    const std::string log = Log();
    // The log line is "|", the file name, "-->", the id and CR LF, all as GBK bytes. For id 20000
    // this gives "|截图.png-->20000\r\n" encoded in GBK.
    EXPECT_EQ(log, Utf8ToGbkBytes("|截图.png-->") + std::to_string(id1) + "\r\n");  // the log is GBK

    window->SelectImageButton()->click();  // cancelled
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    // The second dialog offers the file chosen last as its starting point.
    EXPECT_EQ(dialogs.fileRequests[1].initialPath, first);
    EXPECT_EQ(window->ImagePathEdit()->text(), QString::fromStdString(first));
    EXPECT_EQ(uploads.size(), 1u);
    // Still only the first id: the cancelled dialog started no second upload.
    EXPECT_EQ(uploadIds, (std::vector<int32_t>{id1}));
    EXPECT_EQ(App().UploadId.get(), id1);
    // The log is compared byte for byte, so even an empty line written on Cancel would fail this
    // check.
    EXPECT_EQ(Log(), log);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ShellCommandsTest, CancellingTheFirstDialogChangesNothing) {
    window->SelectImageButton()->click();
    EXPECT_EQ(window->ImagePathText(), "<------请选择图片------>"_t);
    EXPECT_EQ(App().CurrentFileName.get(), Text());
    EXPECT_TRUE(uploads.empty());
    // Not even an empty log file is created.
    EXPECT_FALSE(test::Exists(run / "ImgCode.log"));
}

TEST_F(ShellCommandsTest, FocusLeavingThePathBoxRestoresThePlaceholder) {
    window->activateWindow();
    // SpinUntil runs the event loop until the condition holds or it gives up. Focus changes only
    // take effect once the window is active.
    ASSERT_TRUE(SpinUntil([&] { return window->isActiveWindow(); }));
    window->SetImagePathText("/home/u/a.png");
    window->ImagePathEdit()->setFocus();
    ASSERT_TRUE(SpinUntil([&] { return window->ImagePathEdit()->hasFocus(); }));
    EXPECT_EQ(window->ImagePathText(), Text("/home/u/a.png"));
    // The edit box's own popup menu opening does not count as leaving it.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(window->ImagePathEdit(), &popupOut);
    EXPECT_EQ(window->ImagePathText(), Text("/home/u/a.png"));
    window->ImagePathEdit()->setFocus();
    // Moving focus to the button is a real focus loss, so the placeholder comes back.
    window->SaveResultButton()->setFocus();
    ASSERT_TRUE(SpinUntil([&] { return window->SaveResultButton()->hasFocus(); }));
    EXPECT_EQ(window->ImagePathText(), "<------请选择图片------>"_t);
    // The path is what was chosen, not read back from the box: a recognition goes by its own.
    commands->StartImageRecognition("/home/u/a.png");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], Text("/home/u/a.png"));
    EXPECT_EQ(App().CurrentFileName.get(), Text("a.png"));
}

// --- drops ---

TEST_F(ShellCommandsTest, DropsBeforeTheTargetIsBoundAreRefused) {
    // a.png is never created. The drop is refused anyway, because BindDropTarget has not been
    // called.
    const QString file = QString::fromStdString(run / "a.png");
    // DragAndDrop reports whether the target accepted the drop.
    EXPECT_FALSE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()), test::FileUrls({file})));
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(test::Exists(run / "ImgCode.log"));
    EXPECT_EQ(window->ImagePathText(), "<------请选择图片------>"_t);
}

TEST_F(ShellCommandsTest, DropsReachOnlyThePathBox) {
    // From here on, the path box takes file drops.
    commands->BindDropTarget();
    const QString a = QString::fromStdString(run / "a.png");
    const QString b = QString::fromStdString(run / "sub/图.bmp");
    struct Case {
        const char* what;
        QWidget* target;
        QList<QUrl> urls;
        bool accepted;
        Text path;
        Text name;
    };
    // For two files, each path is followed by CR LF, the last one too. The name is the last file's
    // name followed by CR LF, as the table expects.
    const Case cases[] = {
        {"one file", window->ImagePathEdit(), test::FileUrls({a}), true, Text(a.toStdString()), "a.png"},
        {"two files", window->ImagePathEdit(), test::FileUrls({a, b}), true,
         Text(a.toStdString() + "\r\n" + b.toStdString() + "\r\n"), "图.bmp\r\n"_t},
        {"on the result box", window->ResultEdit(), test::FileUrls({a}), false, {}, {}},
        {"on a button", window->SaveResultButton(), test::FileUrls({a}), false, {}, {}},
        {"not a file", window->ImagePathEdit(), {QUrl("http://127.0.0.1/x.png")}, false, {}, {}},
    };
    for (const Case& c : cases) {
        uploads.clear();
        // A marker text shows whether a refused drop wrote to the box.
        window->SetImagePathText("unchanged");
        bool accepted = test::DragAndDrop(*window, test::CentreIn(*window, c.target), c.urls);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (c.accepted) {
            ASSERT_EQ(uploads.size(), 1u) << c.what;
            EXPECT_EQ(uploads[0], c.path) << c.what;
            EXPECT_EQ(window->ImagePathText(), c.path) << c.what;
            EXPECT_EQ(App().CurrentFileName.get(), c.name) << c.what;
            // rfind with position 0 can only match at offset 0, so the log must begin with the
            // line of the latest choice.
            EXPECT_EQ(
                Log().rfind(Utf8ToGbkBytes("|" + c.name.str() + "-->") + std::to_string(App().UploadId.get()) + "\r\n",
                            0),
                0u)
                << c.what;
        } else {
            EXPECT_TRUE(uploads.empty()) << c.what;
            EXPECT_EQ(window->ImagePathText(), Text("unchanged")) << c.what;
        }
    }
}

// Names without a GBK form, and bytes that are not UTF-8, reach the upload as the file system's bytes,
// from the dialog and from a drop; the history line (GBK) escapes what GBK has no place for.
TEST_F(ShellCommandsTest, ChosenAndDroppedFilesKeepTheirBytes) {
    commands->BindDropTarget();
    struct Case {
        std::string name;
        std::string logged;  // as the log's bytes
    };
    const Case cases[] = {
        {"caf\u00e9.png", "caf\xA8\xA6.png"},
        {"Stra\u00dfe.png", "Stra\\u{DF}e.png"},
        {"\ud55c\uad6d\uc5b4.png", "\\u{D55C}\\u{AD6D}\\u{C5B4}.png"},
        {"emoji-\U0001F600.png", "emoji-\\u{1F600}.png"},
        {"no\u00a0break.png", "no\\u{A0}break.png"},
        {"raw-\xff\xfe.png", "raw-\\x{FF}\\x{FE}.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = run.Sub("pictures") + "/" + c.name;
        // A real regular file, so that the type and size checks let it through.
        ASSERT_TRUE(test::WriteFile(path, "picture"));
        // Each name goes once through the dialog and once through a drop.
        for (bool dropped : {false, true}) {
            if (dropped) {
                // The URL is built from the raw bytes, percent-encoded with '/' kept. Bytes that
                // are not UTF-8 thus reach the drop unchanged.
                const QUrl url = QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
                ASSERT_TRUE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()), {url}));
            } else {
                dialogs.fileAnswers = {path};
                window->SelectImageButton()->click();
            }
            // The path must come back as exactly the file system's bytes, not as a re-encoded
            // text.
            EXPECT_EQ(window->ImageFilePath().native(), path) << (dropped ? "drop" : "dialog");
            EXPECT_EQ(App().CurrentFileName.get(), Text(c.name));
            EXPECT_EQ(Log().rfind("|" + c.logged + "-->" + std::to_string(App().UploadId.get()) + "\r\n", 0), 0u);
        }
    }
    // A path typed over the shown one is taken as the text says.
    window->ImagePathEdit()->setText(QStringLiteral("/tmp/\u56fe.png"));
    // A typed path is turned into UTF-8 bytes as it stands.
    EXPECT_EQ(window->ImageFilePath().native(), "/tmp/\u56fe.png");
    EXPECT_TRUE(dialogs.messages.empty());
}

// A device, a FIFO or a socket is never read, and a picture larger than the image host accepts is not
// sent: the choice ends with a message naming the file, nothing is logged or uploaded.
TEST_F(ShellCommandsTest, WhatIsNotAPictureFileIsRefusedWithAMessage) {
    const std::string fifo = run / "fifo.png";
    // A FIFO would block a reader, so the choice has to be refused from the file's type alone.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = run / "huge.png";
    ASSERT_TRUE(test::WriteFile(huge, ""));
    // Resizing leaves the file sparse, so it uses almost no disk space while reporting 21 MiB,
    // above the 20 MB the message quotes.
    std::filesystem::resize_file(huge, 21u * 1024u * 1024u);  // sparse
    struct Case {
        std::string path;
        Text mentions;
    };
    const Case cases[] = {
        {"/dev/zero", "“zero”不是图片文件"_t},
        {fifo, "“fifo.png”不是图片文件"_t},
        {huge, "“huge.png”太大了（约 21 MB），图床最多接受 20 MB"_t},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The window is reused across cases, so the boxes are cleared and exactly one is expected
        // per choice.
        dialogs.messages.clear();
        dialogs.fileAnswers = {c.path};
        window->SelectImageButton()->click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.mentions)) << dialogs.messages[0].text.utf8();
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
    }
    // None of the three refusals uploaded anything or wrote to the log.
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(test::Exists(run / "ImgCode.log"));
}

// The real open-file dialog shows the filter's patterns once ("name (patterns)"), not twice.
TEST_F(ShellCommandsTest, TheFileDialogShowsItsPatternsOnce) {
    QStringList shown;
    QTimer poll;
    // Polls for the real modal file dialog, reads the entries of its file-type combo box and
    // rejects the dialog so that OpenFile returns. If the combo is not found by that object name,
    // nothing is recorded and the size check fails.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        dialog->reject();
    });
    poll.start(20);
    QtDialogs real(window.get());
    // A rejected dialog comes back as std::nullopt.
    EXPECT_EQ(real.OpenFile(MainWindow::ImageFileDialogFilter(), ""), std::nullopt);
    poll.stop();
    ASSERT_EQ(shown.size(), 1);
    // The entry is the filter's name followed by its patterns in parentheses, separated by spaces,
    // and appears exactly once.
    EXPECT_EQ(shown[0], QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.bmp)"));
}

// --- the result box's menu ---

TEST_F(ShellCommandsTest, RightPressOpensTheAdvancedMenuInsteadOfTheEditMenu) {
    QWidget* viewport = window->ResultEdit()->viewport();
    QPoint local(40, 60);
    QPoint global = viewport->mapToGlobal(local);
    // A right press followed by a context-menu event, the pair the platform delivers for a right
    // click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QContextMenuEvent context(QContextMenuEvent::Mouse, local, global);
    QCoreApplication::sendEvent(viewport, &context);
    ASSERT_TRUE(SpinUntil([&] { return window->AdvancedMenu()->isVisible(); }));
    // The menu opens at the press's global position.
    EXPECT_EQ(window->AdvancedMenu()->pos(), global);
    int menus = 0;
    // Counts every visible menu. A second one would be the edit box's standard menu showing as
    // well.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) && w->isVisible()) ++menus;
    EXPECT_EQ(menus, 1) << "only the advanced menu shows";
    window->AdvancedMenu()->hide();

    // A left press is the edit box's own (caret placement), no menu.
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &left);
    // Gives a menu that was queued for showing the chance to appear before the check.
    test::Spin();
    EXPECT_FALSE(window->AdvancedMenu()->isVisible());
}

TEST_F(ShellCommandsTest, TranslatingAnEmptyResultShowsTheInformationBox) {
    // Both directions share the same empty-text check and the same box.
    for (QAction* item : {window->ChineseToEnglishItem(), window->EnglishToChineseItem()}) {
        dialogs.Clear();
        item->trigger();
        const auto& m = OnlyMessage();
        EXPECT_EQ(m.text, "待翻译的内容是空白的！(╯▔皿▔)╯"_t);
        EXPECT_EQ(m.title, "提示！"_t);
        EXPECT_EQ(m.icon, MessageIcon::Information);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }
}

TEST_F(ShellCommandsTest, CopyAll) {
    struct Case {
        QString result;
        ShownText text;
        ShownText title;
    };
    // The emoticon as it is written, with the characters GBK has no place for.
    const ShownText copied("全部文本已经复制到剪辑版，右键粘贴即可~~~(*･▽･*)");
    // An empty result gives the prompt and leaves the clipboard alone. Text made only of spaces or
    // a newline counts as content and is copied exactly as it is.
    const Case cases[] = {
        {"", "待复制的内容是空白的！(╯▔皿▔)"_t, "提示！"_t},
        {"   ", copied, "成功！"_t},
        {"\n", copied, "成功！"_t},
        {QString::fromUtf8("第一行\n second line"), copied, "成功！"_t},
    };
    for (const Case& c : cases) {
        dialogs.Clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        window->ResultEdit()->setPlainText(c.result);
        window->CopyAllItem()->trigger();
        const auto& m = OnlyMessage();
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.icon, MessageIcon::Information);
        // The clipboard keeps "before" only in the empty case.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.result.isEmpty() ? QStringLiteral("before") : c.result);
    }
}

// --- saving ---

// A result is saved as UTF-8 (every character kept, LF line breaks) under the id of the recognition
// that made it: the picture's upload id, or the capture's id. A file of that name is never replaced: the
// next save goes beside it.
TEST_F(ShellCommandsTest, SavesGoUnderTheRecognitionsIdBesideEarlierFiles) {
    // CJK text, an accented letter and an emoji are checked byte for byte against the UTF-8 form.
    const QString result = QString::fromUtf8("识别结果：\n  第二行 line ? \u00e9 \U0001F600");
    const std::string utf8 = result.toStdString();
    window->ResultEdit()->setPlainText(result);
    // No recognition has run yet, so the id is 0 and the file is 0.txt.
    window->SaveResultButton()->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, ShownText("文件已经保存到桌面——0.txt"));
    EXPECT_EQ(dialogs.messages[0].title, "提示"_t);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(ReadFile(desktop / "0.txt"), utf8);

    // Choosing a picture gives an upload id. Its file must not appear, because the capture that
    // follows takes over the id.
    dialogs.fileAnswers = {std::string("/p/a.png")};
    window->SelectImageButton()->click();
    const std::string id = std::to_string(App().UploadId.get());
    // A capture recognised (against no service: its failure is of no matter here).
    ServiceConfig nowhere = CurrentServiceConfig();
    // Every service points at a port that refuses connections, so the capture's recognition fails
    // quickly without any network traffic.
    nowhere.OcrServiceBase = nowhere.ImageHostBase = nowhere.TranslateServiceBase =
        Text("http://127.0.0.1:" + std::to_string(qltest::RefusedPort()));
    SetServiceConfig(nowhere);
    // A capture with id 55555. Only its id matters for the saves that follow.
    commands->RecognizeCapture(CapturedPicture{Bytes("BM"), 55555, ""});
    // Waits up to 60 s for the window's background jobs. The spin then delivers their queued
    // results to the window.
    ASSERT_TRUE(WaitForWindowJobs(std::chrono::seconds(60)));
    test::Spin();
    EXPECT_EQ(commands->SavedResultId(), 55555);
    dialogs.Clear();
    // Three saves under one id. The existing names push each save further, giving "55555 (2).txt"
    // and then "55555 (3).txt".
    for (const char* text : {"第一次", "第二次", " "}) {  // only a space: still content
        window->ResultEdit()->setPlainText(QString::fromUtf8(text));
        window->SaveResultButton()->click();
    }
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0].text, ShownText("文件已经保存到桌面——55555.txt"));
    EXPECT_EQ(dialogs.messages[1].text, ShownText("文件已经保存到桌面——55555 (2).txt"));
    EXPECT_EQ(dialogs.messages[2].text, ShownText("文件已经保存到桌面——55555 (3).txt"));
    EXPECT_EQ(ReadFile(desktop / "55555.txt"), "第一次");
    EXPECT_EQ(ReadFile(desktop / "55555 (2).txt"), "第二次");
    EXPECT_EQ(ReadFile(desktop / "55555 (3).txt"), " ");
    EXPECT_FALSE(test::Exists(desktop / (id + ".txt"))) << "the capture's result goes under the capture's id";
    // The earlier save under id 0 is untouched.
    EXPECT_EQ(ReadFile(desktop / "0.txt"), utf8);
    // Puts back the configuration taken from the environment for the tests after this one.
    SetServiceConfig(ServiceConfigFromEnvironment());
}

TEST_F(ShellCommandsTest, SavingAnEmptyResultWritesNothing) {
    window->SaveResultButton()->click();
    const auto& m = OnlyMessage();
    EXPECT_EQ(m.text, "让我给你保存一个空文件吗?/(ㄒoㄒ)/~~"_t);
    EXPECT_EQ(m.title, ShownText("(￢︿￢\u032B\u033F☆)"));
    EXPECT_EQ(m.icon, MessageIcon::Information);
    // No file is written for an empty result.
    EXPECT_FALSE(test::Exists(desktop / "0.txt"));
}

TEST_F(ShellCommandsTest, SaveFailures) {
    window->SetResultText("text");
    // A desktop folder that does not exist yet is made.
    test::SetDesktopFolder(config, desktop / "new/Desktop");
    window->SaveResultButton()->click();
    EXPECT_EQ(ReadFile(desktop / "new/Desktop/0.txt"), "text");
    // A desktop "folder" that is a file cannot hold the result: the message says so and why.
    ASSERT_TRUE(test::WriteFile(desktop / "plain-file", "x"));
    // The desktop path is a regular file, so the save fails with ENOTDIR and the message includes
    // its strerror text.
    test::SetDesktopFolder(config, desktop / "plain-file");
    dialogs.Clear();
    window->SaveResultButton()->click();
    const auto& m = OnlyMessage();
    // Passes only if the message begins with this first line.
    EXPECT_EQ(m.text.utf8().rfind("保存文件失败！\n", 0), 0u) << m.text.utf8();
    EXPECT_TRUE(m.text.contains(ShownText("plain-file：文件夹不存在（") + ShownText::Utf8(std::strerror(ENOTDIR))))
        << m.text.utf8();
    EXPECT_EQ(m.title, "Error"_t);
    EXPECT_EQ(m.icon, MessageIcon::Error);
    // The file standing in the folder's place keeps its content.
    EXPECT_EQ(ReadFile(desktop / "plain-file"), "x");
}

// A write that fails (a full disk, a file-size limit) leaves the earlier file whole, leaves nothing else
// behind, and the message says that it failed and why.
TEST_F(ShellCommandsTest, AFailedSaveKeepsTheEarlierFileAndSaysWhy) {
    const std::string earlier = "识别结果：第一次保存的内容";
    // Checks that the folder holds exactly 0.txt plus the optional extra name, sorted to ignore
    // listing order, and that 0.txt still has the earlier content. No half-written or temporary
    // file may be left behind.
    const auto onlyTheEarlierFile = [&](const std::string& folder, const std::string& also) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"0.txt"};
        if (!also.empty()) expected.push_back(also);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(ReadFile(folder + "/0.txt"), earlier);
    };
    // 20000 bytes, well past the 4096-byte limit set below.
    window->ResultEdit()->setPlainText(QString::fromStdString(std::string(20000, 'x')));

    // Over the file-size limit (the soft one: the hard one could not be raised again).
    ASSERT_TRUE(test::WriteFile(desktop / "0.txt", earlier));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is restored to its default further down. While it is not in force, a write past the
    // limit fails with EFBIG instead of ending the process.
    IgnoreFileSizeSignal();
    rlimit limit = saved;
    // Only the soft limit is lowered, to 4096 bytes or the hard maximum if that is smaller. An
    // unprivileged process could not raise a lowered hard limit again.
    limit.rlim_cur = std::min<rlim_t>(4096, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    window->SaveResultButton()->click();
    // Restored right after the click, so the log and the test's own output are not cut off by the
    // limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    {
        const auto& m = OnlyMessage();
        // The message gives the folder, a reason matching the error and the system's EFBIG text.
        EXPECT_EQ(m.text, ShownText("保存文件失败！\n") + ShownText::Utf8(desktop.path()) +
                              ShownText("：文件超出了允许的大小（") + ShownText::Utf8(std::strerror(EFBIG)) +
                              ShownText("）"));
        EXPECT_EQ(m.icon, MessageIcon::Error);
        onlyTheEarlierFile(desktop.path(), "");
    }

    // A full disk: a small file system of its own, filled up (as root, where mounting is allowed; in a
    // mount namespace of this thread's own, so that nothing shows outside the test).
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "a full disk needs a file system of the test's own (root)";
    // The mount point for a 64 KiB tmpfs, mounted inside the private namespace set up above.
    const std::string small = run / "small-disk";
    std::filesystem::create_directories(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    ASSERT_TRUE(test::WriteFile(small + "/0.txt", earlier));
    {
        std::ofstream fill(small + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes 4 KiB blocks until a write fails or 64 have been written, flushing each one so
        // that the disk fills inside the loop.
        for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) fill.flush();
    }
    // Saves now go to the full file system.
    test::SetDesktopFolder(config, small);
    dialogs.Clear();
    window->SaveResultButton()->click();
    const auto& m = OnlyMessage();
    EXPECT_EQ(m.text, ShownText("保存文件失败！\n") + ShownText::Utf8(small) + ShownText("：磁盘已满（") +
                          ShownText::Utf8(std::strerror(ENOSPC)) + ShownText("）"));
    // The filler is the only file allowed besides 0.txt.
    onlyTheEarlierFile(small, "filler");
    // Unmounting before the fixture removes the run folder.
    EXPECT_EQ(::umount(small.c_str()), 0);
}

// --- about window and release page ---

struct AboutSeen {
    // Captured while the modal About window is open, because after accept it closes and these
    // values are gone.
    bool modal = false;
    QString title;
    QSize size;
    QRect banner;
    QImage bannerPixels;
    QString description, notes;
};

TEST_F(ShellCommandsTest, AboutWithoutTheSkinLibraryShowsTheMessageAndOpensAllTheSame) {
    AboutSeen seen;
    // Parented to the window, so the timer is destroyed with it.
    auto* timer = new QTimer(window.get());
    // Every 5 ms it checks for a visible About window as the active modal one. It records what the
    // window shows, stops itself so nothing is captured twice, and accepts.
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
        if (about == nullptr || !about->isVisible()) return;
        seen.modal = about->isModal();
        seen.title = about->windowTitle();
        seen.size = about->size();
        seen.banner = about->Banner()->geometry();
        // grab renders the banner. Converting both sides to ARGB32 compares pixels regardless of
        // the stored format.
        seen.bannerPixels = about->Banner()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        seen.description = about->Description()->text();
        seen.notes = about->VersionNotes()->text();
        timer->stop();
        about->accept();
    });
    timer->start(5);
    // The click only returns after the modal loop ends, and the timer runs inside that loop.
    window->AboutButton()->click();  // returns once the modal window closed

    // The missing skin library is reported, yet the About window still opens afterwards.
    const auto& m = OnlyMessage();
    EXPECT_EQ(m.text, "缺少重要文件——‘VELTO.dll'，请到官网下载完整版或者'VELTO.dll'放到软件根目录即可！"_t);
    EXPECT_EQ(m.title, "错误！"_t);
    EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, QString::fromUtf8("关于软件"));
    EXPECT_EQ(seen.size, QSize(556, 400));
    EXPECT_EQ(seen.banner, QRect(2, 1, 550, 166));
    EXPECT_EQ(seen.bannerPixels, AboutBannerImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(seen.description.startsWith(QString::fromUtf8("青岚识文\n")));
    EXPECT_TRUE(seen.description.contains(QString::fromUtf8("目前仅支持中文和简单的英文")));
    // Blank lines are skipped, leaving 8 lines: the version, one more line, "更新日志：" and five
    // numbered entries.
    QStringList lines = seen.notes.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QString::fromUtf8("版本信息：V1.3.0.0"));
    EXPECT_EQ(lines[2], QString::fromUtf8("更新日志："));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(lines[3 + i].startsWith(QString::number(i + 1) + ". "));
    // No skin was found, so no style sheet was applied.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // The notes' text: every line ended by CR LF.
    std::string notes = AboutVersionNotesText().str();
    // The notes end with CR LF.
    EXPECT_EQ(notes.substr(notes.size() - 2), "\r\n");
    EXPECT_EQ(notes.rfind(("版本信息：V1.3.0.0\r\n"_t).str(), 0), 0u);
}

TEST_F(ShellCommandsTest, EachOpeningOfAboutAppliesTheSkinAgain) {
    // VELTO_COUNTING_PATH is a build-supplied library that is copied into the run folder, where
    // the skin library is looked for.
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    int shown = 0;
    auto* timer = new QTimer(window.get());
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
        if (about == nullptr || !about->isVisible()) return;
        ++shown;
        about->accept();
    });
    timer->start(5);
    window->AboutButton()->click();
    // Two openings, each accepted by the timer once it shows.
    window->AboutButton()->click();
    timer->stop();
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(dialogs.messages.empty());
    // The application records the library it loaded from the run folder.
    EXPECT_EQ(App().SkinLibraryPath.get().str(), run / "VELTO.dll");
    // With RTLD_NOLOAD a handle is returned only if the library is already loaded, which shows the
    // application loaded it.
    void* h = dlopen((run / "VELTO.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto count = reinterpret_cast<int (*)()>(dlsym(h, "VeltoAttachCount"));
    ASSERT_NE(count, nullptr);
    // The library's exported counter must read 2, one attach for each opening.
    EXPECT_EQ(count(), 2);
    // Drops the reference taken by the NOLOAD call.
    dlclose(h);
    // The skin left a style sheet applied.
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST_F(ShellCommandsTest, CheckUpdateOpensTheReleasePage) {
    window->CheckUpdateButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    // The button goes through the stubbed opener, so the check is on the URL alone.
    EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(kReleasePageUrl)));
    EXPECT_EQ(opened[0].scheme(), "https");
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// The real message box: what it shows, and which of its buttons was pressed.
TEST(QtDialogsTest, MessageBoxShowsTheTextsIconAndButtons) {
    test::TheApp();
    // The real dialogs, without a parent window.
    QtDialogs real;
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        QMessageBox::Icon qicon;
        QMessageBox::StandardButton press;
        DialogButton result;
        int buttonCount;
    };
    // Each case maps a MessageIcon and button set to the Qt icon, the button count and which
    // button is pressed. The two-button cases press the second choice, so a wrong mapping shows up
    // in the result.
    const Case cases[] = {
        {MessageIcon::Information, MessageButtons::Ok, QMessageBox::Information, QMessageBox::Ok, DialogButton::Ok, 1},
        {MessageIcon::Error, MessageButtons::Ok, QMessageBox::Critical, QMessageBox::Ok, DialogButton::Ok, 1},
        {MessageIcon::Question, MessageButtons::YesNo, QMessageBox::Question, QMessageBox::No, DialogButton::No, 2},
        {MessageIcon::Warning, MessageButtons::RetryCancel, QMessageBox::Warning, QMessageBox::Cancel,
         DialogButton::Cancel, 2},
    };
    for (const Case& c : cases) {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QTimer timer;
        // Polls for the visible message box, records its title, text, icon and button count, then
        // clicks the case's button so that ShowMessage returns it.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            // Stopped before clicking, so a box still closing is not handled a second time.
            timer.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            box->button(c.press)->click();
        });
        timer.start(5);
        // The icon and buttons vary by case, while the text and title stay fixed.
        DialogButton r = real.ShowMessage("保存文件失败！"_t, "Error", c.icon, c.buttons);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(title, QStringLiteral("Error"));
        EXPECT_EQ(text, QString::fromUtf8("保存文件失败！"));
        EXPECT_EQ(icon, c.qicon);
        EXPECT_EQ(buttons, c.buttonCount);
    }
}

}  // namespace
}  // namespace ql
