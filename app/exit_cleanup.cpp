/*
 * Runs the exit cleanup at most once, directly or from the atexit handler that the first
 * RegisterExitCleanup installs: it clears the application state, then runs the latest stored
 * overlay-release function.
 */
#include "app/exit_cleanup.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "state/app_state.h"

namespace ql {

namespace {
struct CleanupState {
    std::mutex m;
    std::function<void()> releaseOverlay;
    bool registered = false;
};
// Never destroyed, so that it is still there when the atexit handler runs.
CleanupState& State() {
    static auto* s = new CleanupState;
    return *s;
}
std::atomic<bool> g_ran{false};

void RunExitCleanupAtExit() { ExitCleanup(); }
}  // namespace

void RegisterExitCleanup(std::function<void()> releaseOverlayObjects) {
    CleanupState& s = State();
    std::lock_guard<std::mutex> l(s.m);
    // An empty function keeps the earlier one.
    if (releaseOverlayObjects) s.releaseOverlay = std::move(releaseOverlayObjects);
    if (!s.registered) {
        s.registered = true;
        std::atexit(RunExitCleanupAtExit);
    }
}

void ExitCleanup() {
    if (g_ran.exchange(true)) return;
    App().Clear();
    std::function<void()> release;
    {
        CleanupState& s = State();
        std::lock_guard<std::mutex> l(s.m);
        // Moved out under the lock and called after the lock is released, so the mutex is never
        // held while it runs.
        release = std::move(s.releaseOverlay);
    }
    if (release) release();
}

}  // namespace ql
