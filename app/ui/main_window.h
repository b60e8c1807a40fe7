// MainWindow: the path box, the result box, the busy indicator, the row of buttons and the check box.
// It only lays out its controls; the commands, the hotkey and the creation handler are connected from
// outside through the accessors below (each named by its control).
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "web/text.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QTimer;

namespace ql {

class MainControls;
class WindowControls;

// No signals or slots of its own (no Q_OBJECT): users connect to the controls' signals.
class MainWindow : public QWidget {
public:
    // Outer size of the window with a classic frame, and the client area inside that frame (3-pixel
    // borders, 26-pixel caption), which holds every control. The window manager draws the frame.
    static constexpr int kOuterWidth = 317;
    static constexpr int kOuterHeight = 537;
    static constexpr int kClientWidth = 311;
    static constexpr int kClientHeight = 508;
    // The window opens at the client size above and can be made larger; the least it can be: the row
    // of buttons needs the whole width, the result box keeps room for a few lines and the busy picture.
    static constexpr int kMinClientWidth = kClientWidth;
    static constexpr int kMinClientHeight = 300;
    static constexpr int kHotkeyPeriodMs = 100;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QGroupBox* WorkAreaGroup() const { return workAreaGroup_; }
    QLineEdit* ImagePathEdit() const { return imagePathEdit_; }
    QPushButton* SelectImageButton() const { return selectImageButton_; }
    QPlainTextEdit* ResultEdit() const { return resultEdit_; }
    QLabel* BusyPicture() const { return busyPicture_; }
    QMovie* BusyMovie() const { return busyMovie_; }
    QLabel* BusyLabel() const { return busyLabel_; }
    QCheckBox* HotkeyCheck() const { return hotkeyCheck_; }
    QPushButton* SaveResultButton() const { return saveResultButton_; }
    QPushButton* AboutButton() const { return aboutButton_; }
    QPushButton* CheckUpdateButton() const { return checkUpdateButton_; }
    // Runs from construction on; connect its timeout() to the hotkey poll.
    QTimer* HotkeyTimer() const { return hotkeyTimer_; }
    // Not attached to anything: the result box's context-menu handler pops it up.
    QMenu* AdvancedMenu() const { return advancedMenu_; }
    // "打开链接", first in the menu and visible only while the menu is opened on a web address.
    QAction* OpenLinkItem() const { return openLinkItem_; }
    QAction* ChineseToEnglishItem() const { return chineseToEnglishItem_; }  // "汉-->英"
    QAction* EnglishToChineseItem() const { return englishToChineseItem_; }  // "英-->汉"
    // "译图": the last recognition's picture translated in place (enabled while one is kept).
    QAction* TranslatePictureItem() const { return translatePictureItem_; }
    QAction* CopyAllItem() const { return copyAllItem_; }  // "复制全文"
    // "显示原文": enabled while a translation has replaced the text, which it brings back.
    QAction* ShowOriginalItem() const { return showOriginalItem_; }
    // The note at the top of the result box (hidden while there is none): why there is no result.
    QLabel* ResultNoteLabel() const { return resultNote_; }
    // ImageFileDialog has no window of its own: it is the open-file dialog opened with this filter.
    static Text ImageFileDialogFilter();

    // The controls' texts, with CR LF line breaks (the edit boxes a plain LF). Window thread only.
    Text ImagePathText() const;
    void SetImagePathText(const Text& text);
    // The path box as a path, in the file system's bytes. A path put in with SetImageFilePath comes
    // back byte for byte while the box still shows it, even bytes that are not UTF-8 (which the box
    // can only show approximately); any other text is taken in the file-system encoding.
    std::filesystem::path ImageFilePath() const;
    void SetImageFilePath(const std::filesystem::path& path);
    Text ResultText() const;
    void SetResultText(const Text& text);
    void AppendResultText(const Text& text);  // at the end, whatever the caret and selection
    void SetBusyLabelText(const Text& text);
    void SetBusyPictureVisible(bool visible);  // the animation runs while the picture shows
    void SetBusyLabelVisible(bool visible);
    // The note above the result's text, in a strip of its own at the top of the result box: the text
    // moves down below it and never holds it. Empty: no note, no strip.
    void SetResultNote(const QString& note);
    QString ResultNote() const;

    // A translation replacing the text (each piece appended). The text it was made from is kept until
    // another result replaces the text, so that ShowOriginalText can bring it back; a translation of a
    // translation keeps the first text.
    void ShowTranslation(const Text& source, const std::vector<Text>& pieces);
    bool HasOriginalText() const { return hasOriginal_; }
    void ShowOriginalText();

    // The controls as showing a recognition's or a translation's value uses them (window thread only). They
    // outlive the window; once it is gone, calls do nothing (reads give the empty text).
    std::shared_ptr<MainControls> Controls() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the controls for a client area of that size.
    void LayOut(const QSize& client);
    void ForgetOriginal();
    void PlaceResultNote();

    QGroupBox* workAreaGroup_ = nullptr;
    QLineEdit* imagePathEdit_ = nullptr;
    QPushButton* selectImageButton_ = nullptr;
    QPlainTextEdit* resultEdit_ = nullptr;
    QLabel* busyPicture_ = nullptr;
    QMovie* busyMovie_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    QCheckBox* hotkeyCheck_ = nullptr;
    QPushButton* saveResultButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    QPushButton* checkUpdateButton_ = nullptr;
    QTimer* hotkeyTimer_ = nullptr;
    QMenu* advancedMenu_ = nullptr;
    QAction* openLinkItem_ = nullptr;
    QAction* chineseToEnglishItem_ = nullptr;
    QAction* englishToChineseItem_ = nullptr;
    QAction* translatePictureItem_ = nullptr;
    QAction* copyAllItem_ = nullptr;
    QAction* showOriginalItem_ = nullptr;
    QLabel* resultNote_ = nullptr;
    Text originalText_;  // what the shown translation was made from, while hasOriginal_
    bool hasOriginal_ = false;
    std::filesystem::path shownPath_;  // the last SetImageFilePath, and how the box showed it
    QString shownPathText_;
    std::shared_ptr<WindowControls> controls_;
};

// Line breaks at the controls' edge: the program's texts use CR LF, the edit boxes a plain LF.
QString TextToControl(const Text& text);
Text TextFromControl(const QString& s);

}  // namespace ql
