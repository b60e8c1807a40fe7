#include "app/ui/shell_commands.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolTip>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "app/history.h"
#include "app/message_texts.h"
#include "app/qt_dialogs.h"
#include "app/ui/about_window.h"
#include "app/ui/local_services_ui.h"
#include "app/ui/main_window.h"
#include "app/ui/picture_translation_opener.h"
#include "app/ui/repeat_region.h"
#include "capture/capture_export.h"
#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/translation.h"
#include "state/app_state.h"
#include "state/data_folder.h"
#include "state/dialogs.h"
#include "state/random.h"

namespace ql {

namespace {

// The local files among a drop's addresses.
QList<QUrl> LocalFileUrls(const QMimeData* mime) {
    QList<QUrl> files;
    if (mime == nullptr || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url;
    return files;
}

// The message for a picture that is refused before it is read; empty when it may be read.
Text RefusalOf(const std::filesystem::path& path) {
    const std::optional<PictureFileCheck> refused = RefusedPicture(path, false);
    if (!refused) return Text();
    const Text name = FileNameOfPath(Text(path.native()));
    if (refused->kind == PictureFileCheck::TooLarge) {
        const auto mb = [](int64_t n) { return Text(std::to_string((n + 1024 * 1024 - 1) / (1024 * 1024))); };
        return "“"_t + name + "”太大了（约 "_t + mb(refused->size) + " MB），图床最多接受 "_t + mb(kMaxPictureBytes) +
               " MB 的图片。"_t;
    }
    return "“"_t + name + "”不是图片文件（它是设备、管道或套接字），只能识别普通的图片文件。"_t;
}

// The window's controls, and a recognition's arrival handed to the listener (window thread only).
class ObservedControls : public MainControls {
public:
    explicit ObservedControls(std::shared_ptr<MainControls> inner) : inner_(std::move(inner)) {}
    void SetListener(std::function<void(const QString&)> listener) { listener_ = std::move(listener); }

    Text ResultText() override { return inner_->ResultText(); }
    void SetResultText(const Text& t) override { inner_->SetResultText(t); }
    void AppendResultText(const Text& t) override { inner_->AppendResultText(t); }
    void SetBusyLabelText(const Text& t) override { inner_->SetBusyLabelText(t); }
    void SetBusyPictureVisible(bool v) override { inner_->SetBusyPictureVisible(v); }
    void SetBusyLabelVisible(bool v) override { inner_->SetBusyLabelVisible(v); }
    void SetResultNote(const std::string& utf8) override { inner_->SetResultNote(utf8); }
    void ShowTranslation(const Text& source, const std::vector<Text>& pieces) override {
        inner_->ShowTranslation(source, pieces);
    }
    // Heard once the text is in the result box.
    void RecognitionArrived(const Text& text) override {
        if (listener_) listener_(TextToControl(text));
    }

private:
    std::shared_ptr<MainControls> inner_;
    std::function<void(const QString&)> listener_;
};

// The workers of the window's recognitions and translations. A request blocks its worker for as long as
// its limits allow, so there are more than the processor's cores; never destroyed, so that nothing waits
// for a request under way when the program ends.
QThreadPool& WindowJobPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

// `work` on one of the window's workers; its value handed to `show` on the window thread, as long as
// `owner` lives. The watcher goes with its owner, and the value of a job that outlived it is dropped.
// (A continuation bound to a context object, QFuture::then, may not outlive the object in Qt 6.4.)
template <class Work, class Show>
void RunThenShow(QObject* owner, Work work, Show show) {
    using Value = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Value>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, show = std::move(show)]() mutable {
        watcher->deleteLater();
        show(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&WindowJobPool(), std::move(work)));
}

}  // namespace

QUrl WebAddressAt(const QString& line, int position) {
    if (position < 0 || position > line.size()) return QUrl();
    // The run of non-space characters around the position.
    int start = position, end = position;
    while (start > 0 && !line[start - 1].isSpace()) --start;
    while (end < line.size() && !line[end].isSpace()) ++end;
    QString word = line.mid(start, end - start);
    // Where the address begins: Chinese text runs into it without a space ("请访问https://...").
    const int http = word.indexOf(QStringLiteral("http://"), 0, Qt::CaseInsensitive);
    const int https = word.indexOf(QStringLiteral("https://"), 0, Qt::CaseInsensitive);
    const int at = http < 0 ? https : https < 0 ? http : std::min(http, https);
    if (at < 0) return QUrl();
    word = word.mid(at);
    // It ends before the text's own punctuation: full-width forms and CJK marks ("。", "，", "）"), and
    // ASCII marks that end a sentence or close what the address does not open.
    for (int i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if ((c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef) || c == u'"' || c == u'<' || c == u'>') {
            word.truncate(i);
            break;
        }
    }
    while (!word.isEmpty()) {
        const QChar last = word.back();
        const bool unopened = (last == u')' && word.count(u'(') < word.count(u')')) ||
                              (last == u']' && word.count(u'[') < word.count(u']'));
        if (QStringLiteral(".,;:!?'").contains(last) || unopened)
            word.chop(1);
        else
            break;
    }
    const QUrl url(word, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return QUrl();
    return url;
}

QUrl WebAddressUnder(const QPlainTextEdit& box, const QPoint& viewportPoint) {
    const QTextCursor at = box.cursorForPosition(viewportPoint);
    if (!at.block().isValid()) return QUrl();
    // The point must be on the text of its line: the caret goes to the nearest place also from beside it.
    QTextCursor start = at, end = at;
    start.movePosition(QTextCursor::StartOfLine);
    end.movePosition(QTextCursor::EndOfLine);
    const QRect first = box.cursorRect(start), last = box.cursorRect(end);
    const QRect onText(QPoint(first.left() - 2, first.top()), QPoint(last.right() + 2, last.bottom()));
    if (!onText.contains(viewportPoint)) return QUrl();
    return WebAddressAt(at.block().text(), at.positionInBlock());
}

QString JoinDroppedPaths(const QStringList& paths) {
    if (paths.size() == 1) return paths.front();
    QString joined;
    for (const QString& p : paths) joined += p + QStringLiteral("\r\n");
    return joined;
}

QString SaveResultFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

std::string WriteFailureReason(int error) {
    const char* what = "无法写入";
    switch (error) {
        case ENOSPC: what = "磁盘已满"; break;
        case EDQUOT: what = "超出了磁盘配额"; break;
        case EFBIG: what = "文件超出了允许的大小"; break;
        case EACCES:
        case EPERM: what = "没有写入权限"; break;
        case EROFS: what = "磁盘是只读的"; break;
        case ENOENT:
        case ENOTDIR: what = "文件夹不存在"; break;
        case EIO: what = "磁盘读写出错"; break;
        default: break;
    }
    return std::string(what) + "（" + std::strerror(error) + "）";
}

Text ImagePathPlaceholder() { return "<------请选择图片------>"_t; }

bool WaitForWindowJobs(std::chrono::milliseconds limit) {
    return WindowJobPool().waitForDone(static_cast<int>(limit.count()));
}

ShellCommands::ShellCommands(MainWindow& window)
    : QObject(&window),
      w_(window),
      pathId_(window.ImagePathEdit()),
      resultId_(window.ResultEdit()),
      viewportId_(window.ResultEdit()->viewport()),
      controls_(std::make_shared<ObservedControls>(window.Controls())),
      startUpload_([this](const std::filesystem::path& picture, int32_t uploadId) {
          Recognize(Picture::FromFile(picture), uploadId);
      }),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    QLineEdit* path = w_.ImagePathEdit();
    // Drops are refused until the creation handler binds the drop target, and nowhere else.
    path->setAcceptDrops(false);
    path->installEventFilter(this);
    QPlainTextEdit* result = w_.ResultEdit();
    result->setAcceptDrops(false);
    result->viewport()->setAcceptDrops(false);
    w_.setAcceptDrops(false);
    // The advanced menu replaces the result box's own context menu.
    result->setContextMenuPolicy(Qt::NoContextMenu);
    result->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    result->installEventFilter(this);
    result->viewport()->installEventFilter(this);

    connect(w_.SelectImageButton(), &QAbstractButton::clicked, this, [this] { SelectImage(); });
    connect(w_.SaveResultButton(), &QAbstractButton::clicked, this, [this] { SaveResult(); });
    connect(w_.AboutButton(), &QAbstractButton::clicked, this, [this] { ShowAbout(); });
    connect(w_.CheckUpdateButton(), &QAbstractButton::clicked, this, [this] { OpenReleasePage(); });
    connect(w_.OpenLinkItem(), &QAction::triggered, this, [this] { OpenLink(); });
    connect(w_.ChineseToEnglishItem(), &QAction::triggered, this, [this] { TranslateZhToEn(); });
    connect(w_.EnglishToChineseItem(), &QAction::triggered, this, [this] { TranslateEnToZh(); });
    connect(w_.TranslatePictureItem(), &QAction::triggered, this, [this] { TranslatePicture(); });
    connect(w_.CopyAllItem(), &QAction::triggered, this, [this] { CopyAll(); });
    connect(w_.ShowOriginalItem(), &QAction::triggered, this, [this] { ShowOriginal(); });
    SetCaptureReceiver([this](const CapturedPicture& picture) { RecognizeCapture(picture); });
}

ShellCommands::~ShellCommands() { SetCaptureReceiver(nullptr); }

PipelineContext ShellCommands::Context() const {
    return PipelineContext{CurrentServiceConfig(), accessToken_, controls_, &App()};
}

void ShellCommands::SetRecognitionListener(std::function<void(const QString& text)> listener) {
    static_cast<ObservedControls*>(controls_.get())->SetListener(std::move(listener));
}

void ShellCommands::ShowInformation(const Text& text, const Text& title) {
    UiDialogs().ShowMessage(text, title, MessageIcon::Information);
}

void ShellCommands::SelectImage() {
    const std::filesystem::path shown = w_.ImageFilePath();
    w_.ImagePathEdit()->setText(QString());
    std::optional<std::string> chosen = UiDialogs().OpenFile(MainWindow::ImageFileDialogFilter(), keptFileName_);
    if (!chosen) {
        // Cancelled: the path box shows what it showed, and nothing is logged, uploaded or recognised.
        w_.SetImageFilePath(shown);
        return;
    }
    keptFileName_ = *chosen;
    // The box shows the name as the file system gave it; the upload reads that very file.
    w_.SetImageFilePath(keptFileName_);
    StartImageRecognition(keptFileName_);
}

void ShellCommands::DropImage(const QString& droppedPath) {
    w_.ImagePathEdit()->setText(droppedPath);
    StartImageRecognition(QFile::encodeName(droppedPath).toStdString());
}

void ShellCommands::DropImageFile(const std::filesystem::path& droppedFile) {
    w_.SetImageFilePath(droppedFile);
    StartImageRecognition(droppedFile);
}

void ShellCommands::StartImageRecognition(const std::filesystem::path& picture) {
    // A device or FIFO is never read, and a picture the image host would refuse is not sent.
    const Text refusal = RefusalOf(picture);
    if (!refusal.empty()) {
        UiDialogs().ShowMessage(refusal, "提示！"_t, MessageIcon::Error);
        return;
    }
    // Logged by the name the file system has, every byte of it.
    const Text fileName = FileNameOfPath(Text(picture.native()));
    const int32_t uploadId = NewUploadId();
    App().CurrentFileName.set(fileName);
    App().UploadId.set(uploadId);
    savedId_ = uploadId;
    // No box on the way to a recognition: the log's failure is one line.
    if (const std::string problem = RecordHistory(runStamp_, fileName, uploadId); !problem.empty())
        std::fprintf(stderr, "qinglan: %s\n", problem.c_str());
    if (startUpload_) startUpload_(picture, uploadId);
}

void ShellCommands::WhenServicesAnswer(std::vector<Text> bases, const Text& busy,
                                       std::function<void(bool restarted)> request) {
    ServicesStartPlan plan = WindowServicesPlan();
    plan.bases = std::move(bases);
    const bool restarting = RestartLocalServicesIfGone(w_, plan, [this, busy, request](const std::string& why) {
        if (!why.empty()) {  // said in the note; the request would only fail the same way
            controls_->SetBusyPictureVisible(false);
            controls_->SetBusyLabelVisible(false);
            return;
        }
        controls_->SetBusyLabelText(busy);
        controls_->SetBusyPictureVisible(true);
        controls_->SetBusyLabelVisible(true);
        request(true);
    });
    if (!restarting) request(false);
}

void ShellCommands::SayRestarted() {
    const QString said = w_.ResultNote();
    w_.SetResultNote(QString::fromUtf8("本地服务已停止，已重新启动") +
                     (said.isEmpty() ? QString() : QString::fromUtf8("；") + said));
}

void ShellCommands::Recognize(const Picture& picture, int32_t uploadId, ThenTranslate then) {
    WhenServicesAnswer(
        RecognitionBases(CurrentServiceConfig()), "正在进行识别……"_t,
        [this, picture, uploadId, then](bool restarted) { RecognizeNow(picture, uploadId, then, restarted); });
}

void ShellCommands::RecognizeNow(const Picture& picture, int32_t uploadId, ThenTranslate then, bool restarted) {
    const int ticket = ++recognitions_;
    recognizing_ = true;
    const ServiceConfig config = CurrentServiceConfig();
    RunThenShow(
        this,
        [config, picture, uploadId] {
            // Read once: the bytes sent are the bytes kept with what is read in them.
            Picture read = Picture::FromBytes(picture.Contents());
            ServiceResult<Text> uploaded = UploadPicture(config, read, uploadId);
            return std::make_pair(std::move(read), std::move(uploaded));
        },
        [this, ticket, config, uploadId, then, restarted](const std::pair<Picture, ServiceResult<Text>>& upload) {
            if (ticket != recognitions_) return;  // a later recognition took over
            const ServiceResult<Text>& uploaded = upload.second;
            if (!ShowUpload(*controls_, &App(), HostedImageAddress(config, uploadId), uploaded)) {
                RecognitionShown();
                KeepRecognition(nullptr);
                if (restarted) SayRestarted();
                return;
            }
            const Text token = accessToken_;
            RunThenShow(
                this,
                [config, token, address = uploaded.value()] { return RecognizeRenewingToken(config, token, address); },
                [this, ticket, token, then, uploadId, restarted, read = upload.first](const RenewedRecognition& r) {
                    // A renewed token serves the recognitions after it, whichever shows.
                    if (r.accessToken != token) {
                        accessToken_ = r.accessToken;
                        App().AccessToken.set(r.accessToken);
                    }
                    if (ticket != recognitions_) return;
                    const Text shown = ShowOcrStep(*controls_, &App(), r.result);
                    RecognitionShown();
                    if (restarted) SayRestarted();
                    KeepRecognition(r.result.ok() && !shown.empty()
                                        ? std::make_shared<const RecognizedPicture>(
                                              RecognizedPicture{read.Contents(), r.result.value(), uploadId})
                                        : nullptr);
                    // Nothing recognised: the note says why, and there is nothing to translate.
                    if (then == ThenTranslate::Picture) {
                        if (shownPicture_) TranslatePicture();
                        return;
                    }
                    if (then == ThenTranslate::No || shown.empty()) return;
                    controls_->SetBusyPictureVisible(true);
                    controls_->SetBusyLabelText("正在进行翻译……"_t);
                    controls_->SetBusyLabelVisible(true);
                    Translate(DirectionFor(then, shown), shown, true);
                });
        });
}

void ShellCommands::TranslateResult(TranslateDirection dir) {
    const Text source = w_.ResultText();  // as shown: the user may have edited it
    if (source.empty()) {
        ShowInformation("待翻译的内容是空白的！(╯▔皿▔)╯"_t, "提示！"_t);
        return;
    }
    controls_->SetBusyPictureVisible(true);
    controls_->SetBusyLabelText("正在进行翻译……"_t);
    controls_->SetBusyLabelVisible(true);
    controls_->SetResultNote(std::string());
    WhenServicesAnswer(TranslationBases(CurrentServiceConfig()), "正在进行翻译……"_t,
                       [this, dir, source](bool restarted) { Translate(dir, source, false, restarted); });
}

void ShellCommands::KeepRecognition(std::shared_ptr<const RecognizedPicture> shown) {
    shownPicture_ = std::move(shown);
    w_.TranslatePictureItem()->setEnabled(shownPicture_ != nullptr);
}

void ShellCommands::TranslatePicture() {
    if (!shownPicture_) return;
    controls_->SetBusyLabelText("正在翻译图片……"_t);
    controls_->SetBusyPictureVisible(true);
    controls_->SetBusyLabelVisible(true);
    WhenServicesAnswer(TranslationBases(CurrentServiceConfig()), "正在翻译图片……"_t,
                       [this](bool restarted) { TranslatePictureNow(restarted); });
}

void ShellCommands::TranslatePictureNow(bool restarted) {
    if (!shownPicture_) return;
    RunThenShow(
        this,
        [config = CurrentServiceConfig(), picture = shownPicture_] {
            return TranslateRecognizedPicture(config, *picture);
        },
        [this, restarted, id = shownPicture_->id](const PictureTranslationWork& work) {
            // The indicator stays for a recognition under way; the view holds its own picture.
            if (!recognizing_) {
                controls_->SetBusyPictureVisible(false);
                controls_->SetBusyLabelVisible(false);
            }
            if (restarted) SayRestarted();
            PictureView* view = OpenPictureView(work, id, SaveResultFolder(), &w_);
            if (viewOpened_) viewOpened_(view);
        });
}

void ShellCommands::RecognitionShown() {
    recognizing_ = false;
    ++shownRecognitions_;
}

void ShellCommands::Translate(TranslateDirection dir, const Text& source, bool under, bool restarted) {
    const int ticket = ++translations_;
    const int shownBefore = shownRecognitions_;
    RunThenShow(
        this, [config = CurrentServiceConfig(), dir, source] { return ql::Translate(config, dir, source); },
        [this, ticket, shownBefore, source, under, restarted](const ServiceResult<Translation>& result) {
            if (ticket != translations_) return;  // a later translation took over
            // A recognition shown meanwhile replaced the text this one was made from.
            if (shownBefore != shownRecognitions_) return;
            ShowTranslationResult(*controls_, source, result, under);
            if (restarted) SayRestarted();
            if (recognizing_) {  // a recognition still under way keeps its indicator
                controls_->SetBusyLabelText("正在进行识别……"_t);
                controls_->SetBusyPictureVisible(true);
                controls_->SetBusyLabelVisible(true);
            }
        });
}

void ShellCommands::ShowAdvancedMenu(const QPoint& globalPos) {
    QPlainTextEdit* box = w_.ResultEdit();
    const QUrl link = WebAddressUnder(*box, box->viewport()->mapFromGlobal(globalPos));
    QAction* item = w_.OpenLinkItem();
    item->setData(link);
    item->setToolTip(link.toString());
    item->setVisible(!link.isEmpty());
    w_.AdvancedMenu()->popup(globalPos);
}

void ShellCommands::OpenLink() {
    const QUrl link = w_.OpenLinkItem()->data().toUrl();
    // Only what the menu showed, and only an address for the browser: never a file or a program.
    if (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https")) return;
    if (openUrl_ && !openUrl_(link)) ShowInformation("无法打开链接："_t + TextFromControl(link.toString()), "提示！"_t);
}

void ShellCommands::TranslateZhToEn() { TranslateResult(ZhToEn); }

void ShellCommands::TranslateEnToZh() { TranslateResult(EnToZh); }

void ShellCommands::CopyAll() {
    // Taken from the control: the clipboard gets the platform's own line breaks.
    QString text = w_.ResultEdit()->toPlainText();
    if (text.isEmpty()) {
        ShowInformation("待复制的内容是空白的！(╯▔皿▔)"_t, "提示！"_t);
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool ok = false;
    if (clipboard != nullptr) {
        clipboard->setText(text);
        ok = clipboard->text() == text;  // the clipboard may refuse (no owner, no display)
    }
    if (!ok) {
        UiDialogs().ShowMessage(kCopyFailedText, "成功？不没成功！"_t, MessageIcon::Error);
        return;
    }
    if (quietCopy_) {
        // A passing word by the pointer instead of a box to dismiss.
        QToolTip::showText(QCursor::pos(), QStringLiteral("全部文本已复制"));
        return;
    }
    UiDialogs().ShowMessage(kCopiedText, "成功！"_t, MessageIcon::Information);
}

void ShellCommands::ShowOriginal() { w_.ShowOriginalText(); }

void ShellCommands::SaveResult() {
    // Taken from the control: UTF-8 with the platform's line breaks, every character as it shows.
    const QString text = w_.ResultEdit()->toPlainText();
    if (text.isEmpty()) {
        UiDialogs().ShowMessage("让我给你保存一个空文件吗?/(ㄒoㄒ)/~~"_t, kSaveEmptyTitle, MessageIcon::Information);
        return;
    }
    const QString folder = SaveResultFolder();
    // A desktop folder that does not exist yet (common on Linux) is made rather than failing.
    QDir().mkpath(folder);
    // A new file beside any earlier one, never over it; a failed write leaves the folder as it was.
    const NewFile saved =
        WriteNewFile(QFile::encodeName(folder).toStdString(), std::to_string(savedId_), ".txt", text.toStdString());
    if (!saved.ok()) {
        UiDialogs().ShowMessage(ShownText("保存文件失败！\n") + ShownText::Utf8(folder.toStdString()) +
                                    ShownText("：") + ShownText::Utf8(WriteFailureReason(saved.error)),
                                "Error", MessageIcon::Error);
        return;
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(saved.path.substr(saved.path.rfind('/') + 1)));
    UiDialogs().ShowMessage(ShownText("文件已经保存到桌面——") + ShownText::Utf8(name.toStdString()), "提示"_t,
                            MessageIcon::Information);
}

void ShellCommands::ShowAbout() {
    AboutWindow about(&w_);
    about.RunCreationHandler();
    about.exec();
}

void ShellCommands::OpenReleasePage() {
    if (openUrl_) openUrl_(QUrl(QString::fromLatin1(kReleasePageUrl)));
}

void ShellCommands::RecognizeCapture(const CapturedPicture& picture) {
    RememberCaptureRegion(picture);
    savedId_ = picture.id;
    controls_->SetBusyPictureVisible(true);
    controls_->SetBusyLabelVisible(true);
    Recognize(Picture::FromBytes(picture.bytes), picture.id,
              picture.then == AfterCapture::Translate          ? ThenTranslate::ByText
              : picture.then == AfterCapture::TranslatePicture ? ThenTranslate::Picture
                                                               : ThenTranslate::No);
}

void ShellCommands::BindDropTarget() {
    dropBound_ = true;
    w_.ImagePathEdit()->setAcceptDrops(true);
}

bool ShellCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pathId_) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit == nullptr) return false;  // being destroyed
        switch (event->type()) {
            case QEvent::FocusOut:
                // The placeholder comes back, set on the edit box itself (this also runs while the window is
                // being destroyed). The edit box's own popup menu takes no focus from it.
                if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                    edit->setText(TextToControl(ImagePathPlaceholder()));
                break;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (dropBound_ && !LocalFileUrls(drag->mimeData()).isEmpty())
                    drag->acceptProposedAction();
                else
                    drag->ignore();
                return true;  // the line edit's own text dropping is not used
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QList<QUrl> urls = dropBound_ ? LocalFileUrls(drop->mimeData()) : QList<QUrl>();
                if (urls.isEmpty()) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                if (urls.size() == 1) {
                    DropImageFile(LocalFileBytes(urls.front()));
                    return true;
                }
                QStringList files;
                for (const QUrl& url : urls) files << url.toLocalFile();
                DropImage(JoinDroppedPaths(files));
                return true;
            }
            default: break;
        }
        return false;
    }
    if (watched == resultId_ || watched == viewportId_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                ShowAdvancedMenu(mouse->globalPosition().toPoint());
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            return true;
        } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop ||
                   event->type() == QEvent::DragMove) {
            event->ignore();
            return true;
        }
    }
    return false;
}

}  // namespace ql
