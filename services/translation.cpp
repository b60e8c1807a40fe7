#include "services/translation.h"

#include <utility>

#include "services/chat_translation.h"
#include "services/workers.h"

namespace ql {

std::vector<Text> ResultBoxPieces(const Translation& translation) {
    std::vector<Text> pieces;
    pieces.reserve(translation.segments.size());
    for (const Text& s : translation.segments) pieces.push_back(FormatTranslatedSegment(translation.direction, s));
    return pieces;
}

Text TranslationAddress(const ServiceConfig& config) {
    switch (TranslateEngineOf(config)) {
        case TranslationEngine::Service: return TranslateUrl(config);
        case TranslationEngine::Chat: return ChatCompletionsAddress(config);
        case TranslationEngine::Unknown: break;
    }
    return Text();
}

ServiceResult<Translation> Translate(const ServiceConfig& config, TranslateDirection dir, const Text& source) {
    switch (TranslateEngineOf(config)) {
        case TranslationEngine::Service: break;
        case TranslationEngine::Chat: return TranslateByChat(config, dir, source);
        case TranslationEngine::Unknown: {
            RequestOutcome unknown;
            unknown.failure = RequestFailure::Setup;
            unknown.detail = "no such translation engine: \"" + GbkToUtf8Bytes(config.TranslateEngine.str()) +
                             "\"; QINGLAN_TRANSLATE_ENGINE takes service or chat";
            return ServiceFailure{ServiceStep::Translation, Text(), ServiceFailure::RequestFailed, unknown, Text()};
        }
    }
    ServiceReply reply;
    Translation t;
    t.direction = dir;
    t.answer = RequestTranslation(config, BuildTranslateBody(config, dir, source), &reply);
    t.segments = ParseTranslation(t.answer);
    // Segments count whatever the status they came with, as long as they come to some text.
    for (const Text& piece : ResultBoxPieces(t))
        if (!piece.empty()) return t;
    const ServiceFailure::Kind kind =
        reply.outcome.success() ? ServiceFailure::UnusableAnswer : ServiceFailure::RequestFailed;
    return ServiceFailure{ServiceStep::Translation, TranslateUrl(config), kind, reply.outcome, t.answer};
}

void TranslateCommand(const PipelineContext& context, TranslateDirection dir,
                      const std::function<void(const Text& text, const Text& title)>& showInformation) {
    MainControls* c = context.controls.get();
    if (c == nullptr) return;
    if (c->ResultText().empty()) {
        if (showInformation) showInformation("待翻译的内容是空白的！(╯▔皿▔)╯"_gbk, "提示！"_gbk);
        return;
    }
    c->SetBusyPictureVisible(true);
    c->SetBusyLabelText("正在进行翻译……"_gbk);
    c->SetBusyLabelVisible(true);
    c->SetResultNote(std::string());
    StartWorker([context, dir] { TranslateWorker(context, dir); });
}

void TranslateWorker(const PipelineContext& context, TranslateDirection dir) {
    MainControls* c = context.controls.get();
    if (c == nullptr) return;
    const Text source = c->ResultText();
    const ServiceResult<Translation> result = Translate(context.config, dir, source);
    // A failed request or an error answer leaves the user's text in place, and says why.
    if (result.ok())
        c->ShowTranslation(source, ResultBoxPieces(result.value()));
    else
        c->SetResultNote("翻译失败：" + DescribeFailure(result.failure()));
    c->SetBusyPictureVisible(false);
    c->SetBusyLabelVisible(false);
}

}  // namespace ql
