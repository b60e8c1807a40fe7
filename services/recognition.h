// The recognition pipeline: upload -> OCR -> display, each step on its own detached thread, started
// by the previous step after its last write. Controls are reached through Controls() (main_controls.h),
// shared values through App() (ImageUrl, OcrAnswer, AccessToken, UploadId).
#pragma once

#include <cstdint>
#include <filesystem>

#include "services/requests.h"
#include "web/text.h"

namespace ql {

// Reads ImagePathEdit's path and UploadId, then UploadAndRecognize with them. Runs on a worker thread.
void UploadWorker();
// Starts UploadWorker on a new detached thread (the main window's recognition command).
void StartUploadWorker();

// Uploads the picture, sets ImageUrl, shows the busy indicator ("正在进行识别……"), starts OcrWorker
// and returns without waiting for the OCR. Runs on the calling thread (the window thread on the
// capture path). When the upload failed (no answer, or a status other than 2xx) nothing is recognised:
// OcrAnswer is emptied and DisplayWorker started at once, which empties the result and hides the indicator.
// The path is the file system's bytes.
void UploadAndRecognize(const std::filesystem::path& imagePath, int32_t uploadId);

// OCR request with AccessToken and ImageUrl, sets OcrAnswer, starts DisplayWorker.
void OcrWorker();
// Empties ResultEdit, appends each recognised line (a space between Latin lines that run on, see
// OcrLineSeparator), hides the busy indicator.
void DisplayWorker();

// What the steps of the latest recognition came to, for the command line's messages. Like ImageUrl and
// OcrAnswer it is shared: of two recognitions at once, the later write wins.
struct RecognitionReport {
    bool uploaded = false;  // the image host took the picture
    ServiceReply upload;
    bool recognitionSent = false;  // the OCR request went out
    ServiceReply ocr;              // its answer is in OcrAnswer; here only its first bytes
};
RecognitionReport LastRecognitionReport();

}  // namespace ql
