// SPDX-License-Identifier: GPL-3.0-or-later
// Sound backend: the small device interface the sound system drives. The
// OpenAL backend (sound_openal.cpp) plays through a real output device; the
// null backend stands in when no device opens. Positions and distances given
// here are already in the device's units (game frame x 0.6).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// How one source starts (see the sound system for the local/positional rule).
struct SoundSourceStart {
    uint32_t buffer;    // backend buffer name
    bool relative;      // position relative to the listener
    float ref_distance; // full volume up to here
    float max_distance; // silent from here on (linear distance, clamped)
    float position[3];
};

class SoundBackend {
  public:
    virtual ~SoundBackend() = default;
    // A mono 16-bit buffer at `sample_rate`; 0 when it cannot be made.
    virtual uint32_t buffer_create(std::span<const int16_t> mono, int sample_rate) = 0;
    // Starts one source (pitch 1, gain 1, no velocity, not looping); 0 when
    // it cannot be created or started.
    virtual uint32_t source_start(const SoundSourceStart& start) = 0;
    virtual bool source_stopped(uint32_t source) = 0;
    virtual void source_move(uint32_t source, const float position[3], const float velocity[3]) = 0;
    virtual void source_delete(uint32_t source) = 0;
    // Listener placement; `at` and `up` orient it.
    virtual void listener_place(const float position[3], const float velocity[3], const float at[3],
                                const float up[3]) = 0;
    virtual void listener_gain(float gain) = 0;
};

// Opens the output device (`device_name` null: the default device), makes a
// context current and selects the linear, clamped distance model. On failure
// returns null and sets `failure` to the log line.
std::unique_ptr<SoundBackend> sound_openal_open(const char* device_name, std::string& failure);

// A backend that plays nothing: every buffer and source request fails.
std::unique_ptr<SoundBackend> sound_null_backend();
