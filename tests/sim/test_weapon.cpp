// SPDX-License-Identifier: GPL-3.0-or-later
// Weapon rules: the gun table, tool selection and fallback, the spread
// generator's sequence and bounds, recoil, reload timings, and the firing
// rhythm of held buttons, on records built in code.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "sim/weapon.h"
#include "sim_world.h"

namespace {

TEST(WeaponTable, RowsAndTheEmptyRow) {
    EXPECT_EQ(std::string(weapon_info(WEAPON_RIFLE).name), "Rifle");
    EXPECT_EQ(weapon_info(WEAPON_SMG).clip_size, 30);
    EXPECT_EQ(weapon_info(WEAPON_SHOTGUN).pellets, 8);
    EXPECT_TRUE(weapon_info(WEAPON_SHOTGUN).reload_by_shell);
    // Numbers without a gun get a row of zeros, where a plain table lookup with 255 would read
    // past its end.
    EXPECT_EQ(weapon_info(3).clip_size, 0);
    EXPECT_EQ(weapon_info(255).delay, 0.0F);
}

TEST(Tools, WheelTable) {
    struct Case {
        uint8_t held;
        int offset;
        ToolStock stock;
        uint8_t next;
    };
    // The stock's order is blocks, grenades, rounds in the clip, rounds in reserve.
    const ToolStock all{10, 2, 5, 5}, none{0, 0, 0, 0}, gun_only{0, 0, 1, 0};
    // Offset -1 goes from spade to block, gun, grenade and back to spade, passing over tools with
    // nothing left. Offset 1 goes the other way but passes over one empty tool only: with no
    // stock, the spade skips the grenade and gets the gun, although that is empty too.
    const Case cases[] = {
        {TOOL_SPADE, -1, all, TOOL_BLOCK},
        {TOOL_SPADE, -1, gun_only, TOOL_GUN},
        {TOOL_SPADE, -1, {0, 2, 0, 0}, TOOL_GRENADE},
        {TOOL_SPADE, -1, none, TOOL_SPADE},
        {TOOL_SPADE, 1, all, TOOL_GRENADE},
        {TOOL_SPADE, 1, none, TOOL_GUN},
        {TOOL_BLOCK, -1, all, TOOL_GUN},
        {TOOL_BLOCK, -1, {5, 2, 0, 0}, TOOL_GRENADE},
        {TOOL_BLOCK, -1, none, TOOL_SPADE},
        {TOOL_BLOCK, 1, all, TOOL_SPADE},
        {TOOL_GUN, -1, all, TOOL_GRENADE},
        {TOOL_GUN, -1, none, TOOL_SPADE},
        {TOOL_GUN, 1, all, TOOL_BLOCK},
        {TOOL_GUN, 1, none, TOOL_SPADE},
        {TOOL_GRENADE, -1, all, TOOL_SPADE},
        {TOOL_GRENADE, 1, all, TOOL_GUN},
        {TOOL_GRENADE, 1, none, TOOL_BLOCK},
    };
    for(const Case& c : cases)
        EXPECT_EQ(tool_wheel_target(c.held, c.offset, c.stock), c.next) << int(c.held) << " offset " << c.offset;
}

TEST(Tools, SelectionRemembersAndLowers) {
    LocalTools tools;
    Player p;
    p.held_tool = TOOL_GUN;
    // Choosing the tool already in hand is refused and starts no switch, so last_tool keeps its
    // value.
    EXPECT_FALSE(tool_select(tools, p, TOOL_GUN, 5.0F));
    EXPECT_EQ(p.item_switching, 0);
    EXPECT_TRUE(tool_select(tools, p, TOOL_BLOCK, 5.0F));
    EXPECT_EQ(p.held_tool, TOOL_BLOCK);
    EXPECT_EQ(tools.last_tool, TOOL_GUN);
    EXPECT_EQ(p.item_lower_time, 5.0F);
    EXPECT_EQ(p.item_raise_time, 5.0F);
    EXPECT_EQ(p.item_switching, 1);
    // The swap is itself a selection: it stores the block as the last tool, so a second swap would
    // go back again.
    tool_swap_last(tools, p, 6.0F);
    EXPECT_EQ(p.held_tool, TOOL_GUN);
    EXPECT_EQ(tools.last_tool, TOOL_BLOCK);
    // The item comes up: no use for 0.3 s, raising ends 0.5 s after it started.
    p.input_buttons = BUTTON_PRIMARY | BUTTON_SECONDARY;
    // At 6.2 the gun has been coming up for 0.2 s, so the frame moves the last use to now and
    // drops the aim bit, while the primary bit stays. At 6.6 both limits have passed, and
    // last_use_time is left at 6.2.
    tool_item_frame(p, 6.2F);
    EXPECT_EQ(p.last_use_time, 6.2F);
    EXPECT_EQ(p.primary_press_time, 6.2F);
    EXPECT_EQ(p.input_buttons, BUTTON_PRIMARY);
    EXPECT_EQ(p.item_switching, 1);
    tool_item_frame(p, 6.6F);
    EXPECT_EQ(p.item_switching, 0);
    EXPECT_EQ(p.last_use_time, 6.2F);
}

TEST(Tools, FallbackWhenAToolRunsOut) {
    struct Case {
        const char* name;
        uint8_t held;
        ToolStock stock;
        uint8_t result;
    };
    // From the grenade the order is gun, block, spade. The gun counts as usable while either clip
    // or reserve has rounds, since it can be reloaded. Running out of blocks leads straight to the
    // spade, even with grenades and rounds left.
    const Case cases[] = {
        {"grenades out", TOOL_GRENADE, {5, 0, 3, 0}, TOOL_GUN},
        {"grenades and ammo out", TOOL_GRENADE, {5, 0, 0, 0}, TOOL_BLOCK},
        {"everything out", TOOL_GRENADE, {0, 0, 0, 0}, TOOL_SPADE},
        {"clip empty, reserve left", TOOL_GUN, {5, 0, 0, 10}, TOOL_GUN},
        {"blocks out", TOOL_BLOCK, {0, 3, 3, 3}, TOOL_SPADE},
        {"spade never falls back", TOOL_SPADE, {0, 0, 0, 0}, TOOL_SPADE},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalTools tools;
        Player p;
        p.held_tool = c.held;
        // The return value tells whether the tool changed.
        EXPECT_EQ(tool_fallback(tools, p, c.stock, 3.0F), c.result != c.held);
        EXPECT_EQ(p.held_tool, c.result);
    }
}

TEST(Spread, GeneratorSequence) {
    SpreadRng rng;
    // A fresh generator has a fixed start, so its first draws are fixed too. The pellet directions
    // follow from these numbers; another sequence would send the same shots elsewhere.
    const uint32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for(uint32_t e : expected)
        EXPECT_EQ(spread_draw(rng), e);
}

TEST(Spread, BoundsHalveWhenAimingAndCrouching) {
    struct Case {
        const char* name;
        uint8_t weapon;
        uint8_t keys;
        uint8_t buttons;
        float factor;
    };
    // Aiming halves the rifle's spread and crouching while aimed halves it again, 0.5 * 0.5 =
    // 0.25. For the shotgun, crouching without aiming changes nothing.
    const Case cases[] = {
        {"rifle", WEAPON_RIFLE, 0, 0, 1.0F},
        {"rifle aimed", WEAPON_RIFLE, 0, BUTTON_SECONDARY, 0.5F},
        {"rifle aimed crouching", WEAPON_RIFLE, INPUT_CROUCH, BUTTON_SECONDARY, 0.25F},
        {"shotgun crouching", WEAPON_SHOTGUN, INPUT_CROUCH, 0, 1.0F},
        {"smg", WEAPON_SMG, 0, 0, 1.0F},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        p.weapon = c.weapon;
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        // The largest draw is 32767, so the limit on each axis is 32767 / 16383, about twice the
        // spread in the gun table.
        const float bound = 32767.0F / 16383.0F * weapon_info(c.weapon).spread * c.factor;
        SpreadRng rng;
        float largest = 0.0F;
        for(int i = 0; i < 2000; ++i) {
            const Vec3 d = weapon_spread(rng, p, {1, 0, 0});
            const Vec3 off = d - Vec3{1, 0, 0};
            for(float v : {off.x, off.y, off.z}) {
                // The small extra factor covers rounding: subtracting 1 from a value close to 1
                // loses digits.
                ASSERT_LE(std::fabs(v), bound * 1.0001F);
                largest = std::max(largest, std::fabs(v));
            }
        }
        EXPECT_GT(largest, bound * 0.8F); // the bound is reached, not a smaller one
    }
}

TEST(Recoil, ScalesWithMovementAirAndCrouch) {
    struct Case {
        const char* name;
        uint8_t keys;
        uint8_t buttons;
        uint8_t airborne;
        float scale;
    };
    // Moving and being in the air double the kick each, so both together give 4. Aiming takes away
    // the doubling for movement, and crouching halves the kick.
    const Case cases[] = {
        {"standing", 0, 0, 0, 1.0F},
        {"walking", INPUT_FORWARD, 0, 0, 2.0F},
        {"walking aimed", INPUT_FORWARD, BUTTON_SECONDARY, 0, 1.0F},
        {"jumping", 0, 0, 1, 2.0F},
        {"walking in the air", INPUT_LEFT, 0, 1, 4.0F},
        {"crouching", INPUT_CROUCH, 0, 0, 0.5F},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        p.weapon = WEAPON_RIFLE;
        p.orientation = {1, 0, 0};
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        p.airborne = c.airborne;
        // (511 - 255.5) * 0.0001 sideways; bit 9 set keeps its sign.
        const RecoilKick k = weapon_recoil(p, 511, 512);
        EXPECT_NEAR(k.drx, -0.05F * c.scale, 1e-6F);
        EXPECT_NEAR(k.dry, 0.02555F * c.scale, 1e-6F);
        // The same draw with bit 9 clear gives the same size with the opposite sign; 512 is that
        // bit alone.
        EXPECT_NEAR(weapon_recoil(p, 511, 0).dry, -0.02555F * c.scale, 1e-6F);
    }
    Player up;
    // With y = 1.0001 the horizontal part would be the root of 1 - 1.0002, a negative number,
    // which gives NaN unless it is caught.
    up.orientation = {0, 1.0001F, 0}; // slightly long: no sideways kick, and no NaN
    EXPECT_EQ(weapon_recoil(up, 0, 512).dry, 0.0F);
    float rx = 0.01F, ry = 6.28F;
    // 0.01 - 0.1 would go below zero and is held at 0.005. The other angle, 6.28 + 0.01 = 6.29,
    // has passed a full turn and wraps to about 0.007.
    weapon_apply_recoil(rx, ry, {-0.1F, 0.01F});
    EXPECT_FLOAT_EQ(rx, 0.005F);
    EXPECT_NEAR(ry, 0.007F, 1e-4F);
}

// Advances a reload at 60 frames a second until it ends or time reaches to. It returns the last
// event that was not NONE and adds loaded shells to the caller's count, which therefore carries on
// over several calls.
ReloadEvent run_reload(WeaponState& st, Player& p, ToolStock& s, float from, float to, int* shells) {
    ReloadEvent last = ReloadEvent::NONE;
    for(float t = from; t <= to && st.reloading; t += 1.0F / 60.0F) {
        const ReloadEvent e = weapon_reload_advance(st, p, s, t);
        if(e == ReloadEvent::SHELL)
            ++*shells;
        if(e != ReloadEvent::NONE)
            last = e;
    }
    return last;
}

TEST(Reload, WholeClipAndShellByShell) {
    struct Case {
        const char* name;
        uint8_t weapon;
        ToolStock before;
        float ends_after; // seconds
        ToolStock after;
        ReloadEvent last;
    };
    // A clip reload takes 2.5 s and moves what is missing or what is left, whichever is less: the
    // smg takes 30 - 12 = 18, leaving 120 - 18 = 102. The shotgun needs 0.5 s per shell, so three
    // shells take 1.5 s.
    const Case cases[] = {
        {"rifle, three in reserve", WEAPON_RIFLE, {0, 0, 0, 3}, 2.5F, {0, 0, 3, 0}, ReloadEvent::DONE},
        {"smg, full reserve", WEAPON_SMG, {0, 0, 12, 120}, 2.5F, {0, 0, 30, 102}, ReloadEvent::DONE},
        {"shotgun, two shells", WEAPON_SHOTGUN, {0, 0, 2, 2}, 1.0F, {0, 0, 4, 0}, ReloadEvent::DONE_COCK},
        {"shotgun, to a full clip", WEAPON_SHOTGUN, {0, 0, 3, 40}, 1.5F, {0, 0, 6, 37}, ReloadEvent::DONE_COCK},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponState st;
        Player p;
        p.weapon = c.weapon;
        p.held_tool = TOOL_GUN;
        ToolStock s = c.before;
        ASSERT_TRUE(weapon_reload_start(st, p, s, 10.0F));
        int shells = 0;
        // Runs to 0.05 s before the expected end, where the reload must still be going. The second
        // call then covers the next 0.15 s, in which it has to finish, so the duration is held
        // from both sides.
        run_reload(st, p, s, 10.0F, 10.0F + c.ends_after - 0.05F, &shells);
        EXPECT_TRUE(st.reloading);
        const ReloadEvent last =
            run_reload(st, p, s, 10.0F + c.ends_after - 0.05F, 10.0F + c.ends_after + 0.1F, &shells);
        EXPECT_FALSE(st.reloading);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(s.ammo, c.after.ammo);
        EXPECT_EQ(s.ammo_reserve, c.after.ammo_reserve);
        EXPECT_EQ(p.item_switching, 1); // the gun stays lowered while reloading
    }
}

TEST(Reload, RefusedAndCancelled) {
    WeaponState st;
    Player p;
    p.weapon = WEAPON_SHOTGUN;
    p.held_tool = TOOL_GUN;
    EXPECT_FALSE(weapon_reload_start(st, p, {0, 0, 6, 10}, 1.0F)); // clip full
    EXPECT_FALSE(weapon_reload_start(st, p, {0, 0, 2, 0}, 1.0F));  // nothing in reserve
    ToolStock s{0, 0, 2, 10};
    ASSERT_TRUE(weapon_reload_start(st, p, s, 1.0F));
    EXPECT_FALSE(weapon_reload_start(st, p, s, 1.1F)); // one at a time
    EXPECT_EQ(weapon_reload_advance(st, p, s, 1.5F), ReloadEvent::SHELL);
    // Pressing the primary button breaks off the shell-by-shell reload instead of being ignored,
    // and the gun comes up again.
    const PressEffects fx = weapon_primary_press(st, p, s, 1.6F);
    EXPECT_TRUE(fx.reload_cancelled);
    EXPECT_FALSE(st.reloading);
    EXPECT_EQ(s.ammo, 3); // the shell already loaded stays
    EXPECT_EQ(p.item_switching, 0);
}

TEST(Firing, HeldButtonRhythmAndEmptyClip) {
    TestWorld w(60);
    struct Case {
        const char* name;
        uint8_t weapon;
        int32_t clip;
        int shots; // in 2 s of holding the button
    };
    const Case cases[] = {
        {"rifle", WEAPON_RIFLE, 10, 4},
        {"smg", WEAPON_SMG, 30, 20},
        {"rifle, three left", WEAPON_RIFLE, 3, 3},
        {"empty", WEAPON_RIFLE, 0, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Players ps;
        Player& p = ps.slot[0];
        p.connected = p.alive = 1;
        p.team = 0;
        p.weapon = c.weapon;
        p.held_tool = TOOL_GUN;
        p.orientation = {1, 0, 0};
        p.input_buttons = BUTTON_PRIMARY;
        // Puts the last switch far in the past, so that a gun still coming up does not hold back
        // the first shot.
        p.item_lower_time = -10.0F;
        WeaponState st;
        SpreadRng rng;
        ToolStock s{0, 0, c.clip, 0};
        int shots = 0;
        for(int frame = 1; frame <= 120; ++frame) {
            // The extra millisecond keeps frame times off the exact end of the delay, where
            // rounding would decide whether the shot falls in this frame or the next.
            const float now = 10.0F + static_cast<float>(frame) / 60.0F + 0.001F;
            if(weapon_fire_ready(st, p, s, now, false)) {
                weapon_fire_local(st, rng, w, ps, s, now);
                ++shots;
            }
        }
        // Frame-exact: a shot is due once the delay has passed, at the frame after.
        EXPECT_NEAR(shots, c.shots, 1);
        // This also guards the row with the empty clip: the tolerance of one above would let a
        // single shot pass, but the clip would then have to be at -1, which the next check
        // refuses.
        EXPECT_EQ(s.ammo, c.clip - shots);
        EXPECT_GE(s.ammo, 0);
    }
}

TEST(Firing, ShotgunPelletsOneInputAndTheEmptyClick) {
    TestWorld w(60);
    Players ps;
    Player& p = ps.slot[0];
    p.connected = p.alive = 1;
    p.weapon = WEAPON_SHOTGUN;
    p.held_tool = TOOL_GUN;
    p.orientation = {1, 0, 0};
    p.input_buttons = BUTTON_PRIMARY;
    WeaponState st;
    SpreadRng rng;
    ToolStock s{0, 0, 6, 0};
    // Eight pellets cost one round, so the clip goes from 6 to 5. The buttons are sent with the
    // first shot because they are new, and not with the second, where nothing has changed.
    const LocalShot shot = weapon_fire_local(st, rng, w, ps, s, 5.0F);
    EXPECT_EQ(shot.count, 8);
    EXPECT_TRUE(shot.send_input);
    EXPECT_EQ(shot.buttons, BUTTON_PRIMARY);
    EXPECT_EQ(s.ammo, 5);
    EXPECT_FALSE(weapon_fire_local(st, rng, w, ps, s, 6.0F).send_input); // bits unchanged
    // Each pellet draws its own spread; one direction shared by all would make the shotgun a
    // single heavy bullet.
    for(int i = 1; i < 8; ++i)
        EXPECT_FALSE(shot.pellets[0].dir == shot.pellets[static_cast<size_t>(i)].dir);
    // An empty clip clicks once the cool-down has passed.
    ToolStock empty{0, 0, 0, 10};
    p.last_use_time = 0.0F;
    EXPECT_TRUE(weapon_primary_press(st, p, empty, 7.0F).empty_click);
    // 0.2 s after the last use the press is still within the cool-down and must stay silent.
    p.last_use_time = 6.8F;
    EXPECT_FALSE(weapon_primary_press(st, p, empty, 7.0F).empty_click);
    EXPECT_EQ(std::string(WEAPON_RELOAD_NOTICE), "RELOAD");
}

TEST(Firing, RemoteShotsNeedDelayAndAmmo) {
    Player p;
    p.connected = p.alive = 1;
    p.held_tool = TOOL_GUN;
    p.weapon = WEAPON_RIFLE;
    p.input_buttons = BUTTON_PRIMARY;
    p.ammo = 1;
    // A true answer also takes a round and starts the delay, so this is no plain query: asking
    // twice for one shot would change the second answer.
    EXPECT_TRUE(weapon_remote_shot_due(p, 10.0F));
    EXPECT_EQ(p.ammo, 0);
    EXPECT_FALSE(weapon_remote_shot_due(p, 11.0F)); // no ammo
    p.ammo = 5;
    EXPECT_FALSE(weapon_remote_shot_due(p, 10.3F)); // within the delay
    // The refused calls must not have restarted the delay: it still counts from the shot at 10.0,
    // so 11.0 is due.
    EXPECT_TRUE(weapon_remote_shot_due(p, 11.0F));
}

TEST(Buttons, AimToggleAndGrenadeRelease) {
    Player p;
    p.held_tool = TOOL_GUN;
    // With false as the second argument, each press flips the aim bit. With true, a press only
    // stores its time and leaves the bit alone.
    weapon_secondary_press(p, false, 1.0F);
    EXPECT_EQ(p.input_buttons, BUTTON_SECONDARY);
    weapon_secondary_press(p, false, 2.0F);
    EXPECT_EQ(p.input_buttons, 0);
    weapon_secondary_press(p, true, 3.0F); // held sights follow the button instead
    EXPECT_EQ(p.input_buttons, 0);
    EXPECT_EQ(p.secondary_press_time, 3.0F);
    p.held_tool = TOOL_GRENADE;
    p.last_use_time = 0.0F;
    // Letting go needs a grenade in stock and a finished cool-down. The two refusals below lack
    // one each: no grenade, then only 0.2 s since the last use.
    EXPECT_TRUE(weapon_grenade_release_allowed(p, {0, 1, 0, 0}, 5.0F));
    EXPECT_FALSE(weapon_grenade_release_allowed(p, {0, 0, 0, 0}, 5.0F));
    p.last_use_time = 4.8F;
    EXPECT_FALSE(weapon_grenade_release_allowed(p, {0, 1, 0, 0}, 5.0F));
    WeaponState st;
    // The pin follows the same cool-down: 0.2 s after the last use is too early, 0.6 s is enough.
    EXPECT_FALSE(weapon_primary_press(st, p, {0, 1, 0, 0}, 5.0F).pin);
    EXPECT_TRUE(weapon_primary_press(st, p, {0, 1, 0, 0}, 5.4F).pin);
}

} // namespace
