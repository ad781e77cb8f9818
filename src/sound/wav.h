// SPDX-License-Identifier: GPL-3.0-or-later
// WAV decoding: RIFF WAVE bytes to 16-bit samples through libsndfile, and the
// mix-down of any channel count to mono. Pure: no audio device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Decoded sound: `samples` holds frames x channels interleaved 16-bit values.
struct WavData {
    int channels = 0;
    int sample_rate = 0; // frames per second
    std::vector<int16_t> samples;
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Highest sample rate accepted; above it a file is refused as malformed.
inline constexpr int WAV_MAX_SAMPLE_RATE = 768000;

// Decodes a RIFF WAVE file held in `bytes`: PCM (8 to 32 bit), IEEE float and
// double, A-law and mu-law, converted to 16 bit. The frame count of the header
// is never trusted: samples are read until the data actually present ends.
// Other containers and encodings, no channels, no frames or an unusable rate
// are refused: nothing is returned and `why` says what was wrong.
std::optional<WavData> wav_decode(std::span<const uint8_t> bytes, std::string& why);

// One mono sample per frame: the integer average of the frame's channels,
// truncated towards zero (for two channels (l + r) / 2).
std::vector<int16_t> wav_mix_mono(const WavData& wav);
