// What MainWindow's controls do: choosing a picture (dialog or drop), the focus rule of the path box,
// the result box's menu (translation, copy), saving the result, the about window and the release page.
// All of it runs on the window thread; messages go through UiDialogs().
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/picture_translation_ui.h"
#include "services/main_controls.h"
#include "services/requests.h"
#include "services/translation.h"
#include "web/text.h"

class QPlainTextEdit;

namespace ql {

class MainWindow;
class PictureView;
struct CapturedPicture;

// The release page CheckUpdateButton opens.
inline constexpr char kReleasePageUrl[] = "https://qinglan.example.org/releases/";
// ImagePathEdit's text when no picture is shown.
Text ImagePathPlaceholder();  // "<------请选择图片------>"

// The web address (http or https) at a position of a line of text: the run of characters without spaces
// around it, from its "http://" or "https://" (text may run into it), up to the text's punctuation after
// it ("。", "，", a sentence's "." or ","; a ")" it does not open). An empty address where there is none.
QUrl WebAddressAt(const QString& line, int position);
// The web address under a point of the result box's viewport: on the text of a line, not beside it.
QUrl WebAddressUnder(const QPlainTextEdit& box, const QPoint& viewportPoint);

// Several dropped files: each path followed by CR LF; a single file: its path alone.
QString JoinDroppedPaths(const QStringList& paths);
// The recognitions and translations the window starts run on the workers of one thread pool; each
// gives its value back to the window thread, which shows it. Waits until none runs (true) or the time
// is up (false); what they give back is shown by the window thread's event loop after that.
bool WaitForWindowJobs(std::chrono::milliseconds limit);

// The folder SaveResult writes into: the desktop folder.
QString SaveResultFolder();
// Why a file could not be written, for the user: the error in a few words, then the system's text.
std::string WriteFailureReason(int error);

class ShellCommands : public QObject {
    Q_OBJECT
public:
    // Connects the commands to the window's controls; owned by the window.
    explicit ShellCommands(MainWindow& window);
    ~ShellCommands() override;

    MainWindow& window() const { return w_; }

    // What a recognition or translation started from this window starts with: the configuration in
    // use, the access token and the window's controls.
    PipelineContext Context() const;
    // The OCR service's token the recognitions use (the creation handler fetches it; a recognition renews
    // it when the service refuses it or it is empty).
    void SetAccessToken(const Text& token) { accessToken_ = token; }
    Text AccessToken() const { return accessToken_; }
    // The run's stamp at the front of the history lines (the creation handler makes it).
    void SetRunStamp(const Text& stamp) { runStamp_ = stamp; }

    // Commands.
    void SelectImage();
    void DropImage(const QString& droppedPath);
    // A single dropped file, by its path in the file system's bytes.
    void DropImageFile(const std::filesystem::path& droppedFile);
    // The picture at the path (the file system's bytes) logged, uploaded under a new id and recognised.
    void StartImageRecognition(const std::filesystem::path& picture);
    // The result box's menu at that point of the screen; "打开链接" in it when the point is on a web
    // address in the result box.
    void ShowAdvancedMenu(const QPoint& globalPos);
    // Opens the web address the menu was opened on, in the desktop's browser (http and https only).
    void OpenLink();
    void TranslateZhToEn();
    void TranslateEnToZh();
    void CopyAll();
    void ShowOriginal();  // "显示原文": the text a translation replaced, back in the result box
    // "译图": the last recognition's picture translated block by block on a worker, then shown in a
    // picture view of its own; the busy indicator says so meanwhile.
    void TranslatePicture();
    void SaveResult();
    void ShowAbout();
    void OpenReleasePage();
    // A finished capture: the busy indicator shown, then the picture's bytes uploaded under the capture's
    // id and recognised (on a worker).
    void RecognizeCapture(const CapturedPicture& picture);
    // A recognition of the picture under the id, on a worker: once the upload is over the busy indicator
    // says so (when the host took the picture), and the recognition shows when it comes. A later
    // recognition takes over: the result of one it overtook is dropped; so is a translation's that ends
    // after the recognition shows (its text is no longer in the box).
    void Recognize(const Picture& picture, int32_t uploadId, ThenTranslate then = ThenTranslate::No);
    // The last recognition shown, with the picture it read (what "译图" translates); null after one that
    // failed or found no text.
    const RecognizedPicture* ShownPicture() const { return shownPicture_.get(); }
    // Told of each picture view opened (tests watch).
    void SetPictureViewListener(std::function<void(PictureView*)> listener) { viewOpened_ = std::move(listener); }

    // From now on files dropped on ImagePathEdit (and only there) reach DropImage.
    void BindDropTarget();
    bool DropTargetBound() const { return dropBound_; }

    // The file name the open-file dialog keeps between openings (the file system's bytes).
    const std::string& KeptFileName() const { return keptFileName_; }
    // The id that names a saved result: the upload id of the picture, or the capture's id, whose
    // recognition was started last (0 before any).
    int32_t SavedResultId() const { return savedId_; }

    // What happens on the window thread when a recognition's whole text has arrived in the result box
    // (the text with LF line breaks): the clipboard and the desktop's notification.
    void SetRecognitionListener(std::function<void(const QString& text)> listener);
    // With the automatic copy on, "复制全文" copies without its message box (a failure still says so).
    void SetQuietCopy(bool quiet) { quietCopy_ = quiet; }

    // Seams for tests: what recognises a chosen picture under the upload id (default: Recognize) and what
    // opens an address (default: QDesktopServices::openUrl).
    void SetUploadStarter(std::function<void(const std::filesystem::path& picture, int32_t uploadId)> start) {
        startUpload_ = std::move(start);
    }
    void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowInformation(const Text& text, const Text& title);
    // A translation of `source` on a worker, shown (below the source with `under`) when it comes. A later
    // translation takes over.
    void Translate(TranslateDirection dir, const Text& source, bool under, bool restarted = false);
    // `request` now; or, when the local services among `bases` have gone, once they are started again,
    // with `restarted` (the request then says so in the note after its result) and the busy indicator
    // saying `busy` again. A start that failed is said in the note instead, and the request not made.
    void WhenServicesAnswer(std::vector<Text> bases, const Text& busy, std::function<void(bool restarted)> request);
    void SayRestarted();  // the note after a request's result: the services had gone and were started again
    void RecognizeNow(const Picture& picture, int32_t uploadId, ThenTranslate then, bool restarted);
    void TranslatePictureNow(bool restarted);
    void TranslateResult(TranslateDirection dir);  // the result box's text, as the user may have edited it
    void RecognitionShown();                       // the latest recognition's value is in the result box
    // The recognition shown kept with its picture for "译图" (or forgotten: null), the menu entry with it.
    void KeepRecognition(std::shared_ptr<const RecognizedPicture> shown);

    MainWindow& w_;
    // The objects the event filter watches, as identities only: the filter still sees events while the
    // window and its controls are being destroyed, when they must no longer be called as what they were.
    const QObject* pathId_;
    const QObject* resultId_;
    const QObject* viewportId_;
    bool dropBound_ = false;
    std::string keptFileName_;
    int32_t savedId_ = 0;
    Text accessToken_;
    Text runStamp_;
    std::shared_ptr<MainControls> controls_;  // the window's, telling the listener of a recognition
    bool quietCopy_ = false;
    int recognitions_ = 0;       // recognitions started; a value of an earlier one than the last is dropped
    int translations_ = 0;       // the same for translations
    bool recognizing_ = false;   // the latest recognition has not shown yet
    int shownRecognitions_ = 0;  // a translation started before a recognition showed is dropped
    std::function<void(const std::filesystem::path&, int32_t)> startUpload_;
    std::function<bool(const QUrl&)> openUrl_;
    std::shared_ptr<const RecognizedPicture> shownPicture_;
    std::function<void(PictureView*)> viewOpened_;
};

}  // namespace ql
