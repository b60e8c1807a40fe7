// The local services' one parser of request heads: arbitrary bytes parse without running past their end
// or the bounds; a whole head written again in its canonical form parses to the same request, field for
// field, and every shorter part of it is not yet a head.
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "localservices/http/request_head.h"

namespace lsv = ql::localsvc;

namespace {

bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Small bounds, so that the fuzzer reaches them.
    const lsv::HeadLimits limits{2048, 8, 512};
    const lsv::RequestHead head = lsv::ParseRequestHead(bytes, limits);
    using Status = lsv::RequestHead::Status;
    if (head.status == Status::Malformed) FUZZ_CHECK(!head.problem.empty());
    if (head.status != Status::Complete) return 0;
    FUZZ_CHECK(head.size <= bytes.size() && head.size <= limits.maxBytes);
    FUZZ_CHECK(head.fields.size() <= limits.maxFields);
    FUZZ_CHECK(Inside(head.method, bytes) && Inside(head.target, bytes) && Inside(head.version, bytes));
    for (const lsv::HeadField& f : head.fields) {
        FUZZ_CHECK(!f.name.empty() && Inside(f.name, bytes) && Inside(f.value, bytes));
        FUZZ_CHECK(f.name.find_first_of(" \t\r\n:") == std::string_view::npos);
        FUZZ_CHECK(f.value.find_first_of("\r\n") == std::string_view::npos);
    }

    const std::string canonical = lsv::CanonicalHead(head, [](const lsv::HeadField&) { return false; });
    const lsv::HeadLimits roomy{1u << 20, 1000, 1u << 20};
    const lsv::RequestHead again = lsv::ParseRequestHead(canonical, roomy);
    FUZZ_CHECK(again.status == Status::Complete && again.size == canonical.size());
    FUZZ_CHECK(again.method == head.method && again.target == head.target && again.version == head.version);
    FUZZ_CHECK(again.fields.size() == head.fields.size());
    for (size_t i = 0; i < head.fields.size(); ++i)
        FUZZ_CHECK(again.fields[i].name == head.fields[i].name && again.fields[i].value == head.fields[i].value);

    for (const size_t cut : {head.size - 1, head.size / 2}) {
        const lsv::RequestHead part = lsv::ParseRequestHead(bytes.substr(0, cut), limits);
        FUZZ_CHECK(part.status == Status::Incomplete);
    }
    return 0;
}
