// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse look: cursor motion turned into view angles with the sensitivity, the
// inverted vertical axis and the aiming rate, and a released cursor that only
// records where it is.
#include <gtest/gtest.h>

#include "client/camerainput.h"
#include "sim/camera.h"

TEST(MouseLook, MotionTurnsTheViewWithinItsLimits) {
    struct Case {
        const char* what;
        float rx, ry;
        double dx, dy;
        bool inverty, aiming;
        float expect_rx, expect_ry;
    } cases[] = {
        {"plain turn", 1.5F, 3.0F, 100, 50, false, false, 1.6F, 2.8F},
        {"inverted y turns the other way", 1.5F, 3.0F, 0, 50, true, false, 1.4F, 3.0F},
        {"aiming halves the rate", 1.5F, 3.0F, 100, 0, false, true, 1.5F, 2.9F},
        {"pitch stops looking straight down", 3.0F, 1.0F, 0, 100000, false, false, 3.14F, 1.0F},
        {"pitch stops looking straight up", 0.1F, 1.0F, 0, -100000, false, false, 0.005F, 1.0F},
        {"heading wraps below zero", 1.5F, 0.05F, 50, 0, false, false, 1.5F, 0.05F - 0.1F + 6.283F},
        {"heading wraps past a full turn", 1.5F, 6.25F, -50, 0, false, false, 1.5F, 6.25F + 0.1F - 6.283F},
    };
    for(const Case& c : cases) {
        Camera cam;
        cam.rx = c.rx;
        cam.ry = c.ry;
        MouseLook mouse;
        // Sensitivity 5: 0.002 radians per pixel.
        camerainput_look(mouse, cam, 400, 300, true, c.aiming, 5.0F, c.inverty);
        camerainput_look(mouse, cam, 400 + c.dx, 300 + c.dy, true, c.aiming, 5.0F, c.inverty);
        EXPECT_NEAR(cam.rx, c.expect_rx, 1e-4F) << c.what;
        EXPECT_NEAR(cam.ry, c.expect_ry, 1e-4F) << c.what;
    }
}

TEST(MouseLook, ReleasedCursorOnlyRecordsPosition) {
    Camera cam;
    MouseLook mouse;
    camerainput_look(mouse, cam, 100, 100, true, false, 5.0F, false);
    camerainput_look(mouse, cam, 600, 500, false, false, 5.0F, false); // released: recorded, no turn
    EXPECT_FLOAT_EQ(cam.rx, 1.79F);
    EXPECT_FLOAT_EQ(cam.ry, 2.04F);
    camerainput_look(mouse, cam, 610, 500, true, false, 5.0F, false); // only the 10 pixels since
    EXPECT_NEAR(cam.ry, 2.04F - 0.02F, 1e-5F);
    // Twice the sensitivity turns twice as far.
    camerainput_look(mouse, cam, 620, 500, true, false, 10.0F, false);
    EXPECT_NEAR(cam.ry, 2.04F - 0.06F, 1e-5F);
}
