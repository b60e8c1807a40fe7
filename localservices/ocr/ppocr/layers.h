// Two layers of the PP-OCR graphs that OpenCV 4.6 runs slowly, written for the local services and
// registered with OpenCV's layer factory under the names scripts/rewrite_models.py gives them:
//   QinglanDepthwise  a depthwise 5 x 5 convolution (pads 2, strides 1 or 2) with bias; inputs x, weights
//                     [C, 1, 5, 5], bias [C]. OpenCV takes a scalar loop for any depthwise kernel but 3 x 3.
//   QinglanHardSwish  y = x * clamp(x + 3, 0, 6) / 6 * scale + shift (attributes scale, shift): one pass
//                     where OpenCV makes five.
#pragma once

namespace ql::localsvc {

// Registers both layers once; before any graph that holds them is read.
void RegisterPpocrLayers();

// The layers take 8-lane kernels where the CPU has AVX2 and FMA, 4-lane ones elsewhere; true makes them
// take the 4-lane ones everywhere (for tests of that path on any machine).
void UsePortableKernels(bool on);

}  // namespace ql::localsvc
