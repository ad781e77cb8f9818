// SPDX-License-Identifier: GPL-3.0-or-later
// Sound synthesiser of the asset generator: mono signals of floats at one
// sample rate, built from oscillators, noise, filters and envelopes, levelled
// and written as 16-bit PCM WAV. Everything is deterministic: noise comes from
// seeded generators, so the same calls give the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int SYNTH_RATE = 44100; // samples per second

using Wave = std::vector<float>; // samples, full scale +-1

// xorshift32: small and fixed, so files do not change with the C++ library.
struct SynthRng {
    uint32_t state;
    explicit SynthRng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float uniform() { return static_cast<float>(next() >> 8) / 16777216.0F; } // [0, 1)
    float bipolar() { return uniform() * 2.0F - 1.0F; }                       // [-1, 1)
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

enum class Osc { Sine, Triangle, Saw, Square };
enum class Filter { Low, High, Band };

size_t synth_samples(float seconds);
Wave synth_silence(float seconds);
// White noise.
Wave synth_noise(float seconds, SynthRng& rng);
// An oscillator gliding exponentially from f0 to f1 hertz over its length.
Wave synth_osc(float seconds, Osc shape, float f0, float f1);
// Second-order state-variable filter; the cutoff glides exponentially from
// f0 to f1 hertz. `q` is the resonance (0.707 flat).
void synth_filter(Wave& w, Filter kind, float f0, float f1, float q = 0.707F);
// Linear rise over `attack` seconds, then exponential decay with time
// constant `decay` seconds.
void synth_env(Wave& w, float attack, float decay);
// Linear fade in over `in` and out over `out` seconds.
void synth_fade(Wave& w, float in, float out);
// A bell-shaped swell peaking at `peak` seconds (0..length).
void synth_swell(Wave& w, float peak);
// Ringing partials: base x ratio hertz, each decaying with its time constant.
Wave synth_modes(float seconds, float base, std::span<const float> ratios, std::span<const float> decays,
                 std::span<const float> gains);
// Adds `src` x gain into `dst` starting at `at` seconds, growing `dst`.
void synth_add(Wave& dst, const Wave& src, float at, float gain = 1.0F);
// Multiplies sample by sample (shorter one bounds).
void synth_multiply(Wave& w, const Wave& by);
// Late copies: each echo is `gain` times the previous, lowpassed at `tone` Hz.
void synth_echo(Wave& w, float delay, float gain, int count, float tone);
// Soft saturation: tanh(drive x) / tanh(drive).
void synth_drive(Wave& w, float drive);
// Levels the signal: its loudest 50 ms stretch gets an RMS of `level_db`
// dBFS; peaks above -1 dBFS are bent down smoothly by a soft limiter.
void synth_level(Wave& w, float level_db);
// RMS of the loudest 50 ms window, and the peak, full scale 1.
float synth_window_rms(const Wave& w);
float synth_peak(const Wave& w);
// A RIFF WAVE file: 16-bit PCM, one channel, SYNTH_RATE, written by
// libsndfile; empty when it fails.
std::vector<uint8_t> synth_wav_bytes(const Wave& w);
