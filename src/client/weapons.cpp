// SPDX-License-Identifier: GPL-3.0-or-later
// Weapons: the local player's tool use and the effects of other players'
// shots and swings, over the shared rules; requests and sounds are collected.
#include "client/weapons.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "client/effects.h"
#include "client/network.h"
#include "sim/camera.h"
#include "sim/grenade.h"
#include "sim/particle.h"
#include "sim/tracer.h"

namespace {

// Turns the local player's input and the state of all players into shots, spade strikes, building
// and grenades. The sim rules decide what happens; the functions here apply the visible effects at
// once and collect packets and sounds in a ToolOutput, which weapons_flush later sends and plays
// in the order collected. Input handlers cover presses and releases, while weapons_frame does what
// continues over time, such as firing, reloading and placing blocks. Positions stay in game axes
// until a packet is built, where they are converted to the wire's.
Vec3 camera_eye(const Camera& camera) {
    return {camera.pos[0], camera.pos[1], camera.pos[2]};
}

Vec3 camera_view(const Camera& camera) {
    float f[3];
    camera_direction(camera, f);
    return {f[0], f[1], f[2]};
}

// Returns the live slot, so writes through it change the player everywhere. The local id must name
// an existing slot.
Player& local(ToolContext& ctx) {
    return ctx.players.slot[ctx.players.local_player_id];
}

uint8_t local_id(const ToolContext& ctx) {
    return ctx.players.local_player_id;
}

// Offline the packet is dropped here, so callers run the same code with or without a server.
void send(ToolContext& ctx, ToolOutput& out, const ToolPacket& packet) {
    if(ctx.connected)
        out.packets.push_back(packet);
}

void play_local(ToolOutput& out, SoundId id) {
    out.sounds.push_back({id, true, -1, {}});
}

void play_at(ToolOutput& out, SoundId id, Vec3 at) {
    out.sounds.push_back({id, false, -1, at});
}

// Rounds down, where a bare cast would round towards zero: -0.25 belongs to cell -1, not 0.
Cell cell_of(Vec3 p) {
    return {static_cast<int32_t>(std::floor(p.x)), static_cast<int32_t>(std::floor(p.y)),
            static_cast<int32_t>(std::floor(p.z))};
}

Vec3 cell_centre(Cell c) {
    return {static_cast<float>(c.x) + 0.5F, static_cast<float>(c.y) + 0.5F, static_cast<float>(c.z) + 0.5F};
}

// Takes a cell in game axes and converts it itself, so callers must not convert beforehand.
PacketBlockAction block_action(uint8_t id, uint8_t action, Cell c) {
    const MapCell wire = cell_game_to_store({c.x, c.y, c.z});
    return PacketBlockAction{id, action, wire.x, wire.y, wire.z};
}

// The wire colour is filled in reverse order: a block_color of 10, 20, 30 is passed as 30, 20, 10.
PacketSetColor set_color(uint8_t id, const Player& p) {
    return PacketSetColor{id, WireColor{p.block_color[2], p.block_color[1], p.block_color[0]}};
}

// The tool packet goes with the network's periodic sends, which see the change.
void tool_changed(ToolContext&, ToolOutput& out) {
    play_local(out, SoundId::SWITCH);
}

// Blood at the victim's eye plus the part's offset.
void blood(Effects& fx, const Player& victim, uint8_t part, float now) {
    static constexpr std::array<float, 5> OFFSET = {0.0F, 1.0F, 0.25F, -1.0F, 0.0F};
    // The part indexes the table, so 1 lifts the burst by 1.0 and 3 lowers it by 1.0. A part of 5
    // or more uses entry 0, no offset.
    const float dy = OFFSET[part < OFFSET.size() ? part : 0];
    particle_burst(fx.particles, fx.rng, PARTICLE_BLOOD, victim.eye + Vec3{0, dy, 0}, 3.5F, 0.4F, now);
}

// A local pellet's hit: block damage and the destroy request, or a reported player hit.
void local_pellet_hit(ToolContext& ctx, ToolOutput& out, const HitResult& hit, const WeaponInfo& w) {
    // Blocks in the layer below y = 1 take no damage and cause no request: a hit at 0.8 is
    // ignored, one at 1.0 counts.
    if(hit.type == HIT_BLOCK && hit.position.y >= 1.0F) {
        const Cell c = cell_of(hit.position);
        BlockDamage& entry = block_damage_add(ctx.effects.damage, c, w.block_damage, ctx.now);
        // The two flags are used separately: send decides whether a packet goes out for this hit,
        // while requested stops the chips.
        const DestroyRequest req = block_damage_request(entry, c, ctx.now);
        if(req.send)
            send(ctx, out, block_action(local_id(ctx), BLOCK_ACTION_DESTROY, c));
        if(!req.requested)
            particle_chips(ctx.effects.particles, ctx.effects.rng, world_color_game(ctx.world, c.x, c.y, c.z),
                           cell_centre(c), ctx.now);
    } else if(hit.type == HIT_PLAYER) {
        // The victim's state is left unchanged here; the hit is only shown, heard and reported.
        const Player& victim = ctx.players.slot[hit.player_id];
        play_at(out, hit.body_part == HIT_HEAD ? SoundId::WHACK : SoundId::HITPLAYER, victim.pos);
        blood(ctx.effects, victim, hit.body_part, ctx.now);
        send(ctx, out, PacketHit{hit.player_id, hit.body_part});
    }
}

void fire_local(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    const WeaponInfo& w = weapon_info(p.weapon);
    if(ctx.last_sent)
        use.weapon.sent_buttons = ctx.last_sent->buttons; // one record of the bits the server has
    const LocalShot shot = weapon_fire_local(use.weapon, use.spread, ctx.world, ctx.players, ctx.stock, ctx.now);
    // Written back only when connected, because offline the input packet is dropped and the server
    // never gets these bits.
    if(ctx.last_sent && ctx.connected)
        ctx.last_sent->buttons = use.weapon.sent_buttons;
    p.ammo = ctx.stock.ammo;
    // Queued before the pellets, so the server receives the button state ahead of the hits that
    // follow from it.
    if(shot.send_input)
        send(ctx, out, PacketWeaponInput{local_id(ctx), shot.buttons});
    // Taken once, before the recoil, so all pellets of the shot send the same orientation. A shot
    // of 8 pellets queues 8 orientation packets, each followed by its own hit or destroy request
    // if there is one.
    const Vec3 o = vec3_game_to_wire_dir(p.orientation);
    for(int32_t i = 0; i < shot.count; i++) {
        // Per pellet: the orientation, then what the pellet hit.
        send(ctx, out, PacketOrientationData{o.x, o.y, o.z});
        const Pellet& pe = shot.pellets[static_cast<size_t>(i)];
        local_pellet_hit(ctx, out, pe.hit, w);
        tracer_add(ctx.effects.tracers, tracer_make(ctx.world, ctx.players, p.weapon, shot.muzzle,
                                                    weapon_tracer_velocity(p, pe.dir), ctx.now));
    }
    // The recoil works in milliseconds, so 2.5 s becomes 2500. It is applied after the pellets
    // have been handled and so turns the view only for what comes next.
    const uint32_t ms = static_cast<uint32_t>(ctx.now * 1000.0F);
    weapon_apply_recoil(ctx.camera.rx, ctx.camera.ry, weapon_recoil(p, ms, ms));
    SoundId shot_sound;
    // The sound id is used only when the lookup succeeds, as it has no value before that.
    if(sound_weapon_shot(p.weapon, shot_sound))
        play_local(out, shot_sound);
    Particle casing = particle_casing(p, ctx.now);
    particle_add(ctx.effects.particles, casing);
}

void reload_advance(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    // The rules change the stock, and the player's own ammo fields are then copied from it so that
    // the two agree. Events other than a loaded shell or the final cocking make no sound.
    const ReloadEvent e = weapon_reload_advance(use.weapon, p, ctx.stock, ctx.now);
    p.ammo = ctx.stock.ammo;
    p.ammo_reserve = ctx.stock.ammo_reserve;
    if(e == ReloadEvent::SHELL)
        play_local(out, SoundId::SHOTGUNRELOAD);
    else if(e == ReloadEvent::DONE_COCK)
        play_local(out, SoundId::COCK);
}

void throw_grenade(ToolContext& ctx, ToolOutput& out, const GrenadeThrow& g) {
    // The grenade flies locally at once, without waiting for the server. The packet carries the
    // same fuse, position and velocity in wire axes; the velocity goes through the direction
    // conversion, not the one for positions.
    effects_add_grenade(ctx.effects, g.fuse, g.position, g.velocity, ctx.now);
    const Vec3 at = vec3_game_to_wire(g.position);
    const Vec3 v = vec3_game_to_wire_dir(g.velocity);
    send(ctx, out, PacketGrenade{local_id(ctx), g.fuse, at.x, at.y, at.z, v.x, v.y, v.z});
}

// The spade of one player this frame.
void spade_frame(ToolContext& ctx, ToolOutput& out, uint8_t id, Vec3 dir) {
    const SpadeResult r = spade_update(ctx.players, id, ctx.world, dir, ctx.now);
    const Player& p = ctx.players.slot[id];
    const bool is_local = id == local_id(ctx);
    // Worked out for every result but used only in the block cases.
    const Cell c = cell_of(r.hit.position);
    switch(r.action) {
    case SpadeAction::NONE: break;
    case SpadeAction::WOOSH: play_at(out, SoundId::WOOSH, p.pos); break;
    case SpadeAction::HIT_BLOCK: {
        play_at(out, SoundId::HITGROUND, cell_centre(c));
        DestroyRequest req;
        // Only the local player's strikes add block damage and ask for destruction; those of
        // others give just sound and chips.
        if(is_local) {
            req = spade_block_strike(ctx.effects.damage, c, ctx.now);
            if(req.send)
                send(ctx, out, block_action(id, BLOCK_ACTION_DESTROY, c));
        }
        if(!req.requested)
            particle_chips(ctx.effects.particles, ctx.effects.rng, world_color_game(ctx.world, c.x, c.y, c.z),
                           cell_centre(c), ctx.now);
        break;
    }
    case SpadeAction::HIT_PLAYER:
        // The sound comes from the player who strikes, the blood from the one who is struck.
        play_at(out, SoundId::WHACK, p.pos);
        blood(ctx.effects, ctx.players.slot[r.hit.player_id], r.hit.body_part, ctx.now);
        if(is_local)
            send(ctx, out, PacketHit{r.hit.player_id, HIT_MELEE});
        break;
    case SpadeAction::DIG_THREE:
        play_at(out, SoundId::HITGROUND, cell_centre(c));
        // No block is removed here; the local player only asks the server for it.
        if(is_local)
            send(ctx, out, block_action(id, BLOCK_ACTION_DESTROY_THREE, c));
        break;
    }
}

// Another player's simulated shot: effects only, no damage and no packets.
void remote_shot(ToolUse& use, ToolContext& ctx, ToolOutput& out, uint8_t id) {
    Player& p = ctx.players.slot[id];
    // Other players' shots are timed here from their slot state, so this runs for each of them on
    // every frame and mostly has nothing to do until one is due.
    if(!weapon_remote_shot_due(p, ctx.now))
        return;
    SoundId shot_sound;
    // Carries the shooter's id, so weapons_flush plays it as that player's sound and not merely at
    // a place.
    if(sound_weapon_shot(p.weapon, shot_sound))
        out.sounds.push_back({shot_sound, false, id, p.pos});
    // One ray stands for the whole shot whatever the weapon. It draws on the same spread state as
    // the local player's shots.
    const Vec3 dir = weapon_spread(use.spread, p, p.orientation);
    const Vec3 muzzle = player_view_point(p);
    const HitResult hit = weapon_hitscan(ctx.world, ctx.players, id, muzzle, dir, WEAPON_RANGE, ctx.now);
    tracer_add(ctx.effects.tracers,
               tracer_make(ctx.world, ctx.players, p.weapon, muzzle, weapon_tracer_velocity(p, dir), ctx.now));
    particle_add(ctx.effects.particles, particle_casing(p, ctx.now));
    if(hit.type == HIT_BLOCK) {
        const Cell c = cell_of(hit.position);
        particle_chips(ctx.effects.particles, ctx.effects.rng, world_color_game(ctx.world, c.x, c.y, c.z),
                       cell_centre(c), ctx.now);
    } else if(hit.type == HIT_PLAYER) {
        const Player& victim = ctx.players.slot[hit.player_id];
        play_at(out, hit.body_part == HIT_HEAD ? SoundId::WHACK : SoundId::HITPLAYER, victim.pos);
        blood(ctx.effects, victim, hit.body_part, ctx.now);
    }
}

void local_frame(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    if(!p.alive)
        return;
    // Done first so that the rest of the frame already sees the replacement tool.
    if(tool_fallback(use.tools, p, ctx.stock, ctx.now))
        tool_changed(ctx, out);
    tool_item_frame(p, ctx.now);
    // Reloading and firing exclude each other within a frame, so a reload that ends now allows a
    // shot on the next frame at the earliest.
    if(use.weapon.reloading) {
        reload_advance(use, ctx, out);
    } else if(weapon_fire_ready(use.weapon, p, ctx.stock, ctx.now, ctx.menu_open)) {
        fire_local(use, ctx, out);
    }
    // Tried on every frame while the button is held. build_place has the last word and may return
    // no cell, in which case nothing is sent.
    if(p.held_tool == TOOL_BLOCK && (p.input_buttons & BUTTON_PRIMARY)) {
        const std::optional<Cell> target = weapons_build_target(ctx.world, ctx.camera);
        if(const std::optional<Cell> cell =
               build_place(p, ctx.stock, target, camera_eye(ctx.camera), ctx.now, ctx.menu_open))
            send(ctx, out, block_action(local_id(ctx), BLOCK_ACTION_BUILD, *cell));
    }
    GrenadeThrow held;
    // A grenade held too long leaves the hand without a button release; held is filled only when
    // the check returns true.
    if(p.held_tool == TOOL_GRENADE && (p.input_buttons & BUTTON_PRIMARY) &&
       grenade_hand_explosion(p, ctx.stock, ctx.now, held))
        throw_grenade(ctx, out, held);
}

} // namespace

// Traces from the camera's eye along its view, so the target follows the camera and not the
// player's orientation. Empty when the trace finds nothing.
std::optional<Cell> weapons_build_target(const WorldQuery& world, const Camera& camera) {
    const std::optional<BlockTraceResult> r =
        block_trace(world, camera_eye(camera), camera_view(camera), TraceMode::BUILD);
    if(!r)
        return std::nullopt;
    return r->cell;
}

void weapons_select(ToolUse& use, ToolContext& ctx, ToolOutput& out, uint8_t tool) {
    if(ctx.menu_open)
        return;
    // The sound is tied to the result, so a selection that tool_select turns down stays silent.
    if(tool_select(use.tools, local(ctx), tool, ctx.now))
        tool_changed(ctx, out);
}

void weapons_fallback(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    if(p.alive && tool_fallback(use.tools, p, ctx.stock, ctx.now))
        tool_changed(ctx, out);
}

void weapons_last_tool(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    // The tool is compared before and after the swap, so a swap that leaves the same tool in hand
    // makes no sound.
    const uint8_t before = p.held_tool;
    tool_swap_last(use.tools, p, ctx.now);
    if(p.held_tool != before)
        tool_changed(ctx, out);
}

void weapons_wheel(ToolUse& use, ToolContext& ctx, ToolOutput& out, int offset) {
    if(offset == 0)
        return;
    // Every turn clicks, also one that lands on the tool already held.
    tool_wheel(use.tools, local(ctx), ctx.stock, offset, ctx.now);
    tool_changed(ctx, out);
}

void weapons_primary(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool pressed) {
    Player& p = local(ctx);
    if(pressed) {
        // A press gives only the empty click or the grenade pin; the shots themselves come from
        // local_frame while the button state lasts.
        const PressEffects fx = weapon_primary_press(use.weapon, p, ctx.stock, ctx.now);
        if(fx.empty_click) {
            play_local(out, SoundId::EMPTY);
            out.reload_notice = true;
        }
        if(fx.pin)
            play_local(out, SoundId::PIN);
        return;
    }
    // Release is handled for any held tool, and the rule decides whether a grenade is due. A dead
    // player throws nothing.
    if(p.alive && weapon_grenade_release_allowed(p, ctx.stock, ctx.now))
        throw_grenade(ctx, out, grenade_throw(p, ctx.stock, ctx.now));
}

void weapons_secondary(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool pressed) {
    Player& p = local(ctx);
    const Vec3 eye = camera_eye(ctx.camera);
    if(pressed) {
        if(p.held_tool == TOOL_GUN) {
            // Drops a line begun with the block tool, so releasing the button after a switch to
            // the gun does not build it.
            use.line.dragging = false;
            weapon_secondary_press(p, ctx.hold_down_sights, ctx.now);
        } else if(p.held_tool == TOOL_BLOCK) {
            build_line_press(use.line, p, weapons_build_target(ctx.world, ctx.camera), eye, ctx.now);
        }
        return;
    }
    // Called on every release; without a finished line the result is empty and nothing is sent.
    const std::optional<LineRequest> line =
        build_line_release(use.line, p, ctx.stock, weapons_build_target(ctx.world, ctx.camera), eye, ctx.now);
    if(!line)
        return;
    const MapCell a = cell_game_to_store({line->start.x, line->start.y, line->start.z});
    const MapCell b = cell_game_to_store({line->end.x, line->end.y, line->end.z});
    send(ctx, out, PacketBlockLine{local_id(ctx), a.x, a.y, a.z, b.x, b.y, b.z});
}

void weapons_reload(ToolUse& use, ToolContext& ctx, ToolOutput& out) {
    Player& p = local(ctx);
    if(p.held_tool != TOOL_GUN || !weapon_reload_start(use.weapon, p, ctx.stock, ctx.now))
        return;
    SoundId reload_sound;
    if(sound_weapon_reload(p.weapon, reload_sound))
        play_local(out, reload_sound);
    // The packet has one byte for each count, so the values are clamped first: 300 is sent as 255
    // where a plain cast would give 44.
    send(ctx, out,
         PacketWeaponReload{local_id(ctx), static_cast<uint8_t>(std::clamp(ctx.stock.ammo, 0, 255)),
                            static_cast<uint8_t>(std::clamp(ctx.stock.ammo_reserve, 0, 255))});
}

void weapons_palette(ToolUse&, ToolContext& ctx, ToolOutput& out, PaletteKey key) {
    Player& p = local(ctx);
    if(p.held_tool != TOOL_BLOCK)
        return;
    // The colour is changed locally first, and the packet is then built from the updated player.
    const Rgb next = palette_step({p.block_color[0], p.block_color[1], p.block_color[2]}, key);
    for(size_t i = 0; i < 3; i++)
        p.block_color[i] = next[i];
    send(ctx, out, set_color(local_id(ctx), p));
}

void weapons_sample_color(ToolUse&, ToolContext& ctx, ToolOutput& out, Vec3 fog) {
    Player& p = local(ctx);
    if(p.held_tool != TOOL_BLOCK)
        return;
    tool_change_effects(p, ctx.now);
    // The ray follows the camera's view. Its result goes to build_sample_color whatever it struck,
    // along with the fog colour and the block damage.
    const HitResult hit =
        player_hitscan(ctx.world, ctx.players, local_id(ctx), camera_view(ctx.camera), WEAPON_RANGE, ctx.now);
    const Rgb c = build_sample_color(hit, ctx.world, ctx.effects.damage, ctx.players, fog);
    for(size_t i = 0; i < 3; i++)
        p.block_color[i] = c[i];
    send(ctx, out, set_color(local_id(ctx), p));
}

void weapons_frame(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool first_person) {
    if(first_person)
        local_frame(use, ctx, out);
    const uint8_t me = local_id(ctx);
    const Vec3 view = camera_view(ctx.camera);
    for(int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = ctx.players.slot[static_cast<size_t>(id)];
        if(!p.connected || (p.team != 0 && p.team != 1))
            continue;
        const bool is_local = id == me;
        spade_frame(ctx, out, static_cast<uint8_t>(id), is_local && first_person ? view : p.orientation);
        if(!is_local)
            remote_shot(use, ctx, out, static_cast<uint8_t>(id));
    }
    const std::optional<AimTarget> aim =
        weapon_aim_target(ctx.players, weapons_aim_viewer(ctx.camera, me), camera_eye(ctx.camera), view, ctx.now);
    use.aim = aim;
}

void weapons_step(ToolUse& use, ToolContext& ctx, ToolOutput& out, bool first_person) {
    bool pressed = false;  // a primary press came since the last step
    bool released = false; // ... and its release after it
    for(const ToolCommand& c : use.commands) {
        switch(c.kind) {
        case ToolCommandKind::PRIMARY:
            weapons_primary(use, ctx, out, c.pressed);
            if(c.pressed) {
                pressed = true;
                released = false;
            } else if(pressed) {
                released = true;
            }
            break;
        case ToolCommandKind::SECONDARY: weapons_secondary(use, ctx, out, c.pressed); break;
        case ToolCommandKind::SELECT: weapons_select(use, ctx, out, c.tool); break;
        case ToolCommandKind::LAST_TOOL: weapons_last_tool(use, ctx, out); break;
        case ToolCommandKind::RELOAD: weapons_reload(use, ctx, out); break;
        case ToolCommandKind::PALETTE: weapons_palette(use, ctx, out, c.palette); break;
        case ToolCommandKind::SAMPLE: weapons_sample_color(use, ctx, out, ctx.fog); break;
        case ToolCommandKind::WHEEL: weapons_wheel(use, ctx, out, c.offset); break;
        }
    }
    use.commands.clear();
    Player& p = local(ctx);
    // The held-button bit comes from the sub-steps' polling, which never sees
    // a press released within one frame: the press itself holds it here.
    const bool latched = first_person && pressed && !(p.input_buttons & BUTTON_PRIMARY);
    if(latched)
        p.input_buttons |= BUTTON_PRIMARY;
    weapons_frame(use, ctx, out, first_person);
    if(latched && released)
        p.input_buttons &= static_cast<uint8_t>(~BUTTON_PRIMARY);
}

uint8_t weapons_aim_viewer(const Camera& camera, uint8_t local_id) {
    const bool following = camera.mode == CAMERAMODE_FOLLOW || (camera.mode == CAMERAMODE_SPECTATOR && camera.follow);
    if(following && camera.follow_id >= 0 && camera.follow_id < PLAYERS_MAX)
        return static_cast<uint8_t>(camera.follow_id);
    return local_id;
}

void weapons_flush(const ToolOutput& out, Network& network, SoundSystem& sound) {
    if(network.connected)
        for(const ToolPacket& packet : out.packets)
            std::visit([&network](const auto& p) { network_send_packet(network, p); }, packet);
    if(!sound_enabled(sound))
        return;
    for(const ToolSound& s : out.sounds) {
        const Sound& asset = sound_get(sound, s.sound);
        const float at[3] = {s.position.x, s.position.y, s.position.z};
        if(s.local)
            sound_play_local(sound, asset);
        else if(s.player_id >= 0)
            sound_play_player(sound, asset, s.player_id, at);
        else
            sound_play_at(sound, false, asset, -1, at);
    }
}

void weapons_reset(ToolUse& use) {
    // Ends a running reload, an open line drag and the aim target. The held tool, the spread and
    // the record of sent buttons are left as they are.
    use.weapon.reloading = false;
    use.line.dragging = false;
    use.aim.reset();
}
