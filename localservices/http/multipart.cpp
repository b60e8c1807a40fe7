/*
 * Parses multipart/form-data request bodies. MultipartBoundary reads the boundary parameter from a
 * Content-Type value with SplitParams. ParseMultipart walks the body from delimiter to delimiter,
 * reads each part's header lines for its name, filename and content type, and takes the bytes up
 * to the next CR LF plus delimiter as its data. A malformed step stops the walk with a message in
 * result.error; ok is set only when the closing delimiter is reached. Limits on part count, header
 * line length and boundary length bound the work.
 */
#include "localservices/http/multipart.h"

#include <algorithm>
#include <cctype>

namespace ql::localsvc {

namespace {

// Applied to each header line of a part, in bytes.
constexpr size_t kMaxHeaderBlock = 8192;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Param {
    std::string name;
    std::string value;
};

// Splits `type; a=b; c="d e"` into the leading token and its parameters; quoted values may hold ";" and
// backslash escapes. Returns false on an unterminated quoted value.
bool SplitParams(std::string_view s, std::string& head, std::vector<Param>& params) {
    // head is everything before the first ';', or all of s. Example: `form-data; name="a;b";
    // filename=x` gives head form-data, name a;b and filename x.
    size_t i = s.find(';');
    head = std::string(Trim(s.substr(0, i)));
    while (i != std::string_view::npos && i < s.size()) {
        ++i;  // past ';'
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const size_t eq = s.find('=', i);
        const size_t semi = s.find(';', i);
        // No '=' before the next ';', or none at all: the parameter is dropped; semi may be npos,
        // which ends the loop.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // A parameter without a value: skip it.
            i = semi;
            continue;
        }
        Param p;
        p.name = std::string(Trim(s.substr(i, eq - i)));
        // Names are lower-cased so that Boundary= or NAME= match the lookups; values keep their
        // case.
        std::transform(p.name.begin(), p.name.end(), p.name.begin(), Lower);
        i = eq + 1;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                // A backslash takes the next character literally, so \" does not close the value.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    p.value += s[i + 1];
                    i += 2;
                } else if (s[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    p.value += s[i++];
                }
            }
            if (!closed) return false;
            // Anything after the closing quote, up to the next ';', is ignored.
            i = s.find(';', i);
        } else {
            const size_t end = s.find(';', i);
            p.value = std::string(Trim(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
            i = end;
        }
        params.push_back(std::move(p));
    }
    return true;
}

// After a delimiter: optional transport padding, then CR LF. Returns the position after it, or npos.
size_t SkipLineEnd(std::string_view body, size_t pos) {
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // Example: after "--X", spaces then CR LF give the position past the CR LF; anything else,
    // such as a bare LF, gives npos.
    if (body.substr(pos, 2) != "\r\n") return std::string_view::npos;
    return pos + 2;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    std::string head;
    std::vector<Param> params;
    if (!SplitParams(contentType, head, params) || !IEquals(head, "multipart/form-data")) return std::nullopt;
    for (const Param& p : params) {
        if (p.name == "boundary") {
            if (p.value.empty() || p.value.size() > 200) return std::nullopt;
            return p.value;
        }
    }
    return std::nullopt;
}

MultipartResult ParseMultipart(std::string_view body, std::string_view boundary) {
    MultipartResult result;
    if (boundary.empty()) {
        result.error = "no boundary";
        return result;
    }
    const std::string delimiter = "--" + std::string(boundary);
    // Parts end only at CR LF plus delimiter, so "--boundary" inside the data but not at the start
    // of a line stays data.
    const std::string innerDelimiter = "\r\n" + delimiter;

    // The first delimiter opens the body or follows a preamble line.
    size_t pos;
    // The body may begin with the delimiter itself; otherwise a preamble is skipped by finding the
    // first delimiter that starts a line.
    if (body.substr(0, delimiter.size()) == delimiter) {
        pos = delimiter.size();
    } else {
        const size_t at = body.find(innerDelimiter);
        if (at == std::string_view::npos) {
            result.error = "no opening boundary";
            return result;
        }
        pos = at + innerDelimiter.size();
    }

    for (;;) {
        // Example: for "--X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhi\r\n--X--", pos
        // 3 is not "--", the headers set name a, the data is "hi", and the "--" after the second
        // delimiter ends the walk with ok.
        if (body.substr(pos, 2) == "--") {
            result.ok = true;  // the closing delimiter; an epilogue after it is ignored
            return result;
        }
        pos = SkipLineEnd(body, pos);
        if (pos == std::string_view::npos) {
            result.error = "malformed boundary line";
            return result;
        }
        // Checked before a part is read, so at most kMaxMultipartParts parts are kept.
        if (result.parts.size() >= kMaxMultipartParts) {
            result.error = "too many parts";
            return result;
        }

        // Header block: lines up to an empty line.
        MultipartPart part;
        bool sawDisposition = false;
        for (;;) {
            const size_t eol = body.find("\r\n", pos);
            if (eol == std::string_view::npos) {
                result.error = "truncated part headers";
                return result;
            }
            const std::string_view line = body.substr(pos, eol - pos);
            pos = eol + 2;
            // The empty line ends the header block, and pos is then the first data byte.
            if (line.empty()) break;
            if (line.size() > kMaxHeaderBlock) {
                result.error = "part header too long";
                return result;
            }
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                result.error = "malformed part header";
                return result;
            }
            const std::string_view key = Trim(line.substr(0, colon));
            const std::string_view value = Trim(line.substr(colon + 1));
            // Header names match case-insensitively. Headers other than these two are skipped, and
            // a repeated one overwrites what it sets.
            if (IEquals(key, "Content-Disposition")) {
                std::string head;
                std::vector<Param> params;
                if (!SplitParams(value, head, params) || !IEquals(head, "form-data")) {
                    result.error = "malformed Content-Disposition";
                    return result;
                }
                sawDisposition = true;
                for (Param& p : params) {
                    if (p.name == "name")
                        part.name = std::move(p.value);
                    else if (p.name == "filename")
                        part.filename = std::move(p.value);
                }
            } else if (IEquals(key, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        // Each part must carry a Content-Disposition whose type is form-data.
        if (!sawDisposition) {
            result.error = "part without Content-Disposition";
            return result;
        }

        // The data ends before the CR LF that precedes the next delimiter, so that CR LF is not
        // part of it.
        const size_t end = body.find(innerDelimiter, pos);
        if (end == std::string_view::npos) {
            result.error = "truncated part data";
            return result;
        }
        part.data = body.substr(pos, end - pos);
        result.parts.push_back(std::move(part));
        // pos lands just after the delimiter, where the top of the loop checks for "--" or a line
        // end.
        pos = end + innerDelimiter.size();
    }
}

}  // namespace ql::localsvc
