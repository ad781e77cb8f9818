// SPDX-License-Identifier: GPL-3.0-or-later
// The local player's periodic sends: which packets go out for a sequence of
// states and times, seen through the bytes-sent statistic (id + payload).
#include <gtest/gtest.h>

#include "client/app.h"
#include "client/network.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// Total packet lengths (payload + id) of each periodic packet.
constexpr int INPUT = 3, WEAPON = 3, TOOL = 3, POSITION = 13, ORIENTATION = 13;

// Steps of one table run in order against the same Network, so the expected bytes of a step depend
// on what the earlier ones sent and when.
struct Step {
    const char* what;
    float now;
    NetLocalSample local;
    int bytes; // sent by this step
};

NetLocalSample sample(uint8_t keys, uint8_t buttons, uint8_t tool, float x, float ox, float oz) {
    NetLocalSample s;
    s.id = 7;
    s.team = 0;
    s.alive = true;
    s.keys = keys;
    s.buttons = buttons;
    s.tool = tool;
    // Only x varies between samples; with y and z fixed, the distance moved is the difference in
    // x.
    s.pos[0] = x;
    s.pos[1] = 30;
    s.pos[2] = 100;
    s.orientation[0] = ox;
    s.orientation[2] = oz;
    return s;
}

class PeriodicSends : public ::testing::Test {
  protected:
    void SetUp() override {
        app.network = Network{};
        // No peer: network_send only counts, which is what these cases read.
        app.network.connected = true;
        app.network.joined = true;
    }
    void run(const std::vector<Step>& steps) {
        for(const Step& s : steps) {
            SCOPED_TRACE(s.what);
            int before = app.network.stats[0].sent;
            network_periodic_sends(app, s.local, s.now);
            EXPECT_EQ(app.network.stats[0].sent - before, s.bytes);
        }
    }
};

TEST_F(PeriodicSends, SendsOnlyChangesAndRespectsIntervals) {
    // Keys and buttons start at 0 like the memory, so the first step sends 3 + 13 + 13 = 29 bytes
    // and no INPUT or WEAPON. The position goes out at 2.0, is held back at 2.9 after 0.9 s, and
    // goes at 3.1 after 1.1 s.
    run({
        {"first state: tool, position and orientation differ from the zero memory", 2.0f, sample(0, 0, 2, 100, 1, 0),
         TOOL + POSITION + ORIENTATION},
        {"nothing changed", 2.5f, sample(0, 0, 2, 100, 1, 0), 0},
        {"keys change", 2.6f, sample(1, 0, 2, 100, 1, 0), INPUT},
        {"buttons change", 2.7f, sample(1, 1, 2, 100, 1, 0), WEAPON},
        {"only bits above 1 change: still a new value", 2.71f, sample(1, 5, 2, 100, 1, 0), WEAPON},
        {"tool change", 2.8f, sample(1, 5, 0, 100, 1, 0), TOOL},
        {"moved, but within a second of the last position", 2.9f, sample(1, 5, 0, 105, 1, 0), 0},
        {"moved and a second passed", 3.1f, sample(1, 5, 0, 105, 1, 0), POSITION},
        {"a second later, moved only 0.05", 4.2f, sample(1, 5, 0, 105.05f, 1, 0), 0},
        {"turned 0.3 degree", 4.3f, sample(1, 5, 0, 105.05f, 0.9999863f, 0.0052360f), 0},
        {"turned 1 degree", 4.4f, sample(1, 5, 0, 105.05f, 0.9998477f, 0.0174524f), ORIENTATION},
        {"turned again within 1/120 s", 4.405f, sample(1, 5, 0, 105.05f, 1, 0), 0},
        {"and after 1/120 s", 4.42f, sample(1, 5, 0, 105.05f, 1, 0), ORIENTATION},
    });
}

TEST_F(PeriodicSends, NothingUnlessJoinedAliveAndPlaying) {
    NetLocalSample dead = sample(1, 1, 1, 50, 0, 1);
    dead.alive = false;
    NetLocalSample spectator = sample(1, 1, 1, 50, 0, 1);
    spectator.team = -1;
    run({{"dead", 5.0f, dead, 0}, {"spectator", 5.0f, spectator, 0}});
    app.network.joined = false;
    run({{"not joined", 5.0f, sample(1, 1, 1, 50, 0, 1), 0}});
    // Memory is untouched by skipped calls: the first joined call sends all.
    app.network.joined = true;
    run({{"joined", 5.0f, sample(1, 1, 1, 50, 0, 1), INPUT + WEAPON + TOOL + POSITION + ORIENTATION}});
}

TEST_F(PeriodicSends, NotConnectedSendsNothingButKeepsTheKeyMemory) {
    app.network.connected = false;
    run({{"offline", 5.0f, sample(3, 0, 0, 0, 0, 0), 0}});
    EXPECT_EQ(app.network.last_sent.keys, 3);
}

} // namespace
