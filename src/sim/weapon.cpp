// SPDX-License-Identifier: GPL-3.0-or-later
// Weapons: gun table, tool rules, reload, spread, recoil and shots.
#include "sim/weapon.h"

#include <algorithm>
#include <cmath>

#include "sim/camera.h"

namespace {

// Holds the gun table and decides when tools change, guns reload and shots leave. Most gates
// compare the caller's clock with times stored in Player and WeaponState, so switching, reloading
// and sprinting delay a shot by renewing item_lower_time. The local path goes from
// weapon_primary_press and weapon_fire_ready to weapon_fire_local, which draws on ToolStock;
// remote shots are timed and counted in the Player record itself.
constexpr std::array<WeaponInfo, 3> WEAPONS = {{
    {"Rifle", 10, 50, 0.5F, 0.006F, 1, 0.0001F, 0.05F, 0.3F, 50, "wav/semishoot.wav", "wav/semireload.wav", false},
    {"SMG", 30, 120, 0.1F, 0.012F, 1, 0.00005F, 0.0125F, 0.125F, 34, "wav/smgshoot.wav", "wav/smgreload.wav", false},
    {"Shotgun", 6, 48, 1.0F, 0.024F, 8, 0.0002F, 0.1F, 0.75F, 20, "wav/shotgunshoot.wav", "wav/shotgunreload.wav",
     true},
}};
constexpr WeaponInfo NO_WEAPON{};

// Reserve counts too, so a gun with an empty clip can still be chosen and reloaded.
bool gun_usable(const ToolStock& s) {
    return s.ammo + s.ammo_reserve > 0;
}

// Moves to `tool`, remembering the one left.
void change_to(LocalTools& tools, Player& p, uint8_t tool, float now) {
    tools.last_tool = p.held_tool;
    p.held_tool = tool;
    tool_change_effects(p, now);
}

} // namespace

// An index past the table gives the default entry, so callers need no range check of their own.
const WeaponInfo& weapon_info(uint8_t weapon) {
    return weapon < WEAPONS.size() ? WEAPONS[weapon] : NO_WEAPON;
}

void tool_change_effects(Player& p, float now) {
    p.item_lower_time = now;
    p.item_raise_time = now;
    p.item_switching = 1;
}

bool tool_select(LocalTools& tools, Player& p, uint8_t tool, float now) {
    if(tool > TOOL_GRENADE || tool == p.held_tool)
        return false;
    change_to(tools, p, tool, now);
    return true;
}

void tool_swap_last(LocalTools& tools, Player& p, float now) {
    const uint8_t held = p.held_tool;
    p.held_tool = tools.last_tool;
    tools.last_tool = held;
    tool_change_effects(p, now);
}

// A negative offset walks spade, block, gun, grenade and back to spade; a positive one walks the
// other way. Going positive, the gun after the spade and the block after the grenade can be
// returned without stock, a state tool_fallback resolves.
uint8_t tool_wheel_target(uint8_t held, int offset, const ToolStock& s) {
    const bool blocks = s.blocks > 0, grenades = s.grenades > 0, gun = gun_usable(s);
    if(offset < 0) {
        switch(held) {
        case TOOL_SPADE: return blocks ? TOOL_BLOCK : gun ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK: return gun ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN: return grenades ? TOOL_GRENADE : TOOL_SPADE;
        default: return TOOL_SPADE;
        }
    }
    switch(held) {
    case TOOL_SPADE: return grenades ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK: return TOOL_SPADE;
    case TOOL_GUN: return blocks ? TOOL_BLOCK : TOOL_SPADE;
    default: return gun ? TOOL_GUN : TOOL_BLOCK;
    }
}

bool tool_wheel(LocalTools& tools, Player& p, const ToolStock& stock, int offset, float now) {
    if(offset == 0)
        return false;
    const uint8_t next = tool_wheel_target(p.held_tool, offset, stock);
    // While a switch is under way the tool left first stays remembered, so turning the wheel
    // several notches does not fill last_tool with tools passed over.
    if(!p.item_switching)
        tools.last_tool = p.held_tool;
    if(next == p.held_tool)
        return false;
    p.held_tool = next;
    tool_change_effects(p, now);
    return true;
}

// The tests run in this order so that one call can fall all the way: with no grenades, shots or
// blocks, a held grenade ends as the spade.
bool tool_fallback(LocalTools& tools, Player& p, const ToolStock& stock, float now) {
    bool changed = false;
    if(p.held_tool == TOOL_GRENADE && stock.grenades <= 0) {
        change_to(tools, p, TOOL_GUN, now);
        changed = true;
    }
    if(p.held_tool == TOOL_GUN && !gun_usable(stock)) {
        change_to(tools, p, TOOL_BLOCK, now);
        changed = true;
    }
    if(p.held_tool == TOOL_BLOCK && stock.blocks <= 0) {
        change_to(tools, p, TOOL_SPADE, now);
        changed = true;
    }
    return changed;
}

void tool_item_frame(Player& p, float now) {
    // Renewing last_use_time for 0.3 s after the item goes down makes the tool cool-down start
    // when that time ends.
    if(now - p.item_lower_time < 0.3F) {
        p.last_use_time = now;
        if(p.input_buttons & BUTTON_PRIMARY)
            p.primary_press_time = now;
        p.input_buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
    }
    if(p.item_switching && now - p.item_raise_time >= 0.5F)
        p.item_switching = 0;
}

uint32_t spread_draw(SpreadRng& rng) {
    rng.state = rng.state * 0x343FDu + 0x269EC3u;
    return (rng.state >> 16) & 32767u;
}

Vec3 weapon_spread(SpreadRng& rng, const Player& p, Vec3 dir) {
    float s = weapon_info(p.weapon).spread;
    if(p.input_buttons & BUTTON_SECONDARY)
        s *= 0.5F;
    if((p.input_keys & INPUT_CROUCH) && p.weapon != WEAPON_SHOTGUN)
        s *= 0.5F;
    // The difference of two draws favours the centre and reaches about twice s: draws of 20000 and
    // 10000 give 0.61 * s. A pellet takes six draws in the order x, y, z, so the same state gives
    // the same spread.
    auto axis = [&] {
        const float a = static_cast<float>(spread_draw(rng));
        const float b = static_cast<float>(spread_draw(rng));
        return (a - b) / 16383.0F * s;
    };
    const float x = axis();
    const float y = axis();
    const float z = axis();
    return {dir.x + x, dir.y + y, dir.z + z};
}

RecoilKick weapon_recoil(const Player& p, uint32_t ms_first, uint32_t ms_second) {
    const WeaponInfo& w = weapon_info(p.weapon);
    // The low nine bits give -255.5 to 255.5 and so are not zero; one bit of the second time
    // decides whether the sign flips.
    float k = (static_cast<float>(ms_first & 511u) - 255.5F) * w.recoil_side;
    if(!(ms_second & 512u))
        k = -k;
    float u = w.recoil_up;
    if((p.input_keys & INPUT_MOVE) && !(p.input_buttons & BUTTON_SECONDARY)) {
        k *= 2.0F;
        u *= 2.0F;
    }
    // Air is tested before crouch, so crouching does not steady a shot in a jump. Moving unaimed
    // and airborne together give four times the kick.
    if(p.airborne) {
        k *= 2.0F;
        u *= 2.0F;
    } else if(p.input_keys & INPUT_CROUCH) {
        k *= 0.5F;
        u *= 0.5F;
    }
    // The side kick fades towards the vertical: a level view gives 1, oy = 0.5 gives 0.97 and
    // straight up gives 0.
    const float oy = p.orientation.y;
    // A view component a little above 1 must not take the root of a negative number.
    const float sideways = std::sqrt(std::max(0.0F, 1.0F - oy * oy * oy * oy));
    return {-u, sideways * k};
}

void weapon_apply_recoil(float& rx, float& ry, RecoilKick kick) {
    rx = std::clamp(rx + kick.drx, CAMERA_RX_MIN, CAMERA_RX_MAX);
    ry += kick.dry;
    if(ry > CAMERA_TURN)
        ry -= CAMERA_TURN;
    if(ry < 0.0F)
        ry += CAMERA_TURN;
}

bool weapon_reload_start(WeaponState& st, const Player& p, const ToolStock& s, float now) {
    if(st.reloading || s.ammo_reserve <= 0 || s.ammo >= weapon_info(p.weapon).clip_size)
        return false;
    st.reloading = true;
    st.reload_start = now;
    return true;
}

ReloadEvent weapon_reload_advance(WeaponState& st, Player& p, ToolStock& s, float now) {
    if(!st.reloading)
        return ReloadEvent::NONE;
    // Keeps the gun down during the reload, which also holds weapon_fire_ready false for 0.5 s
    // after the last of these calls.
    if(p.held_tool == TOOL_GUN) {
        p.item_lower_time = now;
        p.item_raise_time = now;
        p.item_switching = 1;
    }
    const WeaponInfo& w = weapon_info(p.weapon);
    if(!w.reload_by_shell) {
        if(now - st.reload_start < WEAPON_CLIP_RELOAD_TIME)
            return ReloadEvent::NONE;
        // With a clip of 30, 12 loaded and 10 in reserve, 10 move over, leaving 22 and 0. The max
        // stops an overfull clip from giving shots back.
        const int32_t n = std::max(0, std::min(s.ammo_reserve, w.clip_size - s.ammo));
        s.ammo += n;
        s.ammo_reserve -= n;
        st.reloading = false;
        return ReloadEvent::DONE;
    }
    if(now - st.reload_start < WEAPON_SHELL_RELOAD_TIME)
        return ReloadEvent::NONE;
    if(s.ammo_reserve > 0 && s.ammo < w.clip_size) {
        s.ammo += 1;
        s.ammo_reserve -= 1;
    }
    if(s.ammo < w.clip_size && s.ammo_reserve > 0) {
        st.reload_start = now;
        return ReloadEvent::SHELL;
    }
    st.reloading = false;
    return ReloadEvent::DONE_COCK;
}

PressEffects weapon_primary_press(WeaponState& st, Player& p, const ToolStock& s, float now) {
    PressEffects fx;
    p.primary_press_time = now;
    if(p.held_tool == TOOL_GUN) {
        // A press breaks off a shell-by-shell reload and keeps the shells loaded so far. Zeroing
        // the times lifts the wait the reload imposed, so a shot need not wait for the gun to come
        // up.
        if(st.reloading && weapon_info(p.weapon).reload_by_shell) {
            st.reloading = false;
            p.last_use_time = 0.0F;
            p.item_lower_time = 0.0F;
            p.item_switching = 0;
            fx.reload_cancelled = true;
        }
        if(s.ammo <= 0 && now - p.last_use_time >= TOOL_COOLDOWN)
            fx.empty_click = true;
    } else if(p.held_tool == TOOL_GRENADE) {
        fx.pin = s.grenades > 0 && now - p.last_use_time >= TOOL_COOLDOWN;
    }
    return fx;
}

bool weapon_grenade_release_allowed(const Player& p, const ToolStock& s, float now) {
    return p.held_tool == TOOL_GRENADE && s.grenades > 0 && now - p.last_use_time >= TOOL_COOLDOWN;
}

void weapon_secondary_press(Player& p, bool hold_down_sights, float now) {
    // This is the toggle mode; with hold_down_sights, player_local_update writes the bit from the
    // held button instead.
    if(p.held_tool == TOOL_GUN && !hold_down_sights && !p.item_switching)
        p.input_buttons ^= BUTTON_SECONDARY;
    p.secondary_press_time = now;
}

bool weapon_fire_ready(const WeaponState& st, const Player& p, const ToolStock& s, float now, bool menu_open) {
    if(st.reloading || menu_open || now - p.item_lower_time < 0.5F || !(p.input_buttons & BUTTON_PRIMARY))
        return false;
    return p.held_tool == TOOL_GUN && s.ammo > 0 && now - st.last_shot >= weapon_info(p.weapon).delay;
}

Vec3 weapon_tracer_velocity(const Player& shooter, Vec3 dir) {
    return dir * 8.0F + shooter.velocity;
}

// Does not test readiness itself, so weapon_fire_ready has to pass first.
LocalShot weapon_fire_local(WeaponState& st, SpreadRng& rng, const WorldQuery& world, const Players& players,
                            ToolStock& stock, float now) {
    LocalShot shot;
    const uint8_t id = players.local_player_id;
    const Player& p = players.slot[id];
    const WeaponInfo& w = weapon_info(p.weapon);
    shot.muzzle = player_view_point(p);
    shot.buttons = p.input_buttons & 3u;
    if(shot.buttons != st.sent_buttons) {
        shot.send_input = true;
        st.sent_buttons = shot.buttons;
    }
    shot.count = std::clamp(w.pellets, 0, WEAPON_PELLETS_MAX);
    for(int32_t i = 0; i < shot.count; ++i) {
        Pellet& pe = shot.pellets[static_cast<size_t>(i)];
        pe.dir = weapon_spread(rng, p, p.orientation);
        pe.hit = weapon_hitscan(world, players, id, shot.muzzle, pe.dir, WEAPON_RANGE, now);
    }
    // The max keeps an empty or negative count from going below 0.
    stock.ammo = std::max(stock.ammo, 1) - 1;
    st.last_shot = now;
    return shot;
}

bool weapon_remote_shot_due(Player& p, float now) {
    if(!p.connected || !p.alive || p.held_tool != TOOL_GUN || !(p.input_buttons & BUTTON_PRIMARY))
        return false;
    // A call yields at most one shot, and the next delay runs from now, so a late call does not
    // make up for missed shots.
    if(!(now - p.last_shot_time > weapon_info(p.weapon).delay) || p.ammo <= 0)
        return false;
    p.ammo -= 1;
    p.last_shot_time = now;
    return true;
}
