// The one reader of a request's head in the services: the request line and the fields, parsed once for
// every check (size, Host, Origin, Range, body framing) and handed on to the HTTP library in one canonical
// form, so that no field can mean one thing to a check and another to the library. A line ends at LF, with
// or without a CR before it; a CR anywhere else, a zero byte, a folded line or a field name with spaces
// makes the head malformed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ql::localsvc {

struct HeadField {
    std::string_view name;   // as sent (compare without regard to ASCII case)
    std::string_view value;  // without the spaces and tabs around it
};

struct RequestHead {
    enum class Status {
        Incomplete,  // no end of the head yet, within the limits
        Complete,
        Malformed,  // `problem` says why
        TooLarge,   // past the bytes, fields or line length allowed
    };
    Status status = Status::Incomplete;
    // Complete: the head's bytes, its blank line included. TooLarge: the bytes taken for the head so far.
    size_t size = 0;
    std::string_view method, target, version;
    std::vector<HeadField> fields;
    std::string problem;

    // The value of the first field of that name, and how many there are.
    const HeadField* Find(std::string_view name) const;
    size_t Count(std::string_view name) const;
};

struct HeadLimits {
    size_t maxBytes = 64 * 1024;  // the whole head, its blank line included
    size_t maxFields = 100;
    size_t maxLine = 8 * 1024;  // one line, its line end included
};

// Parses the head at the start of `bytes` (empty lines before the request line are skipped, as a client
// may send one after a body). The views point into `bytes`.
RequestHead ParseRequestHead(std::string_view bytes, const HeadLimits& limits = {});

// The head written again: "METHOD TARGET VERSION", then each field as "name: value", every line ending in
// CR LF, then the blank line. Fields for which `drop` says true are left out.
template <class Drop>
std::string CanonicalHead(const RequestHead& head, Drop drop) {
    std::string out;
    out.reserve(head.size + 2 * head.fields.size() + 4);
    out.append(head.method).append(" ").append(head.target).append(" ").append(head.version).append("\r\n");
    for (const HeadField& f : head.fields) {
        if (drop(f)) continue;
        out.append(f.name).append(": ").append(f.value).append("\r\n");
    }
    out.append("\r\n");
    return out;
}

// ASCII letter case ignored.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace ql::localsvc
