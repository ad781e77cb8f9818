// SPDX-License-Identifier: GPL-3.0-or-later
// Frame timing: the fixed 1/60 s simulation steps and the variable sub-steps
// of at most 1/60 s that one frame runs, driven by the frame's dt in seconds.
#pragma once

#include <algorithm>
#include <cstdint>

struct App;

// Frames per second of the last frame (1 / dt truncated); the HUD shows it.
extern int32_t fps;

inline constexpr double FRAME_FIXED_STEP = 1.0 / 60.0; // seconds

// The entry point's three timing values; all zero when the loop starts.
struct FrameClock {
    double frame_start = 0.0;       // timer reading at the top of the current frame
    double fixed_accumulator = 0.0; // seconds not yet consumed by fixed steps
    double sub_accumulator = 0.0;   // seconds not yet consumed by sub-steps
    double step_time = 0.0;         // the last fixed step's time: 1/60 s more per step, whatever the frame rate
};

// Advances the simulation clocks by dt: runs fixed() once per whole 1/60 s in
// the fixed accumulator (step_time advanced before each), then sub(step) with step = min(dt, 1/60) while the
// sub-step accumulator holds at least one step. A frame with dt <= 0 (the
// single-precision timer did not move) runs no sub-step instead of looping
// forever on a zero step.
template <class Fixed, class Sub>
void frame_advance(FrameClock& clock, double dt, Fixed fixed, Sub sub) {
    clock.fixed_accumulator += dt;
    clock.sub_accumulator += dt;
    while(clock.fixed_accumulator >= FRAME_FIXED_STEP) {
        clock.fixed_accumulator -= FRAME_FIXED_STEP;
        clock.step_time += FRAME_FIXED_STEP;
        fixed();
    }
    double step = std::min(dt, FRAME_FIXED_STEP);
    if(step <= 0.0)
        return;
    while(clock.sub_accumulator >= step) {
        clock.sub_accumulator -= step;
        sub(step);
    }
}

// Seconds the frame-rate cap sleeps: for vsync > 1 the rest of 1 / vsync
// after `elapsed` seconds of the frame, else 0.
inline double frame_cap_sleep(int vsync, double elapsed) {
    if(vsync <= 1)
        return 0.0;
    double target = 1.0 / vsync;
    return target > elapsed ? target - elapsed : 0.0;
}

// One fixed 1/60 s step at `now` (the step's time): every player slot in id
// order, the grenades, then the local tool use (shots, blocks, grenades and
// their packets) with the inputs queued since the last step.
void frame_fixed_step(App& app, float now);

// One variable sub-step of `step` seconds at `now`: remote views smoothed,
// the camera (in first person the local player's update), the open air
// around the eye, collapse results
// into falling debris, then tracers, particles and debris move.
void frame_sub_step(App& app, double step, float now);
