/*
 * Keeps one process-wide MainControls pointer, null until SetMainControls stores one; Controls
 * reads it, and nothing here deletes it.
 */
#include "services/main_controls.h"

#include <atomic>

namespace ql {

namespace {
std::atomic<MainControls*> g_controls{nullptr};
}

// Release pairs with Controls' acquire load, so a thread that sees the pointer also sees the
// object's earlier setup.
void SetMainControls(MainControls* controls) { g_controls.store(controls, std::memory_order_release); }

MainControls* Controls() { return g_controls.load(std::memory_order_acquire); }

}  // namespace ql
