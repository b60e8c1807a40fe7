// What showing a recognition's or a translation's value does with MainWindow's controls, and what a
// recognition or translation started from the window starts with. Called on the window thread only:
// the work that gives the values runs on workers, which touch no control. MainWindow implements the
// controls; tests record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/config.h"
#include "state/app_state.h"
#include "web/text.h"

namespace ql {

class MainControls {
public:
    virtual ~MainControls() = default;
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

// What a recognition or a translation started from the window starts with: the services to ask and the
// window's OCR token (fetched when it was created, renewed by a recognition that found it refused or
// empty), taken when it starts; the controls that show the result; the application state in which the
// window notes the hosted picture's address (ImageUrl), the OCR service's answer (OcrAnswer) and a renewed
// token (AccessToken) from the values, on the window thread (no step reads them back).
struct PipelineContext {
    ServiceConfig config;
    Text accessToken;
    std::shared_ptr<MainControls> controls;
    AppState* record = nullptr;  // none: nothing is noted
};

// A recognition asked to be translated in the same step (the overlay's T, `qinglan --capture
// --translate`) goes on to translate its text, in the direction its text suggests or as given; asked for
// its picture (Shift+T, `--translate-picture`), to translate the picture block by block and show it so.
enum class ThenTranslate { No, ByText, ZhToEn, EnToZh, Picture };

}  // namespace ql
