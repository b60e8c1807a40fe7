/*
 * Points OpenRenderCaches at the caches of the latest OpeningCaches made, and at nothing once it
 * is destroyed.
 */
#include "capture/render_caches.h"

namespace ql {
namespace {
RenderCaches* g_open = nullptr;
}  // namespace

OpeningCaches::OpeningCaches() { g_open = &caches_; }

OpeningCaches::~OpeningCaches() {
    // Only clears the pointer when it is still this object's, so destroying an older opening
    // leaves a newer one's caches in place.
    if (g_open == &caches_) g_open = nullptr;
}

RenderCaches* OpenRenderCaches() { return g_open; }

}  // namespace ql
