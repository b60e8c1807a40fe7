// RandomInRange, and the generator behind it, exposed so that its exact sequence can be checked.
#pragma once

#include <cstdint>

namespace ql {

// Random integer in [min, max] from the 15-bit generator, reseeded from the tick count before each draw.
int RandomInRange(int min, int max);

// The ids a picture goes to the image host under (its name there, and the saved result's): a chosen
// picture's upload id, and a capture's id, which also names its file under imgtemp. Drawn here only, from
// the kernel's random source (not RandomInRange, which the clock seeds).
inline constexpr int32_t kUploadIdMin = 19999;
inline constexpr int32_t kUploadIdMax = 999999;
inline constexpr int32_t kCaptureIdMin = 50000;
inline constexpr int32_t kCaptureIdMax = 1000000;
// Where the clock-seeded generator put them: kUploadIdMin..kUploadIdMin + 32767 (19999..52766) and
// kCaptureIdMin..kCaptureIdMin + 32767 (50000..82767).
int32_t NewUploadId();
int32_t NewCaptureId();

// Milliseconds since an arbitrary fixed point (the system's start on Linux), wrapping at 2^32.
uint32_t TickCount();

// One step of the C library's 15-bit linear congruential generator: advances state, returns 0..32767.
inline int NextRandom(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

// RandomInRange's bound rules applied to a draw r: negative bounds count as 0, swapped bounds are
// ordered; equal bounds never reach this.
int ScaleIntoRange(int r, int min, int max);

// The seed of the next draw from a tick count: tick + the process-wide offset, which then grows by
// 100 + ((tick + offset) mod 256).
uint32_t NextSeed(uint32_t tick);

}  // namespace ql
