// SPDX-License-Identifier: GPL-3.0-or-later
// Which asset each game event plays, including weapon numbers from the wire
// that name no weapon.
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The id's numeric value is the row index, so the asset table must keep the order of the SoundId
// enum. Ids passed here must name a real sound.
std::string file_of(SoundId id) {
    return sound_assets()[static_cast<size_t>(id)].file;
}

} // namespace

TEST(SoundChoice, FootstepsAndLandings) {
    struct Step {
        bool wade;
        int random;
        const char* file;
    };
    // The variant follows the low two bits of the random number: 5 gives 1, so footstep2;
    // 2147483647 gives 3, so footstep4. The -1 row pins negative input, where a plain % 4 would
    // yield -1 instead of 3.
    const Step steps[] = {
        {false, 0, "wav/footstep1.wav"}, {false, 5, "wav/footstep2.wav"}, {false, 2147483647, "wav/footstep4.wav"},
        {true, 2, "wav/wade3.wav"},      {true, 7, "wav/wade4.wav"},      {false, -1, "wav/footstep4.wav"},
    };
    for(const Step& s : steps)
        EXPECT_EQ(file_of(sound_footstep(s.wade, s.random)), s.file) << s.random;

    struct Landing {
        float fall;
        bool wade;
        const char* file;
    };
    // The switch to the hurt sound lies above 0.58 and at or below 0.6. From there on, wading no
    // longer matters.
    const Landing landings[] = {
        {0.3F, false, "wav/land.wav"},     {0.3F, true, "wav/waterland.wav"}, {0.58F, false, "wav/land.wav"},
        {0.6F, false, "wav/fallhurt.wav"}, {0.6F, true, "wav/fallhurt.wav"},
    };
    for(const Landing& l : landings)
        EXPECT_EQ(file_of(sound_landing(l.fall, l.wade)), l.file) << l.fall << " " << l.wade;
}

TEST(SoundChoice, WeaponSoundsOnlyForKnownWeapons) {
    struct Case {
        int weapon;
        const char* shot; // null: no sound
        const char* reload;
    };
    const Case cases[] = {
        {0, "wav/semishoot.wav", "wav/semireload.wav"},
        {1, "wav/smgshoot.wav", "wav/smgreload.wav"},
        {2, "wav/shotgunshoot.wav", "wav/shotgunreload.wav"},
        {3, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {255, nullptr, nullptr},
    };
    for(const Case& c : cases) {
        // COUNT is only a placeholder. For an unknown weapon the outputs are not looked up, since
        // they need not hold a usable index.
        SoundId shot = SoundId::COUNT, reload = SoundId::COUNT;
        EXPECT_EQ(sound_weapon_shot(c.weapon, shot), c.shot != nullptr) << c.weapon;
        EXPECT_EQ(sound_weapon_reload(c.weapon, reload), c.reload != nullptr) << c.weapon;
        if(c.shot) {
            EXPECT_EQ(file_of(shot), c.shot);
            EXPECT_EQ(file_of(reload), c.reload);
        }
    }
}

TEST(SoundChoice, CountdownBeepsAndExplosions) {
    EXPECT_EQ(file_of(sound_countdown_beep(1)), "wav/beep1.wav");
    EXPECT_EQ(file_of(sound_countdown_beep(2)), "wav/beep2.wav");
    EXPECT_EQ(file_of(sound_countdown_beep(3)), "wav/beep2.wav");
    EXPECT_EQ(file_of(sound_explosion(true)), "wav/waterexplode.wav");
    EXPECT_EQ(file_of(sound_explosion(false)), "wav/explode.wav");
}
