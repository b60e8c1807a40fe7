/*
 * Turns raw request bytes into a RequestHead whose method, target, version and field views point
 * into those bytes, so the bytes must outlive the result. ParseRequestHead skips empty lines
 * first, then takes one LF-ended line at a time: it checks the size limits, then the characters,
 * then splits the first line into three parts and every later line into name and value, until a
 * blank line. Every failure goes through Refused, which carries only a status, a byte count and a
 * reason. Find and Count look fields up through SameFieldName.
 */
#include "localservices/http/request_head.h"

#include <algorithm>

namespace ql::localsvc {

namespace {

// HTTP token characters: digits, ASCII letters and the listed punctuation; bytes past ASCII are
// never token characters.
bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// A request target: visible characters (bytes past ASCII let through, as clients send them).
bool IsTarget(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F;
    });
}

// Exactly eight bytes "HTTP/d.d": "HTTP/1.1" passes, while "HTTP/2" and "HTTP/1.10" fail on size
// alone.
bool IsVersion(std::string_view s) {
    return s.size() == 8 && s.substr(0, 5) == "HTTP/" && s[5] >= '0' && s[5] <= '9' && s[6] == '.' && s[7] >= '0' &&
           s[7] <= '9';
}

// A field value: tabs, visible characters and bytes past ASCII.
bool IsFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Method, target, version and fields stay empty, so a caller reads only status, size and problem.
RequestHead Refused(RequestHead::Status status, size_t size, std::string problem = {}) {
    RequestHead h;
    h.status = status;
    h.size = size;
    h.problem = std::move(problem);
    return h;
}

}  // namespace

// Only A–Z are lowered, so "Content-Length" equals "content-length", but bytes past ASCII must
// match exactly.
bool SameFieldName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The first match in the order the client sent them; nullptr when there is none.
const HeadField* RequestHead::Find(std::string_view name) const {
    for (const HeadField& f : fields)
        if (SameFieldName(f.name, name)) return &f;
    return nullptr;
}

size_t RequestHead::Count(std::string_view name) const {
    return static_cast<size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const HeadField& f) { return SameFieldName(f.name, name); }));
}

RequestHead ParseRequestHead(std::string_view bytes, const HeadLimits& limits) {
    using Status = RequestHead::Status;
    RequestHead head;
    size_t at = 0;
    // Empty lines before the request line count towards the head's size, not as its end.
    for (;;) {
        if (at < bytes.size() && bytes[at] == '\n') {
            ++at;
        } else if (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n') {
            at += 2;
        } else {
            break;
        }
        // Checked after every empty line: with maxBytes 4, "\r\n\r\n\r\n" is refused once at
        // reaches 6.
        if (at > limits.maxBytes) return Refused(Status::TooLarge, at);
    }
    bool requestLine = true;
    for (;;) {
        const size_t lineEnd = bytes.find('\n', at);
        // No LF yet: if the unfinished line already has maxLine bytes, its LF would push it past
        // the limit, so it is refused now. Example: 8192 bytes against maxLine 8192.
        if (lineEnd == std::string_view::npos) {
            if (bytes.size() > limits.maxBytes || bytes.size() - at >= limits.maxLine)
                return Refused(Status::TooLarge, bytes.size());
            head.status = Status::Incomplete;
            // A partial parse leaves no fields behind, and size 0 marks that nothing was taken.
            head.size = 0;
            head.fields.clear();
            return head;
        }
        // Limits are checked before the line's content, and the line end counts towards maxLine.
        if (lineEnd + 1 > limits.maxBytes || lineEnd + 1 - at > limits.maxLine)
            return Refused(Status::TooLarge, lineEnd + 1);
        std::string_view line = bytes.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return Refused(Status::Malformed, at, "a CR inside a line");
        if (line.find('\0') != std::string_view::npos) return Refused(Status::Malformed, at, "a zero byte");
        if (requestLine) {
            requestLine = false;
            const size_t sp1 = line.find(' ');
            // sp2 stays npos when there is no first space. "GET / HTTP/1.1" gives sp1 3 and sp2 5;
            // a third space is refused.
            const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
                return Refused(Status::Malformed, at, "the request line is not METHOD TARGET VERSION");
            head.method = line.substr(0, sp1);
            head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            head.version = line.substr(sp2 + 1);
            if (!IsToken(head.method)) return Refused(Status::Malformed, at, "a bad method");
            if (!IsTarget(head.target)) return Refused(Status::Malformed, at, "a bad request target");
            if (!IsVersion(head.version)) return Refused(Status::Malformed, at, "a bad HTTP version");
            continue;
        }
        // The blank line ends the head; at is already past it, so size includes it.
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') return Refused(Status::Malformed, at, "a folded field line");
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return Refused(Status::Malformed, at, "a field line without a colon");
        const std::string_view name = line.substr(0, colon);
        if (!IsToken(name)) return Refused(Status::Malformed, at, "a bad field name");
        const std::string_view value = Trim(line.substr(colon + 1));
        if (!IsFieldValue(value)) return Refused(Status::Malformed, at, "a control character in a field");
        // Checked before adding the field, so a head never holds more than maxFields fields; one
        // more field line is refused.
        if (head.fields.size() == limits.maxFields) return Refused(Status::TooLarge, at);
        head.fields.push_back(HeadField{name, value});
    }
    head.status = Status::Complete;
    // Measured from the start of bytes, so the skipped empty lines are counted too.
    head.size = at;
    return head;
}

}  // namespace ql::localsvc
