// SPDX-License-Identifier: GPL-3.0-or-later
// Sound update cost on a real OpenAL Soft device (the null backend unless
// ALSOFT_DRIVERS says otherwise): one frame's sound_update with 64 playing
// sources that follow players, against the same update with none (the
// listener alone). Goal: under 0.1 ms per frame with 64 sources.
#include "sound/sound.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// One device for the whole run, with a minute-long buffer so that no source
// ends while it is measured.
struct Rig {
    SoundSystem sys;
    Sound sound;
    std::array<SoundPlayerPose, 256> players{};
    bool ok = false;
    Rig() {
        setenv("ALSOFT_DRIVERS", "null", 0);
        sound_open(sys, 10);
        std::vector<int16_t> samples(22050 * 60);
        for(size_t i = 0; i < samples.size(); i++)
            samples[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
        ok = sound_enabled(sys) && sound_load_mono(sys, sound, samples, 22050, 96);
        for(size_t id = 0; id < players.size(); id++)
            players[id] = {true, {static_cast<float>(id), 40, 256}, {0.1F, 0, 0}};
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_SoundUpdate(benchmark::State& state) {
    Rig& r = rig();
    if(!r.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    for(int i = 0; i < n; i++)
        sound_play_player(r.sys, r.sound, i, r.players[static_cast<size_t>(i)].position);
    SoundListener listener = {{256, 50, 256}, {0, 0, 0}, {0, 0, 1}};
    float t = 0;
    for(auto _ : state) {
        t += 0.01F;
        listener.position[0] = 256 + std::sin(t);
        sound_update(r.sys, listener, r.players);
    }
    {
        std::lock_guard lock(r.sys.sources.mutex);
        state.counters["sources"] = static_cast<double>(r.sys.sources.items.size());
        for(const SoundSource& s : r.sys.sources.items)
            r.sys.backend->source_delete(s.source);
        r.sys.sources.items.clear();
    }
}
BENCHMARK(BM_SoundUpdate)->Arg(0)->Arg(64)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
