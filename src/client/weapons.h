// SPDX-License-Identifier: GPL-3.0-or-later
// Weapons: the local player's tool use — selection keys, wheel and fallback,
// the mouse buttons in first person, firing with spread, recoil, tracers and
// casings, reload, grenades, the spade, building single blocks and lines, the
// palette and colour sampling — and the effects of other players' shots and
// swings. Calls the shared rules of the simulation; what the server must hear
// and what must be heard is collected in a ToolOutput, which weapons_flush
// sends and plays. Game frame; times are seconds of the window clock.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "protocol/protocol.h"
#include "sim/build.h"
#include "sim/hitscan.h"
#include "sim/weapon.h"
#include "sound/sound.h"

struct Camera;
struct Effects;
struct NetLastSent;
struct Network;

// One tool input of the in-game screen (a mouse button, a tool key's release,
// a wheel turn), kept in arrival order until the next fixed step runs it.
enum class ToolCommandKind : uint8_t { PRIMARY, SECONDARY, SELECT, LAST_TOOL, RELOAD, PALETTE, SAMPLE, WHEEL };
struct ToolCommand {
    ToolCommandKind kind = ToolCommandKind::PRIMARY;
    bool pressed = false;                // PRIMARY, SECONDARY: pressed (true) or released
    uint8_t tool = 0;                    // SELECT: TOOL_*
    PaletteKey palette = PaletteKey::UP; // PALETTE
    int offset = 0;                      // WHEEL: notches, nonzero
};

// The local tool memory the client keeps for the run.
struct ToolUse {
    LocalTools tools;
    WeaponState weapon;
    SpreadRng spread;
    BlockLine line;
    std::optional<AimTarget> aim;      // what the HUD names, found each fixed step
    std::vector<ToolCommand> commands; // inputs since the last fixed step, oldest first
};

// A request for the server, already in wire form.
using ToolPacket = std::variant<PacketWeaponInput, PacketOrientationData, PacketHit, PacketBlockAction, PacketBlockLine,
                                PacketGrenade, PacketSetColor, PacketWeaponReload>;

// A sound to play: local (at the listener), following a player, or at a point.
struct ToolSound {
    SoundId sound = SoundId::SWITCH;
    bool local = false;
    int32_t player_id = -1; // with !local: the source follows this player
    Vec3 position;
};

// What one call asked for, in order.
struct ToolOutput {
    std::vector<ToolPacket> packets;
    std::vector<ToolSound> sounds;
    bool reload_notice = false; // show "RELOAD" in red for 0.4 s
};

// The records tool use works on for one call.
struct ToolContext {
    Players& players;
    ToolStock& stock;
    Effects& effects;
    const WorldQuery& world;
    Camera& camera; // eye point and view; recoil turns it
    float now = 0;
    bool menu_open = false; // a selection menu is open: no firing or building
    bool connected = false; // packets are collected only while connected
    bool hold_down_sights = false;
    Vec3 fog = {};                    // fog colour (0..1), for colour sampling
    NetLastSent* last_sent = nullptr; // the button bits the server was last sent (shared with the periodic sends)
};

// The cell the camera would build in (build trace along the view), if any.
std::optional<Cell> weapons_build_target(const WorldQuery& world, const Camera& camera);

// Selection key of `tool` (first person, no menu): "wav/switch.wav" when it
// changed (the network's periodic sends tell the server the new tool).
void weapons_select(ToolUse& use, ToolContext& ctx, ToolOutput& out, uint8_t tool);
// The `last_tool` key.
void weapons_last_tool(ToolUse& use, ToolContext& ctx, ToolOutput& out);
// Mouse wheel by `offset` notches (nonzero): "wav/switch.wav" on every turn.
void weapons_wheel(ToolUse& use, ToolContext& ctx, ToolOutput& out, int offset);
// The left button pressed or released in first person.
void weapons_primary(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool pressed);
// The right button pressed or released in first person.
void weapons_secondary(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool pressed);
// The reload key (on release, first person, gun held).
void weapons_reload(ToolUse& use, ToolContext& ctx, ToolOutput& out);
// A palette key with the block tool: the next colour, sent.
void weapons_palette(ToolUse& use, ToolContext& ctx, ToolOutput& out, PaletteKey key);
// The colour sampling key with the block tool; `fog` is the fog colour (0..1).
void weapons_sample_color(ToolUse& use, ToolContext& ctx, ToolOutput& out, Vec3 fog);

// The out-of-stock fallback alone (the start of each first-person update, before
// the local player moves): "wav/switch.wav" when the held tool fell back.
void weapons_fallback(ToolUse& use, ToolContext& ctx, ToolOutput& out);

// Every fixed step: the local tool use when `first_person` (out-of-stock fallback,
// item timing, reload or firing, building, grenades in the hand), then every
// player's spade, other players' simulated shots and the aim target.
void weapons_frame(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool first_person);
// Whose own body the aim ray leaves out: the followed player while the camera
// rides along (spectator follow and follow modes), else the local player.
uint8_t weapons_aim_viewer(const Camera& camera, uint8_t local_id);

// One fixed step of tool use: the queued commands in their order (then
// forgotten), then weapons_frame. A primary press whose release came before
// the step still holds the button for this one step, so a click shorter than
// a frame fires, builds or swings exactly once at any frame rate.
void weapons_step(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool first_person);

// Sends the collected packets (when connected) and plays the sounds.
void weapons_flush(const ToolOutput& out, Network& network, SoundSystem& sound);

// Forgets the reload, the line drag and the aim target (the local player spawned).
void weapons_reset(ToolUse& use);
