// SPDX-License-Identifier: GPL-3.0-or-later
// Sound system: asset table, loading, the play rules for local and positional
// sources, the source list and the per-frame update, over a SoundBackend.
#include "sound/sound.h"

#include "base/file.h"
#include "base/log.h"
#include "sound/wav.h"

#include <mutex>
#include <new>
#include <string>

// Turns game events into short-lived sources on a replaceable backend. Opening picks a device or
// the null backend, loading fills one buffer per asset, and each play request starts a source and
// records it in a list. The per-frame update walks that list to move sources that follow a player
// and to delete those that have finished. Opening has to come before loading, because buffers are
// created through the backend in use at that moment. The event helpers at the end only pick a
// SoundId and touch no shared state.
static_assert(sizeof(SoundSource) == 12, "source records are 12 bytes");

namespace {

// Rows must stay in SoundId order, since loading pairs row i with sounds[i]: JUMP is 8, so
// "wav/jump.wav" is the ninth row. A missing row would still compile and leave a null file name at
// the end.
constexpr std::array<SoundAsset, SOUND_COUNT> assets = {{
    {"wav/footstep1.wav", 32},     {"wav/footstep2.wav", 32},    {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32},     {"wav/wade1.wav", 32},        {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},         {"wav/wade4.wav", 32},        {"wav/jump.wav", 32},
    {"wav/land.wav", 32},          {"wav/waterjump.wav", 32},    {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},       {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},           {"wav/fallhurt.wav", 32},     {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},        {"wav/semishoot.wav", 96},    {"wav/smgshoot.wav", 96},
    {"wav/shotgunshoot.wav", 96},  {"wav/semireload.wav", 16},   {"wav/smgreload.wav", 16},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},         {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32},     {"wav/build.wav", 32},        {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},         {"wav/death.wav", 24},        {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},       {"wav/switch.wav", 1024},     {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},       {"wav/debris.wav", 53},       {"wav/bounce.wav", 32},
    {"wav/impact.wav", 32},
}};

void scaled(const float in[3], float out[3]) {
    for(int i = 0; i < 3; i++)
        out[i] = in[i] * SOUND_SCALE;
}

} // namespace

const std::array<SoundAsset, SOUND_COUNT>& sound_assets() {
    return assets;
}

// Starting on the null backend means the pointer can be called before sound_open has run.
SoundSystem::SoundSystem() : backend(sound_null_backend()) {}

SoundSystem::~SoundSystem() {
    sound_close(*this);
}

// Can be repeated: a second call finds an empty list and swaps one null backend for another.
void sound_close(SoundSystem& sys) {
    {
        std::lock_guard lock(sys.sources.mutex);
        // Source names belong to the current backend, so they are deleted before it is replaced
        // below.
        for(const SoundSource& s : sys.sources.items)
            sys.backend->source_delete(s.source);
        sys.sources.items.clear();
    }
    sys.backend = sound_null_backend(); // the device backend closes its device
    sys.enabled = false;
}

void sound_init(SoundSystem& sys, int volume, const char* device_name) {
    sound_open(sys, volume, device_name);
    sound_load_assets(sys);
}

void sound_open(SoundSystem& sys, int volume, const char* device_name) {
    sound_close(sys); // a second start-up never leaves sources of an old device behind
    lockedlist_setup(sys.sources, SOUND_SOURCES_INITIAL);
    std::string failure;
    std::unique_ptr<SoundBackend> device = sound_openal_open(device_name, failure);
    if(!device) {
        log_warn("%s", failure.c_str());
        sys.enabled = false;
        sys.backend = sound_null_backend();
        return;
    }
    // Must be set before the volume call, which returns early while sound is disabled and would
    // leave the gain unset.
    sys.enabled = true;
    sys.backend = std::move(device);
    sound_set_volume(sys, volume);
}

void sound_load_assets(SoundSystem& sys) {
    for(size_t i = 0; i < SOUND_COUNT; i++)
        sound_load(sys, sys.sounds[i], assets[i].file, assets[i].max_distance);
}

bool sound_enabled(const SoundSystem& sys) {
    return sys.enabled;
}

void sound_load(SoundSystem& sys, Sound& sound, const char* file, float max_distance) {
    if(!sys.enabled)
        return;
    // Clearing the buffer first means every failure below leaves the sound silent.
    sound = Sound{0, SOUND_REF_DISTANCE, max_distance};
    try {
        std::optional<std::vector<uint8_t>> bytes = file_read_all(file);
        // Reported when the file gives no bytes; otherwise the decoder receives this string to
        // fill in its own reason.
        std::string why = "cannot be read";
        std::optional<WavData> wav;
        if(bytes)
            wav = wav_decode(*bytes, why);
        if(!wav) {
            log_error("Could not load sound %s", file);
            log_debug("%s: %s", file, why.c_str());
            return;
        }
        std::vector<int16_t> mono = wav_mix_mono(*wav);
        if(!sound_load_mono(sys, sound, mono, wav->sample_rate, max_distance))
            log_error("Could not load sound %s", file);
    } catch(const std::bad_alloc&) {
        log_alloc_failure(__func__, __LINE__); // FATAL, exit status 1
    }
}

// Unlike sound_load, this resets the record even when sound is disabled, so an earlier buffer name
// is not kept.
bool sound_load_mono(SoundSystem& sys, Sound& sound, std::span<const int16_t> mono, int sample_rate,
                     float max_distance) {
    sound = Sound{0, SOUND_REF_DISTANCE, max_distance};
    if(!sys.enabled || mono.empty() || sample_rate < 1)
        return false;
    sound.buffer = sys.backend->buffer_create(mono, sample_rate);
    return sound.buffer != 0;
}

const Sound& sound_get(const SoundSystem& sys, SoundId id) {
    return sys.sounds[static_cast<size_t>(id)];
}

void sound_play_local(SoundSystem& sys, const Sound& sound) {
    const float origin[3] = {0, 0, 0};
    sound_play_at(sys, true, sound, -1, origin);
}

// A sound with buffer 0 is dropped here, so callers need not check whether loading worked. For a
// local sound `position` is ignored and the start record keeps its zero offset from the listener.
void sound_play_at(SoundSystem& sys, bool local, const Sound& sound, int32_t player_id, const float position[3]) {
    if(!sys.enabled || sound.buffer == 0)
        return;
    SoundSourceStart start{};
    start.buffer = sound.buffer;
    start.relative = local;
    if(local) {
        start.ref_distance = 0.0F;
        start.max_distance = SOUND_LOCAL_MAX_DISTANCE;
    } else {
        // Distances are scaled like positions, so ranges stay right in blocks: a limit of 32
        // becomes 19.2 and the reference 0.1 becomes 0.06.
        start.ref_distance = sound.ref_distance * SOUND_SCALE;
        start.max_distance = sound.max_distance * SOUND_SCALE;
        scaled(position, start.position);
    }
    uint32_t source = sys.backend->source_start(start);
    if(source == 0)
        return; // dropped without a message
    lockedlist_add(sys.sources, SoundSource{source, static_cast<uint8_t>(local ? 1 : 0), player_id});
}

void sound_play_player(SoundSystem& sys, const Sound& sound, int32_t player_id, const float position[3]) {
    sound_play_at(sys, false, sound, player_id, position);
}

void sound_update(SoundSystem& sys, const SoundListener& listener, std::span<const SoundPlayerPose> players) {
    if(!sys.enabled)
        return;
    float pos[3], vel[3];
    scaled(listener.position, pos);
    scaled(listener.velocity, vel);
    // The game frame has y up. The view direction is passed unscaled because only its orientation
    // matters.
    const float up[3] = {0, 1, 0};
    sys.backend->listener_place(pos, vel, listener.at, up);

    // Held for the whole walk, because removal reorders the records that the index refers to.
    std::lock_guard lock(sys.sources.mutex);
    for(size_t i = 0; i < sys.sources.items.size();) {
        const SoundSource s = sys.sources.items[i];
        bool release = sys.backend->source_stopped(s.source);
        const SoundPlayerPose* pose = nullptr;
        // Sources with player_id -1 skip this and play until they stop. A local source with a
        // player id is never moved, but is still cut when that player disconnects.
        if(!release && s.player_id >= 0) {
            // The size test comes first, so an id beyond the span counts as disconnected instead
            // of being read.
            if(static_cast<size_t>(s.player_id) < players.size() && players[static_cast<size_t>(s.player_id)].connected)
                pose = &players[static_cast<size_t>(s.player_id)];
            else
                release = true; // the player left: cut the sound
        }
        if(release) {
            sys.backend->source_delete(s.source);
            lockedlist_remove(sys.sources, i);
            continue; // the last record moved into slot i
        }
        if(pose && !s.local) {
            scaled(pose->position, pos);
            scaled(pose->velocity, vel);
            sys.backend->source_move(s.source, pos, vel);
        }
        i++;
    }
}

void sound_set_volume(SoundSystem& sys, int volume) {
    if(!sys.enabled)
        return;
    // Clamped before dividing, so 7 gives 0.7 and 15 gives 1.0.
    int v = volume < 0 ? 0 : (volume > 10 ? 10 : volume);
    sys.backend->listener_gain(static_cast<float>(v) / 10.0F);
}

SoundId sound_footstep(bool wade, int random) {
    int pick = random % 4;
    // The remainder of a negative number is negative or zero in C++: -3 % 4 is -3, which becomes 1
    // and picks the second sound.
    if(pick < 0)
        pick += 4;
    SoundId first = wade ? SoundId::WADE1 : SoundId::FOOTSTEP1;
    // Relies on the four variants being consecutive in SoundId.
    return static_cast<SoundId>(static_cast<int>(first) + pick);
}

SoundId sound_landing(float fall, bool wade) {
    // Tested before `wade`, so a hard landing in water also gives FALLHURT; exactly 0.58 is still
    // a normal landing.
    if(fall > 0.58F)
        return SoundId::FALLHURT;
    return wade ? SoundId::WATERLAND : SoundId::LAND;
}

bool sound_weapon_shot(int weapon, SoundId& out) {
    constexpr std::array<SoundId, 3> shots = {SoundId::SEMISHOOT, SoundId::SMGSHOOT, SoundId::SHOTGUNSHOOT};
    // Checked before indexing; on false `out` is left untouched, so the caller must test the
    // result.
    if(weapon < 0 || weapon >= static_cast<int>(shots.size()))
        return false;
    out = shots[static_cast<size_t>(weapon)];
    return true;
}

bool sound_weapon_reload(int weapon, SoundId& out) {
    constexpr std::array<SoundId, 3> reloads = {SoundId::SEMIRELOAD, SoundId::SMGRELOAD, SoundId::SHOTGUNRELOAD};
    if(weapon < 0 || weapon >= static_cast<int>(reloads.size()))
        return false;
    out = reloads[static_cast<size_t>(weapon)];
    return true;
}

SoundId sound_countdown_beep(int seconds_left) {
    // Any value other than 1, including 0, gives BEEP2.
    return seconds_left == 1 ? SoundId::BEEP1 : SoundId::BEEP2;
}

SoundId sound_explosion(bool water) {
    return water ? SoundId::WATEREXPLODE : SoundId::EXPLODE;
}
