// The services' pictures from their bytes, in-process: the formats the program offers and nothing else, the
// size from the header before any pixel (a picture that declares more than the services take is refused at
// once, whatever its bytes), and of a GIF its first frame alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "localservices/ocr/bmp.h"
#include "localservices/ocr/picture.h"
#include "tests/localservices/bmp_fixture.h"
#include "tests/localservices/gif_bomb.h"
#include "tests/localservices/picture_fixtures.h"

namespace ql::localsvc::testing {
namespace {

// The picture's pixels as "rrggbb" words, a row a line: what a failure shows.
std::string Pixels(const Picture& p) {
    std::string out;
    char hex[8];
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.bgr.data() + (static_cast<size_t>(y) * p.width + x) * 3;
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", px[2], px[1], px[0]);
            out += (x ? " " : "") + std::string(hex);
        }
        out += "\n";
    }
    return out;
}

// A small picture of four colours: red, green, blue, white, a pixel each, in a 2 x 2 square.
const std::vector<uint8_t> kSquareRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
const std::string kSquare = "ff0000 00ff00\n0000ff ffffff\n";

TEST(Picture, OnlyTheProgramsFormatsAreDecoded) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < kSquareRgb.size(); i += 3)
        rgba.insert(rgba.end(), {kSquareRgb[i], kSquareRgb[i + 1], kSquareRgb[i + 2], 255});
    // Half-transparent black over white is mid grey; fully transparent is white.
    std::vector<uint8_t> seeThrough = {0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255, 255, 0, 0, 0};
    std::vector<uint8_t> grey16(16 * 16, 0x80), colour16;
    for (int i = 0; i < 16 * 16; ++i) colour16.insert(colour16.end(), {200, 40, 40});
    const struct {
        const char* why;
        std::string bytes;
        std::string pixels;  // empty: refused
        int width = 0;       // when pixels are not compared: the size
    } cases[] = {
        {"PNG", MakePng(2, 2, rgba), kSquare},
        {"PNG with transparency", MakePng(2, 2, seeThrough), "ffffff 7f7f7f\n000000 ffffff\n"},
        {"BMP", MakeBmp(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 24, true), kSquare},
        {"GIF", MakeGif(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, {{0, 0, 2, 2, {0, 1, 2, 3}}}), kSquare},
        {"JPEG", MakeJpeg(16, 16, colour16), "", 16},
        {"grey JPEG", MakeJpeg(16, 16, grey16, true), "", 16},
        {"progressive JPEG", MakeJpeg(16, 16, colour16, false, true), "", 16},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0'), ""},
        {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(64, '\0'), ""},
        {"JPEG 2000", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + std::string(64, '\0'), ""},
        {"PNM", "P6\n2 2\n255\n" + std::string(12, '\x80'), ""},
        {"text", "not a picture", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        OcrFailure failure;
        const std::optional<Picture> picture = DecodePicture(c.bytes, &failure);
        if (c.pixels.empty() && c.width == 0) {
            EXPECT_FALSE(picture) << c.why;
            EXPECT_EQ(failure.kind, OcrFailure::Kind::BadPicture) << c.why;
            EXPECT_NE(failure.message.find("unknown picture format"), std::string::npos)
                << c.why << ": " << failure.message;
            continue;
        }
        ASSERT_TRUE(picture) << c.why << ": " << failure.message;
        if (!c.pixels.empty()) {
            EXPECT_EQ(Pixels(*picture), c.pixels) << c.why;
        } else {
            EXPECT_EQ(picture->width, c.width) << c.why;
            EXPECT_EQ(picture->bgr.size(), static_cast<size_t>(c.width) * c.width * 3) << c.why;
        }
    }
    // The JPEG's colour survives its compression closely (BGR order, not RGB).
    const std::optional<Picture> jpeg = DecodePicture(MakeJpeg(16, 16, colour16), nullptr);
    ASSERT_TRUE(jpeg);
    EXPECT_NEAR(jpeg->bgr[2], 200, 4);
    EXPECT_NEAR(jpeg->bgr[0], 40, 4);
}

// Pictures that declare far more pixels than their bytes hold (a few hundred bytes for 900 megapixels)
// are refused from their header, before any pixel is decoded: at once, whatever follows the header.
TEST(Picture, TheSizeIsReadBeforeAnyPixel) {
    // A PNG's size is in its first chunk; a JPEG's in its frame header; a GIF's screen and frame each give
    // one.
    std::string png = MakePng(2, 2, std::vector<uint8_t>(16, 0));
    png.replace(16, 8, std::string("\0\0\x75\x30\0\0\x75\x30", 8));  // 30000 x 30000, the chunk's CRC made again
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    png.replace(29, 4,
                {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                 static_cast<char>(crc)});
    std::string jpeg = MakeJpeg(16, 16, std::vector<uint8_t>(16 * 16 * 3, 0));
    const size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    jpeg.replace(sof + 5, 4, std::string("\x75\x30\x75\x30", 4));
    std::string bmp = MakeBmp(2, 2, {0, 0, 0, 0}, 24);
    bmp.replace(18, 8, std::string("\x30\x75\0\0\x30\x75\0\0", 8));
    const std::vector<uint8_t> bw = {0, 0, 0, 255, 255, 255};
    // A one-pixel frame whose descriptor (after the 13 bytes of the header and the 6 of the table) is then
    // made to declare another place and size.
    const auto frameDeclaring = [&](int left, int top, int width, int height) {
        std::string gif = MakeGif(10, 10, bw, {{0, 0, 1, 1, {0}}});
        std::string desc;
        for (int v : {left, top, width, height}) desc += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        return gif.replace(20, 8, desc);
    };
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"PNG of 30000 x 30000", png},
        {"JPEG of 30000 x 30000", jpeg},
        {"GIF screen of 30000 x 30000", MakeGif(30000, 30000, bw, {{0, 0, 1, 1, {0}}})},
        {"GIF frame of 30000 x 30000 on a small screen", frameDeclaring(0, 0, 30000, 30000)},
        {"GIF frame placed far out", frameDeclaring(20000, 20000, 4000, 4000)},
        {"BMP of 30000 x 30000", bmp},
        // Valid throughout: every pixel of its 900 megapixels is in its LZW data.
        {"GIF of 30000 x 30000, one colour", UniformGif(30000, 30000, 1)},
    };
    for (const auto& c : cases) {
        OcrFailure failure;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(DecodePicture(c.bytes, &failure)) << c.why;
        EXPECT_EQ(failure.kind, OcrFailure::Kind::BadPicture) << c.why;
        EXPECT_NE(failure.message.find("too large"), std::string::npos) << c.why << ": " << failure.message;
        std::printf("%s (%zu bytes): refused in %.2f ms\n", c.why, c.bytes.size(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
}

// An animation gives its first frame, on its screen, transparency and the screen around it white; the
// frames after it are never read (a second frame of garbage changes nothing).
TEST(Picture, AGifGivesItsFirstFrameAlone) {
    const std::vector<uint8_t> palette = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};  // white black red green
    const GifFrame first{1, 1, 3, 2, {1, 2, 3, 3, 2, 1}, 3};
    const GifFrame second{0, 0, 5, 4, std::vector<uint8_t>(20, 2)};
    const std::string expected =
        "ffffff ffffff ffffff ffffff ffffff\n"
        "ffffff 000000 ff0000 ffffff ffffff\n"
        "ffffff ffffff ff0000 000000 ffffff\n"
        "ffffff ffffff ffffff ffffff ffffff\n";
    std::string garbage = MakeGif(5, 4, palette, {first});
    garbage.insert(garbage.size() - 1, std::string("\x2c\0\0\0\0\x05\0\x04\0\0\x08\xff\xff\xff", 14));
    // Taller frames, interlaced: each row its own index.
    GifFrame tall{0, 0, 1, 11, {}, -1, true};
    std::string tallExpected;
    for (int y = 0; y < 11; ++y) {
        tall.indexes.push_back(static_cast<uint8_t>(y % 4));
        tallExpected += std::string(y % 4 == 0   ? "ffffff"
                                    : y % 4 == 1 ? "000000"
                                    : y % 4 == 2 ? "ff0000"
                                                 : "00ff00") +
                        "\n";
    }
    const struct {
        const char* why;
        std::string bytes;
        std::string pixels;
    } cases[] = {
        {"one frame", MakeGif(5, 4, palette, {first}), expected},
        {"twenty frames", MakeGif(5, 4, palette, std::vector<GifFrame>{first, second, second, second, second}),
         expected},
        {"garbage after the first frame", garbage, expected},
        {"a frame past the screen's edge grows it", MakeGif(2, 2, palette, {{1, 0, 2, 1, {1, 2}}}),
         "ffffff 000000 ff0000\nffffff ffffff ffffff\n"},
        {"interlaced", MakeGif(1, 11, palette, {tall}), tallExpected},
    };
    for (const auto& c : cases) {
        OcrFailure failure;
        const std::optional<Picture> picture = DecodePicture(c.bytes, &failure);
        ASSERT_TRUE(picture) << c.why << ": " << failure.message;
        EXPECT_EQ(Pixels(*picture), c.pixels) << c.why;
    }
    // Frames of one colour as a decompression bomb writes them, read by the decoder as any GIF.
    const std::optional<Picture> uniform = DecodePicture(UniformGif(300, 200, 3), nullptr);
    ASSERT_TRUE(uniform);
    EXPECT_EQ(uniform->width, 300);
    EXPECT_EQ(uniform->height, 200);
    EXPECT_EQ(std::count(uniform->bgr.begin(), uniform->bgr.end(), 0xEE), 300 * 200 * 3);

    // Cut short within its first frame, or without any frame: refused.
    const std::string whole = MakeGif(5, 4, palette, {first});
    for (const std::string& bytes : {whole.substr(0, whole.size() - 6), whole.substr(0, 13 + 12) + ";"}) {
        OcrFailure failure;
        EXPECT_FALSE(DecodePicture(bytes, &failure));
        EXPECT_EQ(failure.kind, OcrFailure::Kind::BadPicture) << failure.message;
    }
}

}  // namespace
}  // namespace ql::localsvc::testing
