#include "services/recognition.h"

#include <utility>

#include "services/protocol.h"
#include "state/random.h"

namespace ql {

std::vector<TextBlock> ShownBlocks(const Recognition& recognition) {
    if (!recognition.blocks.empty()) return recognition.blocks;
    std::vector<TextBlock> blocks;
    blocks.reserve(recognition.lines.size());
    for (size_t i = 0; i < recognition.lines.size(); ++i) blocks.push_back(ParagraphOf({static_cast<int>(i)}));
    return blocks;
}

namespace {

// A line break after each "。" but one that ends the text: the block's (or the cell's) end is a break of
// its own, or a tab.
Text BreakAfterStops(const Text& text) {
    const Text stop = "。"_t;
    if (text.size() >= stop.size() && TakeRight(text, stop.size()) == stop)
        return FormatOcrText(TakeLeft(text, text.size() - stop.size())) + stop;
    return FormatOcrText(text);
}

}  // namespace

std::vector<Text> ResultBoxPieces(const Recognition& recognition) {
    std::vector<Text> pieces;
    for (const TextBlock& block : ShownBlocks(recognition)) {
        Text text;
        if (block.kind == TextBlock::TableRow && !block.cells.empty()) {
            for (size_t c = 0; c < block.cells.size(); ++c) {
                if (c) text += "\t";
                text += BreakAfterStops(BlockText(recognition.lines, ParagraphOf(block.cells[c])));
            }
        } else if (block.kind == TextBlock::Code) {
            text = BlockText(recognition.lines, block);  // a content is no sentence: kept on its line as it is
        } else {
            text = BreakAfterStops(BlockText(recognition.lines, block));
        }
        pieces.push_back(pieces.empty() ? text : "\r\n" + text);
    }
    return pieces;
}

ServiceResult<Text> UploadPicture(const ServiceConfig& config, const Picture& picture, int32_t uploadId) {
    const Bytes contents = picture.Contents();
    ServiceReply reply = UploadImage(config, uploadId, contents);
    // The id holds another picture of these minutes (another recognition's): a few other ids, never a
    // picture read in place of this one.
    for (int draw = 0; draw < kOtherUploadIds && reply.outcome.ok() && reply.outcome.httpStatus == kPhotoIdTakenStatus;
         ++draw) {
        uploadId = NewUploadId();
        reply = UploadImage(config, uploadId, contents);
    }
    if (reply.outcome.success()) return HostedImageAddress(config, uploadId);
    return ServiceFailure{ServiceStep::Upload, UploadAddress(config), ServiceFailure::RequestFailed, reply.outcome,
                          reply.answer};
}

ServiceResult<Recognition> RecognizeHostedPicture(const ServiceConfig& config, const Text& accessToken,
                                                  const Text& imageAddress) {
    const ServiceReply reply = RequestOcr(config, accessToken, imageAddress);
    Recognition r;
    r.answer = reply.answer;
    OcrWords words = ParseOcrAnswer(r.answer);
    r.lines = std::move(words.lines);
    r.blocks = std::move(words.blocks);
    // Lines count whatever the status they came with.
    if (!r.lines.empty()) return r;
    if (!reply.outcome.success())
        return ServiceFailure{ServiceStep::Recognition, OcrAddress(config), ServiceFailure::RequestFailed,
                              reply.outcome, r.answer};
    // The service's own answer with an empty list: it read the picture and found no text.
    if (SearchText(r.answer, "error", 1, true) < 1 && SearchText(r.answer, "\"words_result\"", 1, true) > 0) return r;
    return ServiceFailure{ServiceStep::Recognition, OcrAddress(config), ServiceFailure::UnusableAnswer, reply.outcome,
                          r.answer};
}

RenewedRecognition RecognizeRenewingToken(const ServiceConfig& config, const Text& accessToken,
                                          const Text& imageAddress) {
    Text used = accessToken;
    // Without a token (the services were not up when the window started) the request cannot succeed.
    if (used.empty()) {
        const ServiceResult<Text> fresh = FetchAccessToken(config);
        if (!fresh.ok()) return {fresh.failure(), accessToken};
        used = fresh.value();
        return {RecognizeHostedPicture(config, used, imageAddress), used};
    }
    ServiceResult<Recognition> result = RecognizeHostedPicture(config, used, imageAddress);
    // A token the service no longer knows (it restarted, or the token expired): one new token, one retry.
    if (result.ok() || !AccessTokenRefused(result.failure().answer)) return {std::move(result), used};
    const ServiceResult<Text> fresh = FetchAccessToken(config);
    if (!fresh.ok()) return {fresh.failure(), used};
    return {RecognizeHostedPicture(config, fresh.value(), imageAddress), fresh.value()};
}

ServiceResult<Recognition> Recognize(const ServiceConfig& config, const Text& accessToken, const Picture& picture,
                                     int32_t uploadId) {
    const ServiceResult<Text> uploaded = UploadPicture(config, picture, uploadId);
    if (!uploaded.ok()) return uploaded.failure();
    return RecognizeHostedPicture(config, accessToken, uploaded.value());
}

std::string RecognitionNote(const ServiceResult<Recognition>& result) {
    if (!result.ok()) return "识别失败：" + DescribeFailure(result.failure());
    const std::string fallback = FallbackOf(result.value().answer);
    const std::string weaker = fallback.empty() ? std::string() : "本地 OCR 以较弱的引擎运行：" + fallback;
    for (const Text& piece : ResultBoxPieces(result.value()))
        if (!piece.empty()) return weaker;
    return weaker.empty() ? "未识别到文字" : "未识别到文字；" + weaker;
}

Text ShowRecognition(MainControls& controls, const ServiceResult<Recognition>& result) {
    controls.SetResultText(Text());
    Text whole;
    if (result.ok())
        for (const Text& piece : ResultBoxPieces(result.value())) {
            controls.AppendResultText(piece);
            whole += piece;
        }
    controls.SetResultNote(RecognitionNote(result));
    controls.SetBusyPictureVisible(false);
    controls.SetBusyLabelVisible(false);
    if (!whole.empty()) controls.RecognitionArrived(whole);
    return whole;
}

bool ShowUpload(MainControls& controls, AppState* record, const Text& imageAddress,
                const ServiceResult<Text>& uploaded) {
    // The address the host took it under (another id where the one drawn held another picture).
    if (record) record->ImageUrl.set(uploaded.ok() ? uploaded.value() : imageAddress);
    if (!uploaded.ok()) {
        if (record) record->OcrAnswer.set(Text());
        ShowRecognition(controls, uploaded.failure());
        return false;
    }
    controls.SetBusyLabelText("正在进行识别……"_t);
    controls.SetBusyPictureVisible(true);
    controls.SetBusyLabelVisible(true);
    controls.SetResultNote(std::string());
    return true;
}

Text ShowOcrStep(MainControls& controls, AppState* record, const ServiceResult<Recognition>& result) {
    if (record) record->OcrAnswer.set(result.ok() ? result.value().answer : result.failure().answer);
    return ShowRecognition(controls, result);
}

}  // namespace ql
