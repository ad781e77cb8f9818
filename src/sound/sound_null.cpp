// SPDX-License-Identifier: GPL-3.0-or-later
// Null sound backend: stands in when no output device opens; plays nothing.
#include "sound/sound_backend.h"

namespace {

class NullBackend final : public SoundBackend {
  public:
    uint32_t buffer_create(std::span<const int16_t>, int) override { return 0; }
    uint32_t source_start(const SoundSourceStart&) override { return 0; }
    bool source_stopped(uint32_t) override { return true; }
    void source_move(uint32_t, const float[3], const float[3]) override {}
    void source_delete(uint32_t) override {}
    void listener_place(const float[3], const float[3], const float[3], const float[3]) override {}
    void listener_gain(float) override {}
};

} // namespace

std::unique_ptr<SoundBackend> sound_null_backend() {
    return std::make_unique<NullBackend>();
}
