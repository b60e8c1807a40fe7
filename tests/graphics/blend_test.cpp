/*
 * Checks the row blend routines and AlphaBlendImage against reference results. BlendRowConstant is
 * compared byte for byte with a rounded integer formula. BlendRowPerPixel is compared with a
 * floating-point premultiplied source-over result within a rounding tolerance, and at its
 * transparent and opaque extremes. AlphaBlendImage is checked for clipping, for rejecting bad
 * source rectangles, alpha or images, and for nearest-neighbour scaling. Rows hold 4-byte pixels,
 * and the count passed is in pixels, not bytes.
 */
#include "graphics/blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ql {
namespace {

// Rounds v / 255 to the nearest integer by adding 127 first: 382 gives 509 / 255 = 1, while 383
// gives 510 / 255 = 2.
uint8_t RefDiv255(uint32_t v) { return static_cast<uint8_t>((v + 127) / 255); }

// Exact rounded reference of the constant-alpha blend, every byte value and every alpha.
TEST(BlendRow, ConstantAlphaMatchesRoundedFormula) {
    // Byte i of src holds i / 4, so pixel p has the value p in all four channels and the 256
    // pixels cover every byte value.
    std::vector<uint8_t> src(256 * 4), dst(256 * 4), expect(256 * 4);
    for (uint32_t a = 0; a <= 255; ++a) {
        // Destination levels 0, 15, …, 255, eighteen in all, with 255 included because 255 = 17 ×
        // 15.
        for (uint32_t d = 0; d < 256; d += 15) {
            for (int i = 0; i < 256 * 4; ++i) {
                src[i] = static_cast<uint8_t>(i / 4);
                dst[i] = static_cast<uint8_t>(d);
                // Every channel, alpha included, is expected to blend the same way; the largest
                // numerator is 255 × 255 = 65025.
                const uint32_t num = src[i] * a + d * (255 - a);
                expect[i] = RefDiv255(num);
            }
            // Blends in place, which is why dst is refilled for every (a, d) pair.
            BlendRowConstant(dst.data(), src.data(), 256, a);
            ASSERT_EQ(std::memcmp(dst.data(), expect.data(), dst.size()), 0) << "alpha " << a << " dst " << d;
        }
    }
}

// Per-pixel alpha over random premultiplied pixels: within the two rounding steps (scaling the source, then
// the destination) of the exact result, never overflowing.
TEST(BlendRow, PerPixelAlphaWithinRoundingOfExact) {
    // A fixed seed keeps any failing pixel reproducible.
    std::mt19937 rng(7);
    const size_t n = 4096;
    std::vector<uint8_t> src(n * 4), dst(n * 4), before;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = static_cast<uint8_t>(rng() & 0xFF);
        src[i * 4 + 3] = a;
        // Colour channels are kept at or below alpha, so each source pixel is valid premultiplied
        // data; alpha 0 forces colour 0.
        for (int c = 0; c < 3; ++c) src[i * 4 + c] = static_cast<uint8_t>(a ? rng() % (a + 1) : 0);
        for (int c = 0; c < 4; ++c) dst[i * 4 + c] = static_cast<uint8_t>(rng() & 0xFF);
    }
    // Valid premultiplied destinations too.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) dst[i * 4 + c] = std::min(dst[i * 4 + c], dst[i * 4 + 3]);
    for (uint32_t alpha : {255u, 200u, 128u, 40u, 0u}) {
        // A fresh copy for each alpha, because the blend overwrites its destination.
        std::vector<uint8_t> d = dst;
        BlendRowPerPixel(d.data(), src.data(), n, alpha);
        for (size_t i = 0; i < n; ++i) {
            // The source's alpha is scaled by the global alpha. For example, source alpha 255 at
            // global alpha 128 gives sa = 128, so the destination keeps 127/255 of its value.
            const double sa = src[i * 4 + 3] * alpha / 255.0;
            for (int c = 0; c < 4; ++c) {
                const double s = src[i * 4 + c] * alpha / 255.0;
                const double exact = s + dst[i * 4 + c] * (255.0 - sa) / 255.0;
                // At global alpha 255 the source is not rescaled, leaving one rounding step and a
                // tolerance of 1.
                ASSERT_NEAR(d[i * 4 + c], exact, alpha == 255 ? 1.0 : 1.5)
                    << "pixel " << i << " channel " << c << " alpha " << alpha;
            }
        }
    }
}

// Both extremes at global alpha 255: a zero-alpha source leaves every destination byte, its alpha
// 200 included, while an opaque source replaces all four bytes.
TEST(BlendRow, TransparentSourceLeavesDestinationAndOpaqueSourceReplacesIt) {
    const uint8_t transparent[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t opaque[8] = {10, 20, 30, 255, 1, 2, 3, 255};
    uint8_t dst[8] = {50, 60, 70, 255, 80, 90, 100, 200};
    const uint8_t keep[8] = {50, 60, 70, 255, 80, 90, 100, 200};
    BlendRowPerPixel(dst, transparent, 2, 255);
    EXPECT_EQ(std::memcmp(dst, keep, 8), 0);
    BlendRowPerPixel(dst, opaque, 2, 255);
    EXPECT_EQ(std::memcmp(dst, opaque, 8), 0);
}

QImage Filled(int w, int h, QRgb premultiplied) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(premultiplied);
    return image;
}

TEST(AlphaBlendImage, ClipsDestinationAndRejectsSourceOutside) {
    QImage dst = Filled(4, 4, 0xFF000000);
    const QImage src = Filled(3, 3, 0xFFFFFFFF);
    // Placed at -1,-1: only the 2x2 top-left of dst changes.
    ASSERT_TRUE(AlphaBlendImage(dst, -1, -1, 3, 3, src, 0, 0, 3, 3, 255, false));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.pixel(x, y), (x < 2 && y < 2) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    // Rejections: a 2×2 source rectangle at 2,2 runs past the 3×3 source, a source origin of -1 is
    // refused, as is alpha 256 and a null source image.
    EXPECT_FALSE(AlphaBlendImage(dst, 0, 0, 2, 2, src, 2, 2, 2, 2, 255, false));
    EXPECT_FALSE(AlphaBlendImage(dst, 0, 0, 2, 2, src, -1, 0, 2, 2, 255, false));
    EXPECT_FALSE(AlphaBlendImage(dst, 0, 0, 2, 2, src, 0, 0, 2, 2, 256, false));
    EXPECT_FALSE(AlphaBlendImage(dst, 0, 0, 2, 2, QImage(), 0, 0, 2, 2, 255, false));
}

// A 2×1 source stretched to 4×2, so each source pixel must fill a 2×2 block.
TEST(AlphaBlendImage, ScalesByNearestNeighbour) {
    QImage src(2, 1, QImage::Format_ARGB32_Premultiplied);
    src.setPixel(0, 0, 0xFFFF0000);
    src.setPixel(1, 0, 0xFF0000FF);
    QImage dst = Filled(4, 2, 0);
    ASSERT_TRUE(AlphaBlendImage(dst, 0, 0, 4, 2, src, 0, 0, 2, 1, 255, false));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.pixel(x, y), x < 2 ? 0xFFFF0000u : 0xFF0000FFu);
}

}  // namespace
}  // namespace ql
