// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes through the sound loader's WAV decoder and the
// mix-down. Whatever decodes must hold whole frames, no more samples than the
// file has bytes, and mix down to one sample per frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    std::optional<WavData> wav = wav_decode(std::span<const uint8_t>(data, size), why);
    if(!wav)
        return 0;
    if(wav->channels < 1 || wav->samples.empty() || wav->samples.size() % static_cast<size_t>(wav->channels) != 0 ||
       wav->samples.size() > size || wav->sample_rate < 1)
        std::abort();
    if(wav_mix_mono(*wav).size() != wav->frames())
        std::abort();
    return 0;
}
