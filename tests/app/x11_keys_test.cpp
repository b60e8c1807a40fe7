// F7's system-wide state on a real X server: a tap shorter than the poll is still seen, once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/x11_keys.h"

namespace ql {
namespace {

TEST(F7State, ATapIsRememberedUntilTheNextQuery) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    EXPECT_EQ(AsyncF7State(), 0);  // the watcher listens from here on
    ASSERT_EQ(std::system("xdotool key F7"), 0);
    // The key is up again at once; the press arrives as a raw event some time after the tool returns.
    int32_t seen = 0;
    for (int i = 0; i < 200 && seen == 0; ++i) {
        seen = AsyncF7State();
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(seen, 0);
    EXPECT_EQ(seen & 0x8000, 0);  // not down any more: only the remembered press
    EXPECT_EQ(AsyncF7State(), 0);  // taken by the query that saw it
    // Another key does not count.
    ASSERT_EQ(std::system("xdotool key F6"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(AsyncF7State(), 0);
}

}  // namespace
}  // namespace ql
