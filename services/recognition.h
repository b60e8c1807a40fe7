// Recognition: a picture uploaded to the image host and read by the OCR service, as a value
// (Recognize, and its two steps), and how a recognition's value is shown in the window's controls. The
// steps block the thread they run on (a worker of the window, or the command line's own); the showing
// runs on the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// tab); a code's content is a line of its own as it stands. Joined, they are the whole text.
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

// The OCR step with a token, renewed where needed, once: with no token, one is fetched first; when the
// service refuses the token (invalid or expired), a new one is fetched and the request sent once more.
// A failed renewal is the token's failure. The recognition, and the token it ended with (a fresh one
// where it fetched one).
struct RenewedRecognition {
    ServiceResult<Recognition> result;
    Text accessToken;
};
RenewedRecognition RecognizeRenewingToken(const ServiceConfig& config, const Text& accessToken,
                                          const Text& imageAddress);

// Both steps: upload, then OCR unless the upload failed. Blocks the calling thread.
ServiceResult<Recognition> Recognize(const ServiceConfig& config, const Text& accessToken, const Picture& picture,
                                     int32_t uploadId);

// What the window says beside the result box after a recognition (UTF-8): after a failure "识别失败："
// and the failure's line (DescribeFailure, as the command line prints it); "未识别到文字" for a picture
// without text; nothing when there are lines to show. Where the local services read with a weaker engine
// than their own (FallbackOf the answer), "本地 OCR 以较弱的引擎运行：" and why, after "未识别到文字；"
// when nothing was found.
std::string RecognitionNote(const ServiceResult<Recognition>& result);

// A recognition shown, on the window thread: the result box's text replaced by the recognised lines
// (ResultBoxPieces; none after a failure), the note beside it what RecognitionNote says, the busy
// indicator hidden; then the whole text, when there is any, handed to RecognitionArrived. The text shown.
Text ShowRecognition(MainControls& controls, const ServiceResult<Recognition>& result);

// The window's two steps of a recognition between its workers, on the window thread, each noting what its
// value holds in `record` (none: nothing is noted):
// - the upload over: ImageUrl := the hosted picture's address (the one the host took it under, else the
//   one formed from the id). When the host took the picture the busy indicator says "正在进行识别……" and the last note
//   goes, and true says that the OCR step follows; otherwise nothing is recognised: OcrAnswer is emptied
//   and the failure shown (ShowRecognition).
bool ShowUpload(MainControls& controls, AppState* record, const Text& imageAddress,
                const ServiceResult<Text>& uploaded);
// - the OCR step over: OcrAnswer := the service's answer, and the recognition shown (ShowRecognition).
Text ShowOcrStep(MainControls& controls, AppState* record, const ServiceResult<Recognition>& result);

}  // namespace ql
