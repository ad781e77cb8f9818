// SPDX-License-Identifier: GPL-3.0-or-later
// Sound system: the game's sound assets, short-lived sources that play them at
// the listener ("local") or at a point in the world (optionally following a
// player), the listener on the camera and the release of finished sources.
// Positions come in the game frame (y up, blocks); the device gets them x 0.6.
#pragma once

#include "base/lockedlist.h"
#include "sound/sound_backend.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

// Every sound asset, in load order.
enum class SoundId : uint8_t {
    FOOTSTEP1,
    FOOTSTEP2,
    FOOTSTEP3,
    FOOTSTEP4,
    WADE1,
    WADE2,
    WADE3,
    WADE4,
    JUMP,
    LAND,
    WATERJUMP,
    WATERLAND,
    EXPLODE,
    WATEREXPLODE,
    GRENADEBOUNCE,
    PIN,
    FALLHURT,
    PICKUP,
    HORN,
    SEMISHOOT,
    SMGSHOOT,
    SHOTGUNSHOOT,
    SEMIRELOAD,
    SMGRELOAD,
    SHOTGUNRELOAD,
    COCK,
    HITGROUND,
    HITPLAYER,
    BUILD,
    WOOSH,
    WHACK,
    DEATH,
    BEEP1,
    BEEP2,
    SWITCH,
    EMPTY,
    INTRO,
    DEBRIS,
    BOUNCE,
    IMPACT,
    COUNT
};
inline constexpr size_t SOUND_COUNT = static_cast<size_t>(SoundId::COUNT);

struct SoundAsset {
    const char* file;   // relative to the working directory, e.g. "wav/jump.wav"
    float max_distance; // blocks
};

// The asset table, indexed by SoundId.
const std::array<SoundAsset, SOUND_COUNT>& sound_assets();

// World units reach the device scaled by this factor.
inline constexpr float SOUND_SCALE = 0.6F;
// Reference distance of every positional sound, blocks.
inline constexpr float SOUND_REF_DISTANCE = 0.1F;
// Distance limit of local sources (device units).
inline constexpr float SOUND_LOCAL_MAX_DISTANCE = 2048.0F;
// Initial room of the source list.
inline constexpr size_t SOUND_SOURCES_INITIAL = 256;

// One loaded asset. A buffer of 0 is a sound that failed to load: it is silent.
struct Sound {
    uint32_t buffer = 0;
    float ref_distance = SOUND_REF_DISTANCE; // blocks
    float max_distance = 0.0F;               // blocks
};

// A playing source (12 bytes).
struct SoundSource {
    uint32_t source;   // backend source name
    uint8_t local;     // 1: attached to the listener
    int32_t player_id; // followed player, -1 for none
};

// Where the listener is, from the camera (game frame).
struct SoundListener {
    float position[3];
    float velocity[3]; // blocks per second
    float at[3];       // view direction
};

// What the update needs of a player slot (indexed by player id).
struct SoundPlayerPose {
    bool connected = false;
    float position[3] = {0, 0, 0}; // the player's pos
    float velocity[3] = {0, 0, 0}; // the player's velocity
};

// The module record; the client owns one. Not copyable or movable.
struct SoundSystem {
    bool enabled = true; // cleared when no device or context could be opened
    std::unique_ptr<SoundBackend> backend;
    LockedList<SoundSource> sources;
    std::array<Sound, SOUND_COUNT> sounds;
    SoundSystem();
    ~SoundSystem(); // sound_close
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
};

// Start-up: the source list, the output device (`device_name` null: the
// default one), the distance model, the listener gain volume / 10 and every
// asset of the table. Without a device: one WARN line, sound disabled, no
// file opened; every other call stays valid and does nothing.
void sound_init(SoundSystem& sys, int volume, const char* device_name = nullptr);
// The two halves of start-up: the device with the listener gain, then the assets.
void sound_open(SoundSystem& sys, int volume, const char* device_name = nullptr);
void sound_load_assets(SoundSystem& sys);

bool sound_enabled(const SoundSystem& sys);

// Deletes every source and closes the device; sound is disabled afterwards
// (the destructor does the same; the exit handler may call it earlier).
void sound_close(SoundSystem& sys);

// Loads a WAV file into `sound` (nothing when sound is disabled). A missing or
// malformed file logs ERROR "Could not load sound %s" and leaves it silent.
void sound_load(SoundSystem& sys, Sound& sound, const char* file, float max_distance);
// The same from mono samples already in memory. False when no buffer was made.
bool sound_load_mono(SoundSystem& sys, Sound& sound, std::span<const int16_t> mono, int sample_rate,
                     float max_distance);

const Sound& sound_get(const SoundSystem& sys, SoundId id);

// Plays at the listener, the same loudness wherever the camera is.
void sound_play_local(SoundSystem& sys, const Sound& sound);
// Local when `local` is set, else at `position` (game frame) with the sound's
// distance limits; `player_id` >= 0 makes the source follow that player.
void sound_play_at(SoundSystem& sys, bool local, const Sound& sound, int32_t player_id, const float position[3]);
// Positional at the player's `position`, following the player.
void sound_play_player(SoundSystem& sys, const Sound& sound, int32_t player_id, const float position[3]);

// Once per frame after rendering: the listener from the camera; finished
// sources and those whose player left are released; positional sources that
// follow a player move with it. `players` is indexed by player id; ids beyond
// it count as not connected.
void sound_update(SoundSystem& sys, const SoundListener& listener, std::span<const SoundPlayerPose> players);

// Listener gain = volume / 10, volume clamped to 0..10.
void sound_set_volume(SoundSystem& sys, int volume);

// Which asset a game event plays. Values from the wire (weapon numbers) are
// checked here: an unknown weapon has no sound.
// One of the four footsteps (wade1..4 in the water layer), by `random` mod 4.
SoundId sound_footstep(bool wade, int random);
// Landing with fall speed `fall` (only when it is above 0.24): a hard landing
// above 0.58, else the water or the dry landing.
SoundId sound_landing(float fall, bool wade);
// Shot and reload sounds of weapons 0 (rifle), 1 (SMG), 2 (shotgun); false
// for any other weapon number.
bool sound_weapon_shot(int weapon, SoundId& out);
bool sound_weapon_reload(int weapon, SoundId& out);
// The respawn countdown: beep1 for 1, beep2 for 2 and 3.
SoundId sound_countdown_beep(int seconds_left);
// A grenade explosion's sound: `water` when it went off in the bottom (water)
// layer, as the grenade's own step decides.
SoundId sound_explosion(bool water);
