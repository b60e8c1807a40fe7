// RandomInRange: the C library's generator, reseeded before every draw.
#include "state/random.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace ql {

namespace {
std::atomic<uint32_t> g_seedOffset{0};  // grows at every seeding, whatever the thread
thread_local uint32_t t_state = 1;      // like the C library's per-thread generator state
}  // namespace

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t NextSeed(uint32_t tick) {
    uint32_t offset = g_seedOffset.load(std::memory_order_relaxed);
    uint32_t grown;
    do {
        grown = offset + 100u + ((tick + offset) % 256u);
    } while (!g_seedOffset.compare_exchange_weak(offset, grown, std::memory_order_relaxed));
    return tick + offset;
}

int ScaleIntoRange(int r, int min, int max) {
    const int64_t lo = std::max(min, 0);
    const int64_t hi = std::max(max, 0);
    const int64_t a = std::min(lo, hi);
    const int64_t b = std::max(lo, hi);
    return static_cast<int>(a + static_cast<int64_t>(r) % (b - a + 1));
}

namespace {

// Uniform in [min, max] from the kernel's random source: two recognitions started in the same
// millisecond (two programs, or two threads) draw ids of their own, and nobody predicts them from the
// uptime.
int32_t UnpredictableInRange(int32_t min, int32_t max) {
    const uint32_t span = static_cast<uint32_t>(max - min) + 1;
    const uint32_t limit = UINT32_MAX - UINT32_MAX % span;  // no value is favoured
    for (;;) {
        uint32_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            // No random source (a very early boot): the clock's nanoseconds and the generator.
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            r = static_cast<uint32_t>(ts.tv_nsec) ^ (NextSeed(TickCount()) * 2654435761u);
        }
        if (r < limit) return min + static_cast<int32_t>(r % span);
    }
}

}  // namespace

// The ids lie where the 15-bit generator put them (its draws never exceed 32767): the same names as ever.
int32_t NewUploadId() { return UnpredictableInRange(kUploadIdMin, std::min(kUploadIdMax, kUploadIdMin + 32767)); }

int32_t NewCaptureId() { return UnpredictableInRange(kCaptureIdMin, std::min(kCaptureIdMax, kCaptureIdMin + 32767)); }

int RandomInRange(int min, int max) {
    const int lo = std::max(min, 0);
    const int hi = std::max(max, 0);
    if (lo == hi) return lo;
    t_state = NextSeed(TickCount());
    return ScaleIntoRange(NextRandom(t_state), lo, hi);
}

}  // namespace ql
