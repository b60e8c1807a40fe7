// A chat-completions answer read for a source text: any body under any status gives either segments,
// written in ASCII as the translation service writes them and formatted for the result box, or a failure
// described on one line; an error status is never a translation; a reply is never paired line for line
// with a source of another number of lines.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/chat_translation.h"
#include "services/service_result.h"
#include "services/translation.h"

namespace {

bool PrintableAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

bool OneLine(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qlfuzz::Input in(data, size);
    static const int kStatuses[] = {200, 201, 400, 401, 404, 500, 503};
    const ql::TranslateDirection dir = in.Flag() ? ql::ZhToEn : ql::EnToZh;
    ql::RequestOutcome outcome;
    outcome.httpStatus = kStatuses[in.Byte() % (sizeof kStatuses / sizeof kStatuses[0])];
    const ql::Text source(in.Piece());
    const std::string body = in.Rest();

    const ql::Text address = "http://127.0.0.1:8080/v1/chat/completions";
    const auto result = ql::ReadChatAnswer(address, dir, source, outcome, body);
    if (result.ok()) {
        FUZZ_CHECK(outcome.success());
        const std::vector<ql::Text>& segments = result.value().segments;
        FUZZ_CHECK(!segments.empty());
        for (const ql::Text& s : segments) FUZZ_CHECK(!s.empty() && PrintableAscii(s.str()));
        FUZZ_CHECK(ql::ResultBoxPieces(result.value()).size() == segments.size());
        // Several segments only where the source has as many lines: a reply of that many lines is paired
        // line for line with it, a reply of one more is not.
        if (segments.size() > 1) {
            std::string lines;
            for (size_t i = 0; i < segments.size(); ++i) lines += "line\n";
            FUZZ_CHECK(ql::ChatReplySegments(lines, source).size() == segments.size());
            FUZZ_CHECK(ql::ChatReplySegments(lines + "one more", source).size() == 1);
        }
    } else {
        const std::string line = ql::DescribeFailure(result.failure());
        FUZZ_CHECK(line.rfind("translation service at " + address.str() + ": ", 0) == 0);
        FUZZ_CHECK(OneLine(line));
    }
    return 0;
}
