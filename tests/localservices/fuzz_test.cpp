// Random and truncated input for the parsers of the local services: no crash, no read out of bounds (run
// under AddressSanitizer too), and the properties that must hold whatever the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "localservices/http/form.h"
#include "localservices/http/json.h"
#include "localservices/http/multipart.h"
#include "localservices/ocr/bmp.h"
#include "localservices/ocr/line_text.h"
#include "localservices/text/utf8.h"
#include "localservices/translation/dictionary.h"
#include "tests/localservices/bmp_fixture.h"

namespace ql::localsvc {
namespace {

// Every test seeds its generator from this constant, some with an offset, so each run draws the
// same inputs and a failing round comes back on the next run.
constexpr unsigned kSeed = 20261211;

// Random bodies built from the pieces that matter to the parser, plus random bytes.
std::string RandomMultipart(std::mt19937& gen, const std::string& boundary) {
    // Framing tokens and header fragments the parser looks for, mixed in so that random bodies
    // reach its branches far more often than random bytes alone would.
    static const std::vector<std::string> pieces = {"--",
                                                    "\r\n",
                                                    "\r\n\r\n",
                                                    "Content-Disposition: form-data; name=\"myfile\"; filename=\"123\"",
                                                    "Content-Type: image/png",
                                                    "name=\"",
                                                    "filename=\"",
                                                    "\"",
                                                    ";",
                                                    ":",
                                                    "\\",
                                                    " ",
                                                    "\t",
                                                    "x",
                                                    "\0"};
    std::string s;
    // Up to 40 steps, each appending one of four kinds: a bare delimiter, a piece, one random
    // byte, or a delimiter after CR LF that either closes the body or opens another part head.
    const int n = std::uniform_int_distribution<int>(0, 40)(gen);
    for (int i = 0; i < n; ++i) {
        switch (gen() % 4) {
            case 0: s += "--" + boundary; break;
            case 1: s += pieces[gen() % pieces.size()]; break;
            case 2: s += static_cast<char>(gen() & 0xFF); break;
            default: s += "\r\n--" + boundary + (gen() % 2 ? "--" : "\r\n"); break;
        }
    }
    return s;
}

TEST(Fuzz, MultipartNeverCrashesAndPartsLieInsideTheBody) {
    std::mt19937 gen(kSeed);
    const std::string boundary = "----WebKitFormBoundary4C4GSVIylEQB11fE";
    for (int round = 0; round < 4000; ++round) {
        const std::string body = RandomMultipart(gen, boundary);
        // Parts are views into `body`, so their bounds are checked by address: each must start at
        // or after the body's first byte and end at or before its last.
        const MultipartResult r = ParseMultipart(body, boundary);
        EXPECT_LE(r.parts.size(), kMaxMultipartParts);
        for (const MultipartPart& p : r.parts) {
            // ASSERT rather than EXPECT ends the round at the first stray part, before its end
            // pointer is worked out.
            ASSERT_GE(p.data.data(), body.data());
            ASSERT_LE(p.data.data() + p.data.size(), body.data() + body.size());
        }
        // Called only so that it runs on random input; its result is not looked at.
        MultipartBoundary(body);
    }
}

TEST(Fuzz, EveryTruncationOfAnUploadIsRefused) {
    const std::string boundary = "----WebKitFormBoundary4C4GSVIylEQB11fE";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"myfile\"; filename=\"23456\"\r\n"
                             "Content-Type: image/png\r\n\r\n\x89PNG\r\n--\r\n\r\n--" +
                             boundary + "--";
    // The whole body must parse first, so every refusal in the loop below comes from the cut
    // alone.
    ASSERT_TRUE(ParseMultipart(body, boundary).ok);
    // Every strict prefix, from empty up to the body less its last byte, must be refused, so the
    // parser must insist on the closing delimiter and its two dashes.
    for (size_t n = 0; n < body.size(); ++n) {
        // A heap copy of exactly n bytes, so that a read past the end is caught.
        const std::string cut = body.substr(0, n);
        EXPECT_FALSE(ParseMultipart(cut, boundary).ok) << n;
    }
}

TEST(Fuzz, FormParsingIsTotal) {
    std::mt19937 gen(kSeed + 1);
    // Separators, the pieces of percent escapes and bytes above 0x7F, so that whole, partial and
    // broken escapes all come up.
    const std::string alphabet = "ab=&%+0F9z\xE4\xBD\xA0";
    for (int round = 0; round < 4000; ++round) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(0, 30)(gen);
        for (int i = 0; i < n; ++i) s += alphabet[gen() % alphabet.size()];
        const std::vector<FormField> fields = ParseForm(s);
        // Fields never outnumber the '&' separators plus one: "a=b&c" has one '&' and may yield at
        // most two fields.
        EXPECT_LE(fields.size(), static_cast<size_t>(std::count(s.begin(), s.end(), '&')) + 1);
        // Decoding never lengthens text: a three-byte escape gives one byte and '+' gives one, so
        // name and value together stay within the input's size.
        for (const FormField& f : fields) EXPECT_LE(f.name.size() + f.value.size(), s.size());
    }
}

TEST(Fuzz, JsonStringsOfAnyBytesAreAsciiWhenAsked) {
    std::mt19937 gen(kSeed + 2);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(0, 24)(gen);
        for (int i = 0; i < n; ++i) s += static_cast<char>(gen() & 0xFF);
        // With the flag set, every output byte must lie from 0x20 to 0x7E, so control bytes and
        // all non-ASCII input must come out escaped.
        const std::string ascii = JsonString(s, true);
        for (char c : ascii) ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
        // Without the flag the output must still be valid UTF-8, although the input is any bytes
        // at all.
        EXPECT_TRUE(IsValidUtf8(JsonString(s, false)));
        // The translator and the line clean-up take any bytes.
        Dictionary::Builtin().ZhToEn(s);
        Dictionary::Builtin().EnToZh(s);
        EXPECT_TRUE(IsValidUtf8(JoinCjkSpaces(s)));
    }
}

TEST(Fuzz, DamagedBmpsAreRefusedOrDecodedWithinBounds) {
    std::mt19937 gen(kSeed + 3);
    // A 5 x 3 picture of random 24-bit colours, written once for each pixel depth.
    std::vector<uint32_t> px(5 * 3);
    for (auto& p : px) p = gen() & 0xFFFFFF;
    for (int bpp : {24, 32}) {
        const std::string good = testing::MakeBmp(5, 3, px, bpp);
        for (int round = 0; round < 3000; ++round) {
            std::string bad = good;
            const int flips = std::uniform_int_distribution<int>(1, 4)(gen);
            // Only the first 54 bytes are changed, the headers as the trailing comment says, so
            // that the fields the decoder trusts are what is damaged.
            for (int i = 0; i < flips; ++i) bad[gen() % 54] = static_cast<char>(gen() & 0xFF);  // the headers
            // One round in three also cuts the file to a random shorter length, which may be zero.
            if (gen() % 3 == 0) bad.resize(gen() % bad.size());
            // A damaged file is either refused or decoded to a buffer of exactly width x height x
            // 3 bytes; for the 5 x 3 picture that is 45.
            if (const std::optional<RgbImage> img = DecodeBmp(bad)) {
                // The size_t casts keep the product from overflowing int when damaged headers
                // claim huge dimensions.
                EXPECT_EQ(img->rgb.size(), static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 3);
            }
        }
    }
}

}  // namespace
}  // namespace ql::localsvc
