// The text primitives and helpers on arbitrary bytes (UTF-8 and not): results stay inside their texts,
// never hold a zero byte, never split a character, and agree with plain reference loops.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "web/text.h"

using ql::Bytes;
using ql::Text;

namespace {

bool NoZero(const Text& t) { return t.str().find('\0') == std::string::npos; }

// Character starts of s (0-based), walking from its first byte, one character at a time.
std::vector<bool> Boundaries(const std::string& s) {
    std::vector<bool> b(s.size() + 1, false);
    size_t i = 0;
    while (i < s.size()) {
        b[i] = true;
        size_t length = 1;
        ql::Utf8CodePointAt(s, i, &length);
        i += length;
    }
    b[s.size()] = true;
    return b;
}

// First character start p >= from where sought matches byte for byte and the match ends on a
// character end (or at the text's end); 1-based, -1 when none.
int ReferenceSearch(const std::string& t, const std::string& s, size_t from) {
    const auto b = Boundaries(t);
    for (size_t p = from; p + s.size() <= t.size(); ++p) {
        if (!b[p] || t.compare(p, s.size(), s) != 0) continue;
        if (b[p + s.size()]) return static_cast<int>(p) + 1;
    }
    return -1;
}

std::string Base64Decode(const std::string& s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i + 3 < s.size(); i += 4) {
        const int a = val(s[i]), b = val(s[i + 1]), c = s[i + 2] == '=' ? 0 : val(s[i + 2]),
                  d = s[i + 3] == '=' ? 0 : val(s[i + 3]);
        FUZZ_CHECK(a >= 0 && b >= 0 && c >= 0 && d >= 0);
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        out.push_back(static_cast<char>(v >> 16));
        if (s[i + 2] != '=') out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (s[i + 3] != '=') out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

int CountOccurrences(const Text& text, const Text& sought) {
    int n = 0;
    int pos = 1;
    for (;;) {
        const int p = ql::SearchText(text, sought, pos);
        if (p < 1) return n;
        ++n;
        pos = p + sought.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qlfuzz::Input in(data, size);
    const int start = in.Small();
    const int count = in.Small();
    const bool ci = in.Flag();
    const Text text(in.Piece());
    const Text sought(in.Piece());
    const Text repl(in.Piece());
    const std::string& t = text.str();
    const int n = text.size();

    // SearchText
    const int r = ql::SearchText(text, sought, start, ci);
    FUZZ_CHECK(r == -1 || (r >= 1 && r <= std::max(n, 1)));
    if (r > 0 && !sought.empty()) FUZZ_CHECK(r >= std::max(start, 1));
    const auto bounds = Boundaries(t);
    if (!sought.empty() && start >= 1 && start <= n && bounds[static_cast<size_t>(start - 1)]) {
        const int ref = ReferenceSearch(t, sought.str(), static_cast<size_t>(start - 1));
        FUZZ_CHECK(ql::SearchText(text, sought, start, false) == ref);
        const int rci = ql::SearchText(text, sought, start, true);
        if (ref > 0) FUZZ_CHECK(rci > 0 && rci <= ref);
        if (rci > 0) FUZZ_CHECK(bounds[static_cast<size_t>(rci - 1)]);
    }

    // TakeLeft / TakeRight / TakeMiddle
    const Text left = ql::TakeLeft(text, count);
    FUZZ_CHECK(left.size() == std::clamp(count, 0, n) && t.compare(0, left.str().size(), left.str()) == 0);
    const Text right = ql::TakeRight(text, count);
    FUZZ_CHECK(right.size() == std::clamp(count, 0, n));
    FUZZ_CHECK(t.compare(t.size() - right.str().size(), right.str().size(), right.str()) == 0);
    const Text mid = ql::TakeMiddle(text, start, count);
    if (start >= 1 && start <= n && count > 0)
        FUZZ_CHECK(mid.str() == t.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
    else
        FUZZ_CHECK(mid.empty());

    // TrimSpaces: a piece of the text, without leading or trailing spaces, stable when repeated.
    const Text trimmed = ql::TrimSpaces(text);
    FUZZ_CHECK(t.find(trimmed.str()) != std::string::npos);
    if (!trimmed.empty()) {
        const std::string& ts = trimmed.str();
        FUZZ_CHECK(ts.front() != ' ' && ts.back() != ' ');
        FUZZ_CHECK(ts.compare(0, 3, "\xE3\x80\x80") != 0);
        FUZZ_CHECK(ts.size() < 3 || ts.compare(ts.size() - 3, 3, "\xE3\x80\x80") != 0);
    }
    FUZZ_CHECK(ql::TrimSpaces(trimmed) == trimmed);

    // SplitByText: the pieces joined again give the text (less a separator that ends it).
    const auto pieces = ql::SplitByText(text, sought);
    if (text.empty()) FUZZ_CHECK(pieces.empty());
    if (!text.empty() && !sought.empty()) {
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i) joined += sought.str();
            joined += pieces[i].str();
            FUZZ_CHECK(NoZero(pieces[i]));
        }
        FUZZ_CHECK(joined == t || joined + sought.str() == t);
        FUZZ_CHECK(static_cast<int>(pieces.size()) <= CountOccurrences(text, sought) + 1);
    }

    // ReplaceText: replacing a text by itself changes nothing; the size follows the number of hits.
    FUZZ_CHECK(ql::ReplaceText(text, sought, sought) == text);
    const Text replaced = ql::ReplaceText(text, sought, repl, 1, -1, true);
    FUZZ_CHECK(NoZero(replaced));
    if (!sought.empty() && !text.empty()) {
        const long hits = CountOccurrences(text, sought);
        FUZZ_CHECK(replaced.size() == n + hits * (repl.size() - sought.size()));
    }
    FUZZ_CHECK(NoZero(ql::ReplaceText(text, sought, repl, start, count, !ci)));

    // TextBetween / TextBefore: pieces of the text.
    const Text between = ql::TextBetween(text, sought, repl, start, ci);
    FUZZ_CHECK(t.find(between.str()) != std::string::npos);
    const Text before = ql::TextBefore(text, sought, start, ci);
    FUZZ_CHECK(t.compare(0, before.str().size(), before.str()) == 0);

    // Bytes and texts
    const Bytes raw(data, size);
    const Text fromBytes = ql::BytesToText(raw);
    FUZZ_CHECK(ql::TextToBytes(fromBytes).data() == raw.data().substr(0, raw.data().find('\0')));

    // Base64 decodes back to its bytes.
    const Text b64 = ql::Base64Encode(raw);
    FUZZ_CHECK(static_cast<size_t>(b64.size()) == (size + 2) / 3 * 4);
    FUZZ_CHECK(Base64Decode(b64.str()) == raw.data());

    // UTF-8: what ValidUtf8 gives is UTF-8 and stays as it is; the GBK log's escapes give back every byte.
    const std::string valid = ql::ValidUtf8(t);
    FUZZ_CHECK(ql::IsValidUtf8(valid) && ql::ValidUtf8(valid) == valid);
    if (ql::IsValidUtf8(t)) FUZZ_CHECK(valid == t);
    FUZZ_CHECK(NoZero(Text(valid)) && valid.size() >= t.size());
    FUZZ_CHECK(ql::UnescapeGbk(ql::Utf8ToGbkEscaped(t)) == t);
    const std::string fromGbk = ql::GbkToUtf8Bytes(t);
    FUZZ_CHECK(ql::IsValidUtf8(fromGbk) && fromGbk.find('\0') == std::string::npos);
    return 0;
}
