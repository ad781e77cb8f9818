// SPDX-License-Identifier: GPL-3.0-or-later
// The local player in play: held keys become input bits, walking moves it on
// the client's map (the real World), the camera rides in its head, the
// periodic sends report it, and the step's sounds reach the sound system
// (OpenAL Soft's null device).
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cstdlib>
#include <vector>

#include "client/app.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/network.h"
#include "client/players.h"
#include "protocol/protocol.h"
#include "sim/camera.h"
#include "sim/worldquery.h"
#include "sound/sound.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// Player ids index app_players().slot directly, so the two constants must differ for the kill and
// sound tests to tell the players apart.
constexpr uint8_t LOCAL = 2;
constexpr uint8_t OTHER = 6;
// The tests count time in frames: 60 calls of frame() are one second on the fixture's clock,
// whatever the real time taken.
constexpr float DT = 1.0F / 60.0F;

class PlayLocal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        map_init(app.world);
        chunk_setup(app.chunks);
    }
    void SetUp() override {
        map_load(app.world, nullptr, 0); // the flat floor: game height 0 (the water layer)
        // Dry ground to walk on: one layer at height 1 along the walk.
        for(int x = 95; x <= 330; x++)
            for(int z = 195; z <= 206; z++)
                map_set_block(app.world, x, 1, z, 0x406080);
        app.network = Network{};
        app.network.connected = true; // no peer: sends are only counted
        app.game = GameState{};
        app.camera = Camera{};
        app.players.slot.fill(Player{});
        players_reset(app.players);
        app.players.local_player_id = LOCAL;
        keys.fill(0);
        // Team 0 spawns looking along +x; wire z 56 is game height 7.
        protocol_dispatch(packet_handlers, PacketCreatePlayer::id,
                          protocol_payload(PacketCreatePlayer{LOCAL, 0, 0, 100.5F, 200.5F, 56, "Me"}), app);
    }

    // One frame of 1/60 s: the first-person update, the fixed step, the sends.
    int frame() {
        const MapWorld world = worldquery_of(app.world);
        const LocalControls c = players_local_controls(keys, app.camera, chat_open, false, false, false);
        if(app.camera.mode == CAMERAMODE_FPS) // as the client's camera update does
            players_first_person(app.players, app.camera, world, c, now, DT);
        players_fixed_step(app.players, world, app.camera, app.sound, now);
        const int before = app.network.stats[0].sent;
        network_periodic_sends(app, players_local_sample(app.players), now);
        now += DT;
        return app.network.stats[0].sent - before;
    }
    Player& local() { return app.players.slot[LOCAL]; }

    std::array<int32_t, ACTION_COUNT> keys{};
    bool chat_open = false;
    float now = 10.0F;
};

TEST_F(PlayLocal, HeldKeysBecomeInputBits) {
    // One second is enough to fall from the spawn at height 7; the walking test checks the resting
    // height after as many frames.
    for(int i = 0; i < 60; i++)
        frame(); // land on the floor
    struct Case {
        KeyAction action;
        uint8_t bit;
    } cases[] = {{ACTION_MOVE_FORWARD, INPUT_FORWARD}, {ACTION_MOVE_BACKWARD, INPUT_BACKWARD},
                 {ACTION_MOVE_LEFT, INPUT_LEFT},       {ACTION_MOVE_RIGHT, INPUT_RIGHT},
                 {ACTION_SNEAK, INPUT_SNEAK},          {ACTION_SPRINT, INPUT_SPRINT},
                 {ACTION_CROUCH, INPUT_CROUCH}};
    for(const Case& c : cases) {
        // Without this the earlier keys would stay held and their bits would add up, failing the
        // exact comparison below.
        keys.fill(0);
        keys[c.action] = 1;
        frame();
        EXPECT_EQ(local().input_keys & ~INPUT_JUMP, c.bit) << c.action;
    }
    // Crouch was the last case. One frame without keys has to clear it, and this time the jump bit
    // is not masked out, so it must be 0 too.
    keys.fill(0);
    frame(); // stands up again
    EXPECT_EQ(local().input_keys, 0);
    keys[ACTION_MOVE_FORWARD] = 1;
    // The forward key stays held on purpose: only the open chat may be what empties the bits.
    chat_open = true;
    frame();
    EXPECT_EQ(local().input_keys, 0) << "typing in the chat moves nobody";
}

TEST_F(PlayLocal, WalkingMovesTheLocalPlayerAndIsReportedAtMostOncePerSecond) {
    ASSERT_TRUE(app.network.joined);
    ASSERT_EQ(app.camera.mode, CAMERAMODE_FPS);
    const int first = frame();
    EXPECT_GE(first, 13 + 13) << "the first frame reports position and orientation";
    for(int i = 0; i < 59; i++)
        frame();
    const Vec3 start = local().pos;
    EXPECT_NEAR(start.y, 3.25F, 0.01F) << "standing on the ground: feet 2.25 below, at wire z 62";
    EXPECT_FALSE(local().wade);
    EXPECT_NEAR(app.camera.pos[1], local().eye.y + 1.1F, 1e-4F) << "the eye in the head";

    keys[ACTION_MOVE_FORWARD] = 1;
    std::vector<int> sent;
    for(int i = 0; i < 132; i++)
        sent.push_back(frame());
    EXPECT_GT(local().pos.x - start.x, 5.0F) << "two seconds of walking east";
    EXPECT_NEAR(local().pos.z, start.z, 0.01F);
    EXPECT_EQ(sent[0], 3) << "the new key bits (the last position went out a second ago)";
    std::vector<size_t> positions;
    for(size_t i = 0; i < sent.size(); i++)
        if(sent[i] >= 13)
            positions.push_back(i);
    EXPECT_GE(positions.size(), 2u) << "positions go out while moving";
    for(size_t i = 1; i < positions.size(); i++)
        EXPECT_GT(positions[i] - positions[i - 1], 60u) << "at most one a second";

    keys.fill(0);
    for(int i = 0; i < 120; i++)
        frame(); // slides to a stop
    int late = 0;
    for(int i = 0; i < 150; i++)
        late += frame();
    EXPECT_EQ(late, 0) << "standing still sends nothing";
}

TEST_F(PlayLocal, DeadOrSpectatingSendsNothing) {
    frame();
    keys[ACTION_MOVE_FORWARD] = 1;
    protocol_dispatch(packet_handlers, PacketKillAction::id, protocol_payload(PacketKillAction{LOCAL, OTHER, 0, 5}),
                      app);
    EXPECT_EQ(app.camera.mode, CAMERAMODE_DEATH);
    int sent = 0;
    for(int i = 0; i < 90; i++)
        sent += frame();
    EXPECT_EQ(sent, 0) << "a dead player reports nothing";
    EXPECT_FALSE(local().alive) << "and stays dead until the server spawns it";
    protocol_dispatch(packet_handlers, PacketCreatePlayer::id,
                      protocol_payload(PacketCreatePlayer{LOCAL, 0, -1, 100.5F, 200.5F, 56, "Me"}), app);
    EXPECT_EQ(app.camera.mode, CAMERAMODE_SPECTATOR);
    for(int i = 0; i < 90; i++)
        sent += frame();
    EXPECT_EQ(sent, 0) << "a spectator reports nothing";
}

// Which asset a playing source plays, from its OpenAL buffer.
int sound_of(ALuint source) {
    ALint buffer = 0;
    alGetSourcei(source, AL_BUFFER, &buffer);
    for(size_t i = 0; i < SOUND_COUNT; i++)
        if(app.sound.sounds[i].buffer == static_cast<uint32_t>(buffer))
            return static_cast<int>(i);
    return -1;
}

struct Heard {
    int sound;
    bool local;
    int32_t player;
};

std::vector<Heard> heard() {
    std::vector<Heard> out;
    std::lock_guard lock(app.sound.sources.mutex);
    for(const SoundSource& s : app.sound.sources.items)
        out.push_back({sound_of(s.source), s.local != 0, s.player_id});
    return out;
}

// The range includes both ends, since a step may play any of four footstep sounds; for a single
// sound pass it twice. One entry must meet all the conditions together.
bool contains(const std::vector<Heard>& all, SoundId first, SoundId last, bool local, int32_t player) {
    for(const Heard& h : all)
        if(h.sound >= static_cast<int>(first) && h.sound <= static_cast<int>(last) && h.local == local &&
           h.player == player)
            return true;
    return false;
}

TEST_F(PlayLocal, StepSoundsPlayWithoutPositionInFirstPersonElseAtThePlayer) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    sound_open(app.sound, 10);
    if(!sound_enabled(app.sound))
        GTEST_SKIP() << "no OpenAL device";
    const std::vector<int16_t> tone(22050, 1000); // a second: still playing when looked at
    for(size_t i = 0; i < SOUND_COUNT; i++)
        ASSERT_TRUE(sound_load_mono(app.sound, app.sound.sounds[i], tone, 22050, 32));

    protocol_dispatch(packet_handlers, PacketCreatePlayer::id,
                      protocol_payload(PacketCreatePlayer{OTHER, 0, 0, 200.5F, 203.5F, 56, "You"}), app);
    for(int i = 0; i < 60; i++)
        frame(); // both land
    protocol_dispatch(packet_handlers, PacketInputData::id, protocol_payload(PacketInputData{OTHER, INPUT_FORWARD}),
                      app);
    keys[ACTION_MOVE_FORWARD] = 1;
    const float other_x = app.players.slot[OTHER].pos.x;
    for(int i = 0; i < 60; i++)
        frame();
    EXPECT_GT(app.players.slot[OTHER].pos.x - other_x, 2.0F) << "a remote player walks on its last input bits";
    std::vector<Heard> all = heard();
    EXPECT_TRUE(contains(all, SoundId::FOOTSTEP1, SoundId::FOOTSTEP4, true, LOCAL)) << "own steps, no position";
    EXPECT_TRUE(contains(all, SoundId::FOOTSTEP1, SoundId::FOOTSTEP4, false, OTHER)) << "the other's, at it";

    keys[ACTION_JUMP] = 1;
    frame();
    EXPECT_TRUE(contains(heard(), SoundId::JUMP, SoundId::JUMP, true, LOCAL));
    sound_close(app.sound);
}

} // namespace
