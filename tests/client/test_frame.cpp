// SPDX-License-Identifier: GPL-3.0-or-later
// Frame timing: fixed 1/60 s steps, sub-steps of at most 1/60 s, the frame cap.
#include "client/frame.h"

#include <gtest/gtest.h>

#include <vector>

// Each case feeds one frame time to a fresh clock. A short frame still yields one short sub-step,
// 0.004 s here, and leaves nothing behind, while the fixed steps keep that time for later; a frame
// of 3.5 steps leaves half a step in both accumulators.
TEST(Frame, FixedStepsAndSubSteps) {
    constexpr double step = 1.0 / 60.0;
    struct Case {
        const char* what;
        double dt;
        int fixed;
        std::vector<double> subs;
        double fixed_left, sub_left;
    };
    const Case cases[] = {
        {"several steps long", 3.5 * step, 3, {step, step, step}, 0.5 * step, 0.5 * step},
        {"shorter than a step", 0.004, 0, {0.004}, 0.004, 0.0},
        {"exactly one step", step, 1, {step}, 0.0, 0.0},
        {"timer did not move", 0.0, 0, {}, 0.0, 0.0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameClock clock;
        int fixed = 0;
        std::vector<double> subs;
        frame_advance(
            clock, c.dt, [&] { fixed++; }, [&](double s) { subs.push_back(s); });
        EXPECT_EQ(fixed, c.fixed);
        // Asserted rather than expected, because the loop below indexes c.subs by the size of
        // subs.
        ASSERT_EQ(subs.size(), c.subs.size());
        for(size_t i = 0; i < subs.size(); i++)
            EXPECT_NEAR(subs[i], c.subs[i], 1e-12);
        EXPECT_NEAR(clock.fixed_accumulator, c.fixed_left, 1e-12);
        EXPECT_NEAR(clock.sub_accumulator, c.sub_left, 1e-12);
    }
}

TEST(Frame, RemainderCarriesIntoTheNextFrame) {
    FrameClock clock;
    int fixed = 0;
    auto none = [](double) {};
    frame_advance(
        clock, 0.6 / 60.0, [&] { fixed++; }, none);
    EXPECT_EQ(fixed, 0);
    frame_advance(
        clock, 0.6 / 60.0, [&] { fixed++; }, none);
    EXPECT_EQ(fixed, 1);
    // 0.6 + 0.6 = 1.2 steps: one has run and 0.2 of a step stays.
    EXPECT_NEAR(clock.fixed_accumulator, 0.2 / 60.0, 1e-12);
    // Physics over many uneven frames advances by whole steps of the total time.
    for(int i = 0; i < 1000; i++)
        frame_advance(
            clock, (i % 7 + 1) * 0.003, [&] { fixed++; }, none);
    // Starts with the 1.2 steps fed above, since fixed still counts the step they ran. The sum is
    // 12.011 s or 720.66 steps, far enough from a whole number that rounding cannot change the
    // expected 720.
    double total = 1.2 / 60.0;
    for(int i = 0; i < 1000; i++)
        total += (i % 7 + 1) * 0.003;
    EXPECT_EQ(fixed, static_cast<int>(total * 60.0));
}

TEST(Frame, CapSleepsOnlyAboveOne) {
    EXPECT_EQ(frame_cap_sleep(0, 0.001), 0.0);
    EXPECT_EQ(frame_cap_sleep(1, 0.001), 0.0);
    EXPECT_NEAR(frame_cap_sleep(144, 0.002), 1.0 / 144 - 0.002, 1e-12);
    // The frame already took longer than 1/144 s, so the wait is zero and not negative.
    EXPECT_EQ(frame_cap_sleep(144, 0.5), 0.0);
}
