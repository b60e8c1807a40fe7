// Recognition: a picture uploaded to the image host and read by the OCR service, as a value
// (Recognize, and its two steps), and the window's pipeline of worker threads built on those steps:
// upload -> OCR -> display, each step on its own detached thread, started by the previous one after its
// last write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/access_token.h"
#include "services/config.h"
#include "services/main_controls.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "web/text.h"

namespace ql {

// What the OCR service read in a picture: its lines in reading order (none when it found no text), its
// blocks where it grouped the lines (none where it did not), and its answer as received.
struct Recognition {
    std::vector<RecognizedLine> lines;
    std::vector<TextBlock> blocks;
    Text answer;
};

// The blocks shown: the service's, or one per line where it gave none, so that lines the service did not
// group never run into each other.
std::vector<TextBlock> ShownBlocks(const Recognition& recognition);

// The result box's text of a recognition, piece by piece, one per block (ShownBlocks): CR LF before each
// but the first, then the block's text (BlockText) with a line break after each "。" inside it
// (FormatOcrText; a "。" that ends the block or a table cell is followed by the block's own break or the
// tab). Joined, they are the whole text.
std::vector<Text> ResultBoxPieces(const Recognition& recognition);

// The upload step: the picture sent to the image host under the id. Its hosted address when the host
// took it (a 2xx answer); otherwise whatever the host serves under the id is not this picture. A host
// that keeps another picture under the id (it answers kPhotoIdTakenStatus) is sent the picture under
// another id drawn by NewUploadId, at most kOtherUploadIds times; the address names the id it took.
inline constexpr int kOtherUploadIds = 4;
ServiceResult<Text> UploadPicture(const ServiceConfig& config, const Picture& picture, int32_t uploadId);

// The OCR step: the OCR service asked to read the picture at the address. A recognition when the answer
// holds lines, or is the service's answer without any (the picture shows no text); otherwise a failure:
// the request's (no 2xx answer) or the answer's (an error document, or not the service's format).
ServiceResult<Recognition> RecognizeHostedPicture(const ServiceConfig& config, const Text& accessToken,
                                                  const Text& imageAddress);

// The OCR step with the shared token, renewed where needed, once: with no token, one is fetched first;
// when the service refuses the token (invalid or expired), a new one is fetched and the request sent once
// more. A renewed token replaces the shared one. A failed renewal is the token's failure.
ServiceResult<Recognition> RecognizeRenewingToken(const ServiceConfig& config, const SharedAccessToken& token,
                                                  const Text& imageAddress);

// Both steps: upload, then OCR unless the upload failed. Blocks the calling thread.
ServiceResult<Recognition> Recognize(const ServiceConfig& config, const Text& accessToken, const Picture& picture,
                                     int32_t uploadId);

// --- The window's pipeline ---

// Reads ImagePathEdit's path, then UploadAndRecognize with that file and the id. Runs on a worker thread.
void UploadWorker(const PipelineContext& context, int32_t uploadId);
// Starts UploadWorker on a new detached thread (the main window's recognition command).
void StartUploadWorker(PipelineContext context, int32_t uploadId);

// Uploads the picture (UploadPicture) and notes its hosted address as ImageUrl. When the host took it:
// shows the busy indicator ("正在进行识别……"), takes away the last note, starts OcrWorker and returns
// without waiting for the OCR.
// Otherwise nothing is recognised: OcrAnswer is emptied and DisplayWorker started at once with the
// failure, which empties the result and hides the indicator. Runs on the calling thread (the window
// thread on the capture path).
void UploadAndRecognize(const PipelineContext& context, const Picture& picture, int32_t uploadId);

// The OCR step (RecognizeRenewingToken) with the context's token; notes the answer as OcrAnswer (and a
// renewed token as AccessToken) and starts DisplayWorker with the outcome.
void OcrWorker(const PipelineContext& context, const Text& imageAddress);

// What the window says beside the result box after a recognition (UTF-8): after a failure "识别失败："
// and the failure's line (DescribeFailure, as the command line prints it); "未识别到文字" for a picture
// without text; nothing when there are lines to show.
std::string RecognitionNote(const ServiceResult<Recognition>& result);

// Empties ResultEdit, appends the recognised lines one by one (ResultBoxPieces; none after a failure),
// says beside it what RecognitionNote says, hides the busy indicator; then hands the whole text, when
// there is any, to RecognitionArrived.
void DisplayWorker(MainControls& controls, const ServiceResult<Recognition>& result);

}  // namespace ql
