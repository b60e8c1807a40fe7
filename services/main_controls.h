// What the pipelines' workers may do with MainWindow's controls, and what a pipeline started from the
// window carries along. MainWindow implements the controls by queueing each call to the window thread in
// order (reads wait for the window thread's answer); tests record.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/access_token.h"
#include "services/config.h"
#include "state/app_state.h"
#include "web/text.h"

namespace ql {

class MainControls {
public:
    virtual ~MainControls() = default;
    virtual Text ImagePath() = 0;  // ImagePathEdit's text
    // The file ImagePathEdit names, in the file system's bytes (a name need not be UTF-8). By default
    // the text's bytes.
    virtual std::filesystem::path ImageFilePath() { return ImagePath().str(); }
    virtual Text ResultText() = 0;  // ResultEdit's text
    virtual void SetResultText(const Text& text) = 0;
    virtual void AppendResultText(const Text& text) = 0;
    virtual void SetBusyLabelText(const Text& text) = 0;
    virtual void SetBusyPictureVisible(bool visible) = 0;
    virtual void SetBusyLabelVisible(bool visible) = 0;
    // One line beside the result saying why there is none: a failure, or a picture without text. Never
    // part of ResultEdit's text, so nothing copies, saves or translates it; UTF-8, so any character of a
    // failure's detail is shown. The empty text takes it away.
    virtual void SetResultNote(const std::string& utf8) = 0;
    // A recognition's whole text, once it shows in ResultEdit (never empty): what the clipboard and the
    // desktop's notification may take. By default nothing happens.
    virtual void RecognitionArrived(const Text& text) { (void)text; }
    // A translation replacing ResultEdit's text, piece by piece; `source` is the text it was made from,
    // which the window keeps so that it can be shown again.
    virtual void ShowTranslation(const Text& source, const std::vector<Text>& pieces) {
        (void)source;
        SetResultText(Text());
        for (const Text& piece : pieces) AppendResultText(piece);
    }
};

// What a recognition or a translation started from the window works with, handed from step to step:
// the services to ask, the window's OCR token (fetched when it was created, renewed by a recognition
// that found it refused or empty), the controls that show the result, and the application state in
// which the recognition's steps note the hosted picture's address (ImageUrl), the OCR service's answer
// (OcrAnswer) and a renewed token (AccessToken) as they go; no step reads them back. The workers share
// the controls and the token; they outlive the window (calls then do nothing).
// `thenTranslate`: a recognition asked to be translated in the same step (the overlay's T, `qinglan
// --capture --translate`) goes on to translate its text, in the direction its text suggests or as given.
enum class ThenTranslate { No, ByText, ZhToEn, EnToZh };

struct PipelineContext {
    ServiceConfig config;
    SharedAccessToken accessToken;
    std::shared_ptr<MainControls> controls;
    AppState* record = nullptr;  // none: nothing is noted
    ThenTranslate thenTranslate = ThenTranslate::No;
};

}  // namespace ql
