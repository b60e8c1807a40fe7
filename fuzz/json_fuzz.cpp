// The JSON reader on arbitrary bytes: a document it takes, written out, reads back as the same value and
// is written the same way again; every string it gives is valid UTF-8 (escaped to ASCII it reads back as
// itself). Any bytes escaped as a string value read back, the bytes that are not UTF-8 as U+FFFD.
#include <string>

#include "fuzz/fuzz_input.h"
#include "web/json.h"

namespace {

bool Ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Every string of the value, names included, reads back from its ASCII escape as itself.
void CheckStrings(const ql::JsonValue& v) {
    auto check = [](const std::string& s) {
        const std::string escaped = ql::JsonEscaped(s, true);
        FUZZ_CHECK(Ascii(escaped));
        const auto back = ql::ParseJson("\"" + escaped + "\"");
        FUZZ_CHECK(back && back->IsString() && back->string() == s);
    };
    if (v.IsString()) check(v.string());
    for (const ql::JsonValue& item : v.items()) CheckStrings(item);
    for (const ql::JsonValue::Member& m : v.members()) {
        check(m.name);
        CheckStrings(m.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto value = ql::ParseJson(bytes)) {
        const std::string written = ql::WriteJson(*value);
        const auto again = ql::ParseJson(written);
        FUZZ_CHECK(again && *again == *value);
        FUZZ_CHECK(ql::WriteJson(*again) == written);
        CheckStrings(*value);
    }

    const auto raw = ql::ParseJson("\"" + ql::JsonEscaped(bytes, false) + "\"");
    const auto ascii = ql::ParseJson("\"" + ql::JsonEscaped(bytes, true) + "\"");
    FUZZ_CHECK(raw && ascii && *raw == *ascii);
    // What comes back is the bytes with U+FFFD in place of what is not UTF-8: escaped again, the same.
    FUZZ_CHECK(ql::JsonEscaped(raw->string(), false) == ql::JsonEscaped(bytes, false));
    return 0;
}
