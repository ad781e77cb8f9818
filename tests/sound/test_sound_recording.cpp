// SPDX-License-Identifier: GPL-3.0-or-later
// Sound through a real OpenAL Soft device: the wave backend records the mix to
// a file, which is read back to show where and how loud a sound was heard.
#include "sound_fixture.h"

#include <optional>

using namespace sound_test;

namespace {

// A level well above any rounding noise: the 0.25 s test tone is heard.
constexpr double HEARD = 1e4;

// Listener at the origin looking along +x: its right hand points along +z.
constexpr SoundListener LISTENER_AT_ORIGIN = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};

struct Play {
    bool local;
    float position[3]; // game frame
    int volume;        // 0..10
    SoundListener listener = LISTENER_AT_ORIGIN;
};

// Opens a device, plays one 0.25 s tone as asked, waits until the source is
// released, closes the device and returns the recorded mix.
std::optional<WavData> record(const Play& play) {
    use_wave_backend();
    std::filesystem::remove(recording_path());
    {
        SoundSystem sys;
        sound_open(sys, play.volume);
        if(!sound_enabled(sys))
            return std::nullopt;
        Sound sound;
        if(!sound_load_mono(sys, sound, tone(440, 0.25F), 22050, 32))
            return std::nullopt;
        sound_update(sys, play.listener, {});
        sound_play_at(sys, play.local, sound, -1, play.position);
        if(!wait_until_released(sys, play.listener))
            return std::nullopt;
    } // closing the device completes the file
    std::string why;
    return wav_decode(read_file(recording_path()), why);
}

} // namespace

TEST(SoundRecording, WhereAndHowLoudASoundIsHeard) {
    enum class Heard { RightLouder, LeftLouder, Silent, Centred };
    struct Case {
        const char* name;
        Play play;
        Heard heard;
    };
    const Case cases[] = {
        {"to the listener's right", {false, {0, 0, 5}, 10}, Heard::RightLouder},
        {"to the listener's left", {false, {0, 0, -5}, 10}, Heard::LeftLouder},
        {"at its maximum distance", {false, {0, 0, 32}, 10}, Heard::Silent},
        {"beyond its maximum distance", {false, {0, 0, 40}, 10}, Heard::Silent},
        {"at volume 0", {false, {5, 0, 0}, 0}, Heard::Silent},
        // The listener stands far away and turned: a local sound ignores both.
        {"local", {true, {0, 0, 5}, 10, {{300, 40, 100}, {0, 0, 0}, {0, 0, 1}}}, Heard::Centred},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WavData> mix = record(c.play);
        ASSERT_TRUE(mix.has_value());
        ASSERT_EQ(mix->channels, 2);
        StereoLevel level = stereo_level(*mix);
        SCOPED_TRACE(testing::Message() << "left " << level.left << ", right " << level.right);
        switch(c.heard) {
        case Heard::RightLouder:
            EXPECT_GT(level.right, HEARD);
            EXPECT_GT(level.right, 1.5 * level.left);
            break;
        case Heard::LeftLouder:
            EXPECT_GT(level.left, HEARD);
            EXPECT_GT(level.left, 1.5 * level.right);
            break;
        case Heard::Silent:
            EXPECT_EQ(level.left, 0.0);
            EXPECT_EQ(level.right, 0.0);
            break;
        case Heard::Centred:
            EXPECT_GT(level.left, HEARD);
            EXPECT_NEAR(level.left / level.right, 1.0, 0.05);
            break;
        }
    }
}

// Linear distance, clamped: at 10 of 32 blocks the gain is
// 1 - (10 - 0.1) / (32 - 0.1) of the gain right at the listener.
TEST(SoundRecording, PositionalGainFallsLinearlyWithDistance) {
    std::optional<WavData> near = record({false, {0.1F, 0, 0}, 10});
    std::optional<WavData> far = record({false, {10, 0, 0}, 10});
    ASSERT_TRUE(near && far);
    double expected = 1.0 - (10.0 - 0.1) / (32.0 - 0.1);
    StereoLevel n = stereo_level(*near), f = stereo_level(*far);
    ASSERT_GT(n.left, HEARD);
    EXPECT_NEAR(f.left / n.left, expected, 0.03);
    EXPECT_NEAR(f.right / n.right, expected, 0.03);
}
