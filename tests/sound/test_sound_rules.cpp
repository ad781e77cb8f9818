// SPDX-License-Identifier: GPL-3.0-or-later
// Play rules on a real OpenAL Soft device (wave backend): what each play
// operation sets on its source, the listener from the camera, sources that
// follow players, released sources, volume, and running without a device.
#include "sound_fixture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>

using namespace sound_test;

namespace {

// Snapshot of what OpenAL holds for one source, in OpenAL's scaled units rather than game blocks.
struct SourceState {
    float ref_distance, max_distance;
    std::array<float, 3> position, velocity;
    int relative, looping, buffer;
    float pitch, gain;
};

// Asks OpenAL itself instead of the sound system's own records, so it needs a current context and
// a source that still exists. The struct starts zeroed because a failed query leaves its target
// untouched.
SourceState source_state(uint32_t source) {
    SourceState s{};
    alGetSourcef(source, AL_REFERENCE_DISTANCE, &s.ref_distance);
    alGetSourcef(source, AL_MAX_DISTANCE, &s.max_distance);
    alGetSourcefv(source, AL_POSITION, s.position.data());
    alGetSourcefv(source, AL_VELOCITY, s.velocity.data());
    alGetSourcei(source, AL_SOURCE_RELATIVE, &s.relative);
    alGetSourcei(source, AL_LOOPING, &s.looping);
    alGetSourcei(source, AL_BUFFER, &s.buffer);
    alGetSourcef(source, AL_PITCH, &s.pitch);
    alGetSourcef(source, AL_GAIN, &s.gain);
    return s;
}

// Returns a copy taken under the mutex, so a test can keep the list from before an update and
// compare it with the state after. Handles in an old copy may since have been deleted.
std::vector<SoundSource> sources_of(SoundSystem& sys) {
    std::lock_guard lock(sys.sources.mutex);
    return sys.sources.items;
}

// The tolerance absorbs float rounding from the 0.6 scale, as in 1 * 0.6F.
void expect_vec(const std::array<float, 3>& got, float x, float y, float z) {
    EXPECT_NEAR(got[0], x, 1e-4);
    EXPECT_NEAR(got[1], y, 1e-4);
    EXPECT_NEAR(got[2], z, 1e-4);
}

// An open device with one 2 s test sound loaded (long enough to outlast a test).
struct Device {
    SoundSystem sys;
    Sound sound;
    // The wave backend has to be set up before sound_open, because OpenAL Soft takes its
    // configuration from the environment. The checks are EXPECT because a constructor cannot use
    // the returning ASSERT macros; a test therefore carries on after a failed open.
    Device(float max_distance = 32) {
        use_wave_backend();
        sound_open(sys, 10);
        EXPECT_TRUE(sound_enabled(sys));
        EXPECT_TRUE(sound_load_mono(sys, sound, tone(220, 2.0F), 22050, max_distance));
    }
};

constexpr SoundListener LISTENER = {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}};

} // namespace

// Local plays are expected relative to the listener, at the origin, with reference distance 0 and
// maximum 2048. Positional ones are absolute and scaled by 0.6: block position {10, 20, -30}
// becomes {6, 12, -18}, and the maximum of 53 becomes 31.8.
TEST(SoundRules, EachPlayOperationSetsItsSource) {
    // A maximum of 53 instead of the default 32 exposes a play operation that ignores the sound's
    // own distance.
    Device d(53);
    const float at[3] = {10, 20, -30};
    struct Case {
        const char* name;
        // Captureless lambdas convert to this one pointer type, which lets operations with
        // different parameters share a table. The local play simply ignores the position.
        void (*play)(SoundSystem&, const Sound&, const float*);
        bool local;
        int32_t player;
        float ref, max;
        std::array<float, 3> position;
    };
    const Case cases[] = {
        {"sound_play_local",
         [](SoundSystem& s, const Sound& snd, const float*) { sound_play_local(s, snd); },
         true,
         -1,
         0.0F,
         2048.0F,
         {0, 0, 0}},
        {"sound_play_at, local",
         [](SoundSystem& s, const Sound& snd, const float* p) { sound_play_at(s, true, snd, 7, p); },
         true,
         7,
         0.0F,
         2048.0F,
         {0, 0, 0}},
        {"sound_play_at, positional",
         [](SoundSystem& s, const Sound& snd, const float* p) { sound_play_at(s, false, snd, -1, p); },
         false,
         -1,
         0.1F * 0.6F,
         53 * 0.6F,
         {6, 12, -18}},
        {"sound_play_player",
         [](SoundSystem& s, const Sound& snd, const float* p) { sound_play_player(s, snd, 9, p); },
         false,
         9,
         0.1F * 0.6F,
         53 * 0.6F,
         {6, 12, -18}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sources of earlier cases are still playing and stay listed, so the check is for growth
        // by one, with the new source expected at the back.
        size_t before = sources_of(d.sys).size();
        c.play(d.sys, d.sound, at);
        std::vector<SoundSource> list = sources_of(d.sys);
        ASSERT_EQ(list.size(), before + 1);
        const SoundSource& added = list.back();
        EXPECT_EQ(added.local, c.local ? 1 : 0);
        EXPECT_EQ(added.player_id, c.player);
        SourceState s = source_state(added.source);
        EXPECT_EQ(s.relative, c.local ? AL_TRUE : AL_FALSE);
        EXPECT_NEAR(s.ref_distance, c.ref, 1e-6);
        EXPECT_NEAR(s.max_distance, c.max, 1e-4);
        expect_vec(s.position, c.position[0], c.position[1], c.position[2]);
        expect_vec(s.velocity, 0, 0, 0);
        EXPECT_EQ(s.looping, AL_FALSE);
        EXPECT_EQ(static_cast<uint32_t>(s.buffer), d.sound.buffer);
        EXPECT_FLOAT_EQ(s.pitch, 1.0F);
        EXPECT_FLOAT_EQ(s.gain, 1.0F);
        // The 2 s tone is far from finished here, so a source in another state was never started.
        ALint state = 0;
        alGetSourcei(added.source, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);
    }
}

// Position and velocity are scaled by 0.6, so {100, 50, -20} becomes {60, 30, -12}. The look
// direction is a unit vector and passes through unscaled.
TEST(SoundRules, ListenerFollowsTheCameraScaled) {
    Device d;
    const SoundListener camera = {{100, 50, -20}, {1, -2, 3}, {0.6F, 0.0F, 0.8F}};
    sound_update(d.sys, camera, {});
    std::array<float, 3> pos, vel;
    // AL_ORIENTATION fills six floats: the forward vector first, then the up vector.
    std::array<float, 6> orientation;
    alGetListenerfv(AL_POSITION, pos.data());
    alGetListenerfv(AL_VELOCITY, vel.data());
    alGetListenerfv(AL_ORIENTATION, orientation.data());
    expect_vec(pos, 60, 30, -12);
    expect_vec(vel, 0.6F, -1.2F, 1.8F);
    expect_vec({orientation[0], orientation[1], orientation[2]}, 0.6F, 0, 0.8F);
    expect_vec({orientation[3], orientation[4], orientation[5]}, 0, 1, 0);
}

// A source that follows a player moves with it while the player is connected
// and is cut at the first update after the player left (or when the id names
// no slot). Local sources that name a player are not moved.
TEST(SoundRules, SourcesFollowTheirPlayerUntilItLeaves) {
    Device d;
    // Four slots give valid player ids 0 to 3; 200 is out of range and -1 means no player.
    std::vector<SoundPlayerPose> players(4);
    const float start[3] = {1, 1, 1};
    sound_play_player(d.sys, d.sound, 2, start);
    sound_play_at(d.sys, true, d.sound, 3, start);
    sound_play_at(d.sys, false, d.sound, -1, start);
    sound_play_player(d.sys, d.sound, 200, start); // beyond the slots given
    std::vector<SoundSource> list = sources_of(d.sys);
    ASSERT_EQ(list.size(), 4u);
    // The handles are picked by play order, so reordering the plays above means changing these
    // indices too.
    uint32_t follower = list[0].source, local = list[1].source, fixed = list[2].source;

    // Both players move away from the start point. Player 2's source must go to {6, 12, 18}, while
    // player 3's local source must stay at the origin and the unattached one at 1 * 0.6 on each
    // axis.
    players[2] = {true, {10, 20, 30}, {0.5F, 0, -0.5F}};
    players[3] = {true, {-5, -5, -5}, {1, 1, 1}};
    sound_update(d.sys, LISTENER, players);
    EXPECT_EQ(sources_of(d.sys).size(), 3u) << "the source of an unknown player id is released";
    SourceState s = source_state(follower);
    expect_vec(s.position, 6, 12, 18);
    expect_vec(s.velocity, 0.3F, 0, -0.3F);
    expect_vec(source_state(local).position, 0, 0, 0);
    expect_vec(source_state(fixed).position, 0.6F, 0.6F, 0.6F);

    // Disconnecting has to remove the list entry and also delete the OpenAL source, which
    // alIsSource shows.
    players[2].connected = false;
    sound_update(d.sys, LISTENER, players);
    list = sources_of(d.sys);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(alIsSource(follower));
    for(const SoundSource& src : list)
        EXPECT_NE(src.source, follower);

    // Being local spares a source from being moved, not from being cut: it still goes when the
    // player it names leaves. Only the source with player -1 survives, as it depends on no slot.
    players[3].connected = false;
    sound_update(d.sys, LISTENER, players);
    list = sources_of(d.sys);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].source, fixed);
}

TEST(SoundRules, FinishedSourcesAreReleased) {
    Device d;
    Sound blip;
    ASSERT_TRUE(sound_load_mono(d.sys, blip, tone(880, 0.02F), 22050, 32));
    const float here[3] = {0, 0, 0};
    // Alternates local and positional plays, so release is checked for both kinds.
    for(int i = 0; i < 5; i++)
        sound_play_at(d.sys, i % 2 == 0, blip, -1, here);
    // Copied before any sound_update runs, so all five are still listed even if a blip has already
    // ended. The handles are needed later to prove that the OpenAL sources were deleted and not
    // merely dropped from the list.
    std::vector<SoundSource> list = sources_of(d.sys);
    ASSERT_EQ(list.size(), 5u);
    ASSERT_TRUE(wait_until_released(d.sys, LISTENER));
    for(const SoundSource& s : list)
        EXPECT_FALSE(alIsSource(s.source));
}

TEST(SoundRules, VolumeSetsTheListenerGain) {
    Device d;
    struct Case {
        int volume;
        float gain;
    };
    // Gain is volume / 10 with the volume clamped to 0..10: 3 gives 0.3, -4 gives 0 and 25 gives
    // 1.
    const Case cases[] = {{0, 0.0F}, {3, 0.3F}, {10, 1.0F}, {-4, 0.0F}, {25, 1.0F}};
    for(const Case& c : cases) {
        sound_set_volume(d.sys, c.volume);
        // Starts at -1, a value no case expects, so a query that writes nothing cannot pass as
        // gain 0.
        float gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_NEAR(gain, c.gain, 1e-6) << "volume " << c.volume;
    }
}

TEST(SoundRules, SilentSoundsStartNothing) {
    Device d;
    Sound failed; // buffer 0, as left by a file that did not load
    const float here[3] = {0, 0, 0};
    sound_play_local(d.sys, failed);
    sound_play_at(d.sys, false, failed, -1, here);
    sound_play_player(d.sys, failed, 1, here);
    EXPECT_TRUE(sources_of(d.sys).empty());
}

// With no device: one WARN line, no asset file is opened (none exists here,
// yet no ERROR appears), and every call is a harmless no-op.
TEST(SoundRules, WithoutADeviceOneLineAndEverythingStillCallable) {
    // Still needed here: the setup runs once per process and must precede the first device,
    // whichever test runs first.
    use_wave_backend();
    SoundSystem sys;
    testing::internal::CaptureStderr();
    sound_init(sys, 10, "no such sound device");
    Sound sound;
    // Without a device the load must stop before touching the file; otherwise the missing file
    // would log the error checked for below.
    sound_load(sys, sound, "wav/footstep1.wav", 32);
    EXPECT_FALSE(sound_load_mono(sys, sound, tone(440, 0.1F), 22050, 32));
    const float here[3] = {1, 2, 3};
    sound_play_local(sys, sound_get(sys, SoundId::HORN));
    sound_play_at(sys, false, sound, 1, here);
    sound_play_player(sys, sound, 1, here);
    sound_set_volume(sys, 5);
    std::vector<SoundPlayerPose> players(8);
    sound_update(sys, LISTENER, players);
    // The capture ends only after the last call, so a line logged by any of the operations above
    // would be caught.
    std::string console = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(sound_enabled(sys));
    EXPECT_TRUE(sources_of(sys).empty());
    size_t at = console.find("Could not open sound device!");
    ASSERT_NE(at, std::string::npos) << console;
    // Searching again from just past the first match shows that the line was logged once.
    EXPECT_EQ(console.find("Could not open sound device!", at + 1), std::string::npos) << console;
    EXPECT_NE(console.find("WARN"), std::string::npos) << console;
    EXPECT_EQ(console.find("Could not load sound"), std::string::npos) << console;
    EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
}

// With a device but no asset files at all: an ERROR per file, sound stays
// enabled and the game goes on.
TEST(SoundRules, MissingAssetsLogAnErrorEachAndStaySilent) {
    // Asset paths are relative to the working folder, so a file left there under an asset's name
    // would make this test fail.
    use_wave_backend();
    SoundSystem sys;
    testing::internal::CaptureStderr();
    sound_init(sys, 10);
    std::string console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sound_enabled(sys));
    for(const SoundAsset& a : sound_assets())
        EXPECT_NE(console.find(std::string("Could not load sound ") + a.file), std::string::npos) << a.file;
    // Buffer 0 is the mark of a sound that did not load, and playing such a sound adds no source.
    for(size_t i = 0; i < SOUND_COUNT; i++)
        EXPECT_EQ(sys.sounds[i].buffer, 0u);
    sound_play_local(sys, sound_get(sys, SoundId::INTRO));
    EXPECT_TRUE(sources_of(sys).empty());
}

// Closing deletes the playing sources and the device; afterwards every call
// is a no-op, as without a device.
TEST(SoundRules, CloseReleasesEverythingAndLeavesSoundOff) {
    Device d;
    const float here[3] = {0, 0, 0};
    sound_play_local(d.sys, d.sound);
    sound_play_at(d.sys, false, d.sound, -1, here);
    // Both 2 s sources are still playing, so the close has to deal with active sources.
    std::vector<SoundSource> list = sources_of(d.sys);
    ASSERT_EQ(list.size(), 2u);
    sound_close(d.sys);
    EXPECT_FALSE(sound_enabled(d.sys));
    EXPECT_TRUE(sources_of(d.sys).empty());
    // With no current context, OpenAL queries have nothing to work on, so the checks that follow
    // use only the sound system's own state.
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    sound_play_local(d.sys, d.sound);
    sound_update(d.sys, LISTENER, {});
    sound_set_volume(d.sys, 3);
    // When d goes out of scope, its system is destroyed after having been closed already, so that
    // order must keep working.
    EXPECT_TRUE(sources_of(d.sys).empty());
}
