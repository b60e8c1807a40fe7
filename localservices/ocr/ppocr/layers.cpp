/*
 * Adds two custom layers to OpenCV's DNN module: a 5 x 5 depthwise convolution with 2 pixels of
 * zero padding and stride 1 or 2, and a scaled hard-swish. Each kernel is written once over GCC
 * vector types and built twice, as an 8-lane AVX2+FMA function and a 4-lane SSE2 one. Every
 * forward call asks HasAvx2 which one to run, so UsePortableKernels takes effect from the next
 * call. The depthwise layer copies each input plane into a zero-bordered scratch buffer and hands
 * it to the plane kernel. RegisterPpocrLayers must run before any graph naming these layers is
 * read.
 */
#include "localservices/ocr/ppocr/layers.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace ql::localsvc {

namespace {

// With a kernel of 5 and padding of 2, a stride-1 output keeps the input size: (h + 4 - 5) / 1 + 1
// = h.
constexpr int kKernel = 5;
constexpr int kPad = 2;

// The vector helpers are always inlined into the functions built for one instruction set: no vector
// crosses a call, whatever GCC says about the ABI of 32-byte vectors.
#pragma GCC diagnostic ignored "-Wpsabi"

// The kernels are written once over GCC's vector types and built twice: 8 lanes for CPUs with AVX2 and
// FMA, 4 lanes (SSE2) for any x86-64; the CPU picks at run time.
using Vec8 = float __attribute__((vector_size(8 * sizeof(float))));
using Vec4 = float __attribute__((vector_size(4 * sizeof(float))));

template <typename Vec>
[[gnu::always_inline]] inline Vec Load(const float* p) {
    // memcpy accepts any float pointer, whereas dereferencing a vector pointer would need the
    // vector's own alignment.
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vec>
[[gnu::always_inline]] inline void Store(float* p, const Vec& v) {
    std::memcpy(p, &v, sizeof v);
}

// One channel: `padded` holds the input plane with kPad zeros around it (rows of `stride` floats).
template <typename Vec>
[[gnu::always_inline]] inline void DepthwisePlane(const float* padded, int stride, const float* w, float bias, int sy,
                                                  int sx, float* out, int outH, int outW) {
    // This is 8 for Vec8 and 4 for Vec4.
    constexpr int lanes = sizeof(Vec) / sizeof(float);
    float k[kKernel * kKernel];  // a copy the stores to `out` cannot alias
    std::copy(w, w + kKernel * kKernel, k);
    for (int oy = 0; oy < outH; ++oy) {
        // Output row oy reads padded rows oy*sy through oy*sy+4, because the padded plane already
        // holds the kPad border rows.
        const float* top = padded + static_cast<ptrdiff_t>(oy) * sy * stride;
        float* o = out + static_cast<ptrdiff_t>(oy) * outW;
        int ox = 0;
        // Only stride 1 maps adjacent lanes to adjacent input columns, so only stride 1 is
        // vectorised. Columns left over go to the scalar loop below: with outW = 13 and 8 lanes,
        // columns 0..7 take one vector and 8..12 are done one by one.
        if (sx == 1) {
            for (; ox + lanes <= outW; ox += lanes) {
                // Adding a scalar to a vector broadcasts it to every lane.
                Vec acc = Vec{} + bias;
                for (int ky = 0; ky < kKernel; ++ky) {
                    const float* row = top + static_cast<ptrdiff_t>(ky) * stride + ox;
                    // The last column read is ox + lanes - 1 + 4, which is at most outW + 3 = w +
                    // 3. That stays inside the padded row of w + 4 floats.
                    for (int kx = 0; kx < kKernel; ++kx) acc += k[ky * kKernel + kx] * Load<Vec>(row + kx);
                }
                Store(o + ox, acc);
            }
        }
        for (; ox < outW; ++ox) {
            float acc = bias;
            for (int ky = 0; ky < kKernel; ++ky) {
                // With stride sx, output column ox starts its window at padded column ox*sx.
                const float* row = top + static_cast<ptrdiff_t>(ky) * stride + ox * sx;
                for (int kx = 0; kx < kKernel; ++kx) acc += k[ky * kKernel + kx] * row[kx];
            }
            o[ox] = acc;
        }
    }
}

template <typename Vec>
[[gnu::always_inline]] inline void HardSwishSpan(const float* in, float* out, size_t n, float scale, float shift) {
    constexpr size_t lanes = sizeof(Vec) / sizeof(float);
    const Vec zero{}, six = zero + 6.f, three = zero + 3.f;
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const Vec x = Load<Vec>(in + i);
        Vec gate = x + three;
        // On vectors, ?: selects per lane, so the gate is clamped to [0, 6] lane by lane.
        gate = gate < zero ? zero : gate;
        gate = gate > six ? six : gate;
        // Folding scale into the /6 takes a multiply out of each element.
        Store(out + i, x * gate * (scale / 6.f) + shift);
    }
    // Example with scale 1 and shift 0: x = 1 gives 1 * clamp(4, 0, 6) / 6 ≈ 0.667, and x = -4
    // gives 0.
    for (; i < n; ++i) out[i] = in[i] * std::clamp(in[i] + 3.f, 0.f, 6.f) * (scale / 6.f) + shift;
}

// The target attribute lets this one function use AVX2 and FMA while the rest of the file builds
// for baseline x86-64. The always_inline template is expanded here with those instructions.
[[gnu::target("avx2,fma")]] void DepthwisePlaneAvx2(const float* padded, int stride, const float* w, float bias, int sy,
                                                    int sx, float* out, int outH, int outW) {
    DepthwisePlane<Vec8>(padded, stride, w, bias, sy, sx, out, outH, outW);
}
void DepthwisePlaneSse2(const float* padded, int stride, const float* w, float bias, int sy, int sx, float* out,
                        int outH, int outW) {
    DepthwisePlane<Vec4>(padded, stride, w, bias, sy, sx, out, outH, outW);
}
[[gnu::target("avx2,fma")]] void HardSwishAvx2(const float* in, float* out, size_t n, float scale, float shift) {
    HardSwishSpan<Vec8>(in, out, n, scale, shift);
}
void HardSwishSse2(const float* in, float* out, size_t n, float scale, float shift) {
    HardSwishSpan<Vec4>(in, out, n, scale, shift);
}

// This flag is set by UsePortableKernels and forces the 4-lane kernels; it guards no other data.
std::atomic<bool> portable{false};

bool HasAvx2() {
    // The CPU is probed once through the function-local static, but the flag is read on every
    // call.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has && !portable.load(std::memory_order_relaxed);
}

class DepthwiseLayer : public cv::dnn::Layer {
public:
    explicit DepthwiseLayer(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        // Weights must be [C, 1, 5, 5] and bias must hold exactly C values.
        CV_Assert(blobs.size() == 2 && blobs[0].dims == 4 && blobs[0].size[1] == 1 && blobs[0].size[2] == kKernel &&
                  blobs[0].size[3] == kKernel && blobs[1].total() == static_cast<size_t>(blobs[0].size[0]));
        // OpenCV's ONNX importer renames the attribute "strides" to "stride".
        const cv::dnn::DictValue* strides = params.has("stride") ? params.ptr("stride") : params.ptr("strides");
        // When neither attribute is present, both strides default to 1.
        sy_ = strides ? strides->get<int>(0) : 1;
        sx_ = strides ? strides->get<int>(1) : 1;
        // Only strides of 1 or 2 are accepted.
        CV_Assert(sy_ >= 1 && sy_ <= 2 && sx_ >= 1 && sx_ <= 2);
    }

    static cv::Ptr<cv::dnn::Layer> Create(cv::dnn::LayerParams& params) { return cv::makePtr<DepthwiseLayer>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const override {
        // The input's channel count must equal the C of the weights.
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == blobs[0].size[0]);
        cv::dnn::MatShape out = inputs[0];
        // A size of 0 is one not known yet (a graph read before its input is given) and stays so.
        if (out[2] > 0) out[2] = (out[2] + 2 * kPad - kKernel) / sy_ + 1;
        if (out[3] > 0) out[3] = (out[3] + 2 * kPad - kKernel) / sx_ + 1;
        outputs.assign(1, out);
        // Returning false keeps the output in a buffer of its own, separate from the input.
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& x = inputs[0];
        cv::Mat& y = outputs[0];
        CV_Assert(x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() && y.isContinuous());
        const int channels = x.size[1], h = x.size[2], w = x.size[3], outH = y.size[2], outW = y.size[3];
        // The stride is the width of a padded row, in floats.
        const int stride = w + 2 * kPad, paddedRows = h + 2 * kPad;
        const float* weights = blobs[0].ptr<float>();
        const float* bias = blobs[1].ptr<float>();
        const float* in = x.ptr<float>();
        float* out = y.ptr<float>();
        // On the calling thread: recognition runs a network per core already, and OpenCV's pool (TBB)
        // is no synchronisation the thread checker of the tests can see.
        std::vector<float> padded(static_cast<size_t>(stride) * paddedRows, 0.f);
        const auto plane = HasAvx2() ? DepthwisePlaneAvx2 : DepthwisePlaneSse2;
        // p walks every plane of the NCHW batch in order, and p % channels picks the weights and
        // bias for that plane. The padded buffer is zeroed once; since only its interior rows are
        // overwritten, the zero border stays valid for every plane.
        for (int p = 0; p < x.size[0] * channels; ++p) {
            const float* src = in + static_cast<ptrdiff_t>(p) * h * w;
            for (int r = 0; r < h; ++r)
                std::memcpy(&padded[static_cast<size_t>(r + kPad) * stride + kPad], src + static_cast<ptrdiff_t>(r) * w,
                            sizeof(float) * static_cast<size_t>(w));
            const int c = p % channels;
            plane(padded.data(), stride, weights + static_cast<ptrdiff_t>(c) * kKernel * kKernel, bias[c], sy_, sx_,
                  out + static_cast<ptrdiff_t>(p) * outH * outW, outH, outW);
        }
    }

private:
    int sy_ = 1, sx_ = 1;
};

class HardSwishLayer : public cv::dnn::Layer {
public:
    explicit HardSwishLayer(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        scale_ = params.get<float>("scale", 1.f);
        shift_ = params.get<float>("shift", 0.f);
    }

    static cv::Ptr<cv::dnn::Layer> Create(cv::dnn::LayerParams& params) { return cv::makePtr<HardSwishLayer>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1);
        outputs.assign(1, inputs[0]);
        return true;  // element by element: the output may take the input's memory
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        // Equal totals and contiguous storage let one flat pass cover the tensor, even when the
        // output shares the input's memory.
        CV_Assert(inputs[0].type() == CV_32F && inputs[0].isContinuous() && outputs[0].isContinuous() &&
                  inputs[0].total() == outputs[0].total());
        const float* in = inputs[0].ptr<float>();
        float* out = outputs[0].ptr<float>();
        (HasAvx2() ? HardSwishAvx2 : HardSwishSse2)(in, out, inputs[0].total(), scale_, shift_);
    }

private:
    float scale_ = 1.f, shift_ = 0.f;
};

}  // namespace

// Switching this on or off applies to forward calls that start afterwards.
void UsePortableKernels(bool on) { portable = on; }

void RegisterPpocrLayers() {
    // call_once registers each name exactly once, even when several threads call this at the same
    // time.
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("QinglanDepthwise", DepthwiseLayer::Create);
        cv::dnn::LayerFactory::registerLayer("QinglanHardSwish", HardSwishLayer::Create);
    });
}

}  // namespace ql::localsvc
