// The services' own network layers, run through an OpenCV network as the models run them, against the
// arithmetic written out plainly: widths below, at and across the vector lanes, both strides.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "localservices/ocr/ppocr/layers.h"

namespace ql::localsvc {
namespace {

// Fills a tensor of the given shape with uniform values between lo and hi from a seeded generator,
// so each case draws the same numbers on every run.
cv::Mat Blob(std::vector<int> shape, float lo, float hi, uint64_t seed) {
    cv::Mat m(shape, CV_32F);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// Each case runs with the kernels this CPU takes and with the portable ones.
class PpocrLayers : public testing::TestWithParam<bool> {
protected:
    // Each case switches the kernels before it runs; TearDown goes back to the native ones so
    // later tests do not inherit the portable choice.
    void SetUp() override { UsePortableKernels(GetParam()); }
    void TearDown() override { UsePortableKernels(false); }
};

// Registering first lets the network resolve the layer's type name. The one-layer network is
// local, so the output is cloned to give it its own data once the network is gone.
cv::Mat RunLayer(const char* type, cv::dnn::LayerParams params, const cv::Mat& input) {
    RegisterPpocrLayers();
    cv::dnn::Net net;
    net.addLayerToPrev("layer", type, params);
    net.setInput(input);
    return net.forward().clone();
}

// sy and sx are the vertical and horizontal strides.
struct DepthwiseCase {
    int channels, height, width, sy, sx;
};

TEST_P(PpocrLayers, DepthwiseMatchesTheConvolutionWrittenOut) {
    const DepthwiseCase cases[] = {
        {1, 1, 1, 1, 1},    {2, 5, 7, 1, 1},   {3, 9, 8, 1, 1}, {4, 9, 17, 1, 1},
        {3, 12, 100, 2, 1}, {2, 11, 23, 2, 2}, {2, 6, 9, 1, 2}, {5, 3, 41, 2, 1},
    };
    for (const DepthwiseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.height << "x" << c.width << " stride " << c.sy << ","
                                        << c.sx);
        // Seeds differ with the case's width and height, so the cases do not all see the same
        // values.
        const cv::Mat x = Blob({1, c.channels, c.height, c.width}, -2, 2, 7 + c.width);
        const cv::Mat w = Blob({c.channels, 1, 5, 5}, -1, 1, 11 + c.height);
        const cv::Mat b = Blob({c.channels}, -1, 1, 13);
        cv::dnn::LayerParams params;
        const int strides[] = {c.sy, c.sx};
        params.set("stride", cv::dnn::DictValue::arrayInt(strides, 2));
        params.blobs = {w, b};
        const cv::Mat y = RunLayer("QinglanDepthwise", params, x);
        // The 5 x 5 kernel with 2 of padding on each side keeps the size at stride 1. For example,
        // height 11 at stride 2 gives 10 / 2 + 1 = 6 rows, and width 23 gives 12.
        const int outH = (c.height - 1) / c.sy + 1, outW = (c.width - 1) / c.sx + 1;
        ASSERT_EQ(y.dims, 4);
        ASSERT_EQ(y.size[1], c.channels);
        ASSERT_EQ(y.size[2], outH);
        ASSERT_EQ(y.size[3], outW);
        double worst = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            for (int oy = 0; oy < outH; ++oy) {
                for (int ox = 0; ox < outW; ++ox) {
                    double want = b.ptr<float>()[ch];
                    for (int ky = 0; ky < 5; ++ky) {
                        for (int kx = 0; kx < 5; ++kx) {
                            // Taps that fall in the 2-pixel border outside the input count as zero
                            // and are skipped.
                            const int iy = oy * c.sy + ky - 2, ix = ox * c.sx + kx - 2;
                            if (iy < 0 || iy >= c.height || ix < 0 || ix >= c.width) continue;
                            // The reference sums in double, so its own rounding stays well below
                            // the 1e-4 allowed.
                            want += static_cast<double>(w.ptr<float>(ch)[ky * 5 + kx]) *
                                    x.ptr<float>(0, ch)[iy * c.width + ix];
                        }
                    }
                    worst = std::max(worst, std::abs(want - y.ptr<float>(0, ch)[oy * outW + ox]));
                }
            }
        }
        EXPECT_LT(worst, 1e-4);
    }
}

TEST_P(PpocrLayers, HardSwishWithScaleAndShift) {
    // Lengths around the lanes, and a long one.
    for (const int length : {1, 7, 8, 9, 40'000}) {
        SCOPED_TRACE(length);
        cv::Mat x = Blob({1, 1, 1, length}, -8, 8, 17);
        const float kinks[] = {-4.f, -3.f, -1.5f, 0.f, 2.9f, 3.f, 10.f};
        // The first elements sit on and beside the corners at -3 and 3. A length of 1 gets only
        // -4.
        for (int i = 0; i < std::min(length, 7); ++i) x.ptr<float>()[i] = kinks[i];
        cv::dnn::LayerParams params;
        params.set("scale", 0.75f);
        params.set("shift", -0.25f);
        const cv::Mat y = RunLayer("QinglanHardSwish", params, x);
        ASSERT_EQ(y.total(), x.total());
        double worst = 0;
        for (int i = 0; i < length; ++i) {
            const double v = x.ptr<float>()[i];
            // For v = 3 this gives 3 * 6 / 6 = 3, then 3 * 0.75 - 0.25 = 2. For v = -4 the clamp
            // gives 0, so the result is -0.25.
            const double want = v * std::clamp(v + 3, 0.0, 6.0) / 6 * 0.75 - 0.25;
            worst = std::max(worst, std::abs(want - y.ptr<float>()[i]));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

// Every test runs twice, suffixed Native for false and Portable for true.
INSTANTIATE_TEST_SUITE_P(Kernels, PpocrLayers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Native"; });

}  // namespace
}  // namespace ql::localsvc
