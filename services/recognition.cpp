#include "services/recognition.h"

#include <mutex>

#include "services/main_controls.h"
#include "services/requests.h"
#include "services/workers.h"
#include "state/app_state.h"

namespace ql {

void UploadWorker() {
    MainControls* c = Controls();
    const std::filesystem::path path = c != nullptr ? c->ImageFilePath() : std::filesystem::path();
    UploadAndRecognize(path, App().UploadId.get());
}

void StartUploadWorker() { StartWorker(UploadWorker); }

namespace {

// Never destroyed: a detached worker may still be writing while the process exits.
std::mutex& ReportMutex() {
    static auto* m = new std::mutex;
    return *m;
}

RecognitionReport& Report() {
    static auto* r = new RecognitionReport;
    return *r;
}

// The first bytes of an answer are enough to say what it was.
constexpr int kReportedAnswerBytes = 300;

}  // namespace

RecognitionReport LastRecognitionReport() {
    std::lock_guard<std::mutex> l(ReportMutex());
    return Report();
}

void UploadAndRecognize(const std::filesystem::path& imagePath, int32_t uploadId) {
    ServiceReply upload;
    const bool uploaded = UploadImage(uploadId, imagePath, &upload);
    upload.answer = TakeLeft(upload.answer, kReportedAnswerBytes);
    {
        std::lock_guard<std::mutex> l(ReportMutex());
        Report() = RecognitionReport{uploaded, upload, false, ServiceReply{}};
    }
    App().ImageUrl.set(HostedImageAddress(uploadId));
    if (!uploaded) {
        // Whatever the host serves under this id is not this picture (it may be another one's): nothing is
        // recognised, and the display step empties the result and hides the indicator.
        App().OcrAnswer.set(Text());
        StartWorker(DisplayWorker);
        return;
    }
    if (MainControls* c = Controls()) {
        c->SetBusyLabelText("正在进行识别……"_gbk);
        c->SetBusyPictureVisible(true);
        c->SetBusyLabelVisible(true);
    }
    StartWorker(OcrWorker);
}

void OcrWorker() {
    ServiceReply ocr;
    App().OcrAnswer.set(RequestOcr(App().AccessToken.get(), App().ImageUrl.get(), &ocr));
    ocr.answer = TakeLeft(ocr.answer, kReportedAnswerBytes);
    {
        std::lock_guard<std::mutex> l(ReportMutex());
        Report().recognitionSent = true;
        Report().ocr = ocr;
    }
    StartWorker(DisplayWorker);
}

void DisplayWorker() {
    MainControls* c = Controls();
    if (c == nullptr) return;
    c->SetResultText(Text());
    Text previous;
    for (const Text& line : ParseOcrWords(App().OcrAnswer.get())) {
        c->AppendResultText(OcrLineSeparator(previous, line) + FormatOcrText(line));
        previous = line;
    }
    c->SetBusyPictureVisible(false);
    c->SetBusyLabelVisible(false);
}

}  // namespace ql
