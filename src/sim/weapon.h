// SPDX-License-Identifier: GPL-3.0-or-later
// Weapons: the table of the three guns, the held-tool rules (selection keys,
// wheel, fallback when a tool runs out, lowering and raising), reload, the
// spread generator, recoil, the mouse buttons and the local and remote shots.
// Pure rules over the records: the caller plays the sounds, sends the packets
// and makes the tracers and particles these functions report.
#pragma once

#include <array>
#include <cstdint>

#include "sim/hitscan.h"
#include "sim/player.h"
#include "sim/worldquery.h"

struct WeaponInfo {
    const char* name = ""; // in messages
    int32_t clip_size = 0;
    int32_t reserve_at_spawn = 0;
    float delay = 0.0F; // seconds between shots
    float spread = 0.0F;
    int32_t pellets = 0;      // rays per shot
    float recoil_side = 0.0F; // sideways recoil factor
    float recoil_up = 0.0F;   // upward recoil, radians
    float kick = 0.0F;        // first-person kick of the drawn gun
    int32_t block_damage = 0; // per pellet
    const char* shot_sound = "";
    const char* reload_sound = "";
    bool reload_by_shell = false; // one shell every 0.5 s instead of the whole clip after 2.5 s
};
inline constexpr uint8_t WEAPON_RIFLE = 0;
inline constexpr uint8_t WEAPON_SMG = 1;
inline constexpr uint8_t WEAPON_SHOTGUN = 2;
inline constexpr int WEAPON_PELLETS_MAX = 8;
inline constexpr float WEAPON_RANGE = 128.0F;
inline constexpr float WEAPON_CLIP_RELOAD_TIME = 2.5F;
inline constexpr float WEAPON_SHELL_RELOAD_TIME = 0.5F;
inline constexpr float TOOL_COOLDOWN = 0.5F;                  // after `last_use_time`
inline constexpr const char* WEAPON_RELOAD_NOTICE = "RELOAD"; // red, 0.4 s, on a click with an empty clip

// The row of `weapon`; a value above 2 gives zeros everywhere.
const WeaponInfo& weapon_info(uint8_t weapon);

// The local counters the tool rules read and the shots change (game state).
struct ToolStock {
    int32_t blocks = 0;
    int32_t grenades = 0;
    int32_t ammo = 0; // clip
    int32_t ammo_reserve = 0;
};

// The local player's tool memory: the tool the `last_tool` key goes back to.
struct LocalTools {
    uint8_t last_tool = TOOL_SPADE;
};

// Lowering then raising the held item: item_lower_time = item_raise_time = now, item_switching set.
void tool_change_effects(Player& player, float now);
// Selection key: true when the tool changed (the caller plays "wav/switch.wav").
bool tool_select(LocalTools& tools, Player& player, uint8_t tool, float now);
// The `last_tool` key: swaps the held and the remembered tool.
void tool_swap_last(LocalTools& tools, Player& player, float now);
// The tool a wheel offset leads to from `held`.
uint8_t tool_wheel_target(uint8_t held, int offset, const ToolStock& stock);
// Wheel, any nonzero offset (the caller plays "wav/switch.wav"); true when the tool changed.
bool tool_wheel(LocalTools& tools, Player& player, const ToolStock& stock, int offset, float now);
// Out-of-stock fallback: grenade -> gun -> block -> spade while the tool is out.
// True when the tool changed.
bool tool_fallback(LocalTools& tools, Player& player, const ToolStock& stock, float now);
// Every frame: no use while the item is coming up, and the end of raising.
void tool_item_frame(Player& player, float now);

// The spread generator: a linear congruential sequence starting at state 1.
struct SpreadRng {
    uint32_t state = 1;
};
// One draw: 0..32767.
uint32_t spread_draw(SpreadRng& rng);
// `dir` plus the weapon's random spread (halved aiming, halved again crouched
// with a gun other than the shotgun); not renormalised.
Vec3 weapon_spread(SpreadRng& rng, const Player& player, Vec3 dir);

// Recoil of one shot: change of the camera angles rx (pitch) and ry (heading).
// `ms_first` and `ms_second` are two readings of the clock in milliseconds.
struct RecoilKick {
    float drx = 0.0F;
    float dry = 0.0F;
};
RecoilKick weapon_recoil(const Player& player, uint32_t ms_first, uint32_t ms_second);
// Applies it with the mouse-look limits (rx clamped, ry wrapped).
void weapon_apply_recoil(float& rx, float& ry, RecoilKick kick);

// The local gun's state.
struct WeaponState {
    bool reloading = false;
    float reload_start = 0.0F;
    float last_shot = -1.0e9F; // time of the local player's last shot
    uint8_t sent_buttons = 0;  // button bits last sent to the server
};

// Reload key: true when a reload starts (the caller plays the weapon's reload
// sound and sends the reload packet with the id, clip and reserve).
bool weapon_reload_start(WeaponState& state, const Player& player, const ToolStock& stock, float now);
enum class ReloadEvent : uint8_t {
    NONE,
    SHELL,     // a shell went in and the next follows ("wav/shotgunreload.wav")
    DONE,      // the clip is full (rifle, SMG)
    DONE_COCK, // the last shell went in ("wav/cock.wav")
};
// Every frame while reloading.
ReloadEvent weapon_reload_advance(WeaponState& state, Player& player, ToolStock& stock, float now);

// Left button pressed in first person.
struct PressEffects {
    bool reload_cancelled = false;
    bool empty_click = false; // "wav/empty.wav" and the RELOAD notice
    bool pin = false;         // "wav/pin.wav"
};
PressEffects weapon_primary_press(WeaponState& state, Player& player, const ToolStock& stock, float now);
// Left button released with the grenade: true when it is thrown now.
bool weapon_grenade_release_allowed(const Player& player, const ToolStock& stock, float now);
// Right button pressed with the gun: aiming toggles unless the sights are held down.
void weapon_secondary_press(Player& player, bool hold_down_sights, float now);

// Is the local gun to fire this frame (the reload is advanced instead while it runs)?
bool weapon_fire_ready(const WeaponState& state, const Player& player, const ToolStock& stock, float now,
                       bool menu_open);
// One local shot: per pellet the spread direction and what it hits; the clip
// loses one. The caller sends the weapon input first when `send_input`, and the
// orientation, then per pellet damages blocks, reports player hits and adds the
// tracer (muzzle, direction * 8 + velocity); then recoil, sound and casing.
struct Pellet {
    Vec3 dir;
    HitResult hit;
};
struct LocalShot {
    std::array<Pellet, WEAPON_PELLETS_MAX> pellets{};
    int32_t count = 0;
    bool send_input = false;
    uint8_t buttons = 0; // the bits to send (& 3)
    Vec3 muzzle;         // eye + 1.1 (1.05 crouched)
};
LocalShot weapon_fire_local(WeaponState& state, SpreadRng& rng, const WorldQuery& world, const Players& players,
                            ToolStock& stock, float now);
// The tracer velocity of a pellet: direction * 8 plus the shooter's velocity.
Vec3 weapon_tracer_velocity(const Player& shooter, Vec3 dir);

// Another player's simulated shot for its effects: true when one is due now
// (its ammo drops by one and `last_shot_time` becomes now).
bool weapon_remote_shot_due(Player& player, float now);
