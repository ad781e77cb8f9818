// SPDX-License-Identifier: GPL-3.0-or-later
// Sound synthesiser: generators, the state-variable filter, envelopes, the
// leveller and the WAV writer.
#include "synth.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979F;
constexpr float DT = 1.0F / static_cast<float>(SYNTH_RATE);

// The interpolation is geometric, so equal steps of t give equal pitch intervals: 100 to 400 Hz
// passes 200 Hz at t = 0.5. Both ends must be nonzero and of the same sign; equal ends give a
// constant.
float glide(float f0, float f1, float t) { // t in 0..1
    return f0 * std::pow(f1 / f0, t);
}

// libsndfile's virtual I/O over a byte vector: the WAV is made in memory and
// then written once, through the safe file writer.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : memory_length(user);
    if(base + offset < 0)
        return -1;
    f->at = base + offset;
    return f->at;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t left = std::max<sf_count_t>(0, memory_length(user) - f->at);
    const sf_count_t n = std::min(count, left);
    if(n > 0)
        std::memcpy(out, f->bytes.data() + f->at, static_cast<size_t>(n));
    f->at += n;
    return n;
}

sf_count_t memory_write(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const size_t end = static_cast<size_t>(f->at + count);
    if(end > f->bytes.size())
        f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->at, in, static_cast<size_t>(count));
    f->at += count;
    return count;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

} // namespace

// Fractions of a sample are cut off, so 0.05 s gives 2205 samples. Zero and negative lengths give
// 0, which keeps the cast to an unsigned type valid.
size_t synth_samples(float seconds) {
    return seconds > 0 ? static_cast<size_t>(seconds * static_cast<float>(SYNTH_RATE)) : 0;
}

Wave synth_silence(float seconds) {
    return Wave(synth_samples(seconds), 0.0F);
}

Wave synth_noise(float seconds, SynthRng& rng) {
    Wave w(synth_samples(seconds));
    for(float& s : w)
        s = rng.bipolar();
    return w;
}

Wave synth_osc(float seconds, Osc shape, float f0, float f1) {
    Wave w(synth_samples(seconds));
    double phase = 0; // cycles
    for(size_t i = 0; i < w.size(); i++) {
        // Runs from 0 on the first sample to exactly 1 on the last; a single sample would
        // otherwise divide by zero.
        float t = w.size() > 1 ? static_cast<float>(i) / static_cast<float>(w.size() - 1) : 0.0F;
        float p = static_cast<float>(phase - std::floor(phase));
        switch(shape) {
        case Osc::Sine: w[i] = std::sin(2 * PI * p); break;
        // Starts at the trough: p = 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
        case Osc::Triangle: w[i] = 1.0F - 4.0F * std::fabs(p - 0.5F); break;
        case Osc::Saw: w[i] = 2.0F * p - 1.0F; break;
        case Osc::Square: w[i] = p < 0.5F ? 1.0F : -1.0F; break;
        }
        // Summing the momentary frequency keeps the waveform continuous during a glide, where
        // multiplying a changing frequency by time would bend the pitch wrongly.
        phase += glide(f0, f1, t) * DT;
    }
    return w;
}

void synth_filter(Wave& w, Filter kind, float f0, float f1, float q) {
    // Topology-preserving state-variable filter: stable for any cutoff below
    // the Nyquist frequency, which the glide is clamped to.
    float ic1 = 0, ic2 = 0;
    // Damping is the inverse of the resonance, so q must not be zero.
    float k = 1.0F / q;
    float nyquist = 0.45F * static_cast<float>(SYNTH_RATE);
    for(size_t i = 0; i < w.size(); i++) {
        float t = w.size() > 1 ? static_cast<float>(i) / static_cast<float>(w.size() - 1) : 0.0F;
        // The tangent below grows without bound towards half the sample rate; the upper limit here
        // is 19845 Hz.
        float fc = std::clamp(glide(f0, f1, t), 10.0F, nyquist);
        float g = std::tan(PI * fc * DT);
        float a1 = 1.0F / (1.0F + g * (g + k)), a2 = g * a1, a3 = g * a2;
        float v0 = w[i];
        float v3 = v0 - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        // The two integrator states carry over to the next sample, so they change only after v1
        // and v2 have been computed from the old values.
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch(kind) {
        case Filter::Low: w[i] = v2; break;
        case Filter::Band: w[i] = v1; break;
        case Filter::High: w[i] = v0 - k * v1 - v2; break;
        }
    }
}

void synth_env(Wave& w, float attack, float decay) {
    for(size_t i = 0; i < w.size(); i++) {
        float t = static_cast<float>(i) * DT;
        // With a zero attack the first branch is never taken, so nothing divides by zero and the
        // decay starts at full gain. One decay time after the attack the gain is about 0.37.
        w[i] *= t < attack ? t / attack : std::exp(-(t - attack) / decay);
    }
}

void synth_fade(Wave& w, float in, float out) {
    float length = static_cast<float>(w.size()) * DT;
    for(size_t i = 0; i < w.size(); i++) {
        float t = static_cast<float>(i) * DT;
        float g = 1.0F;
        if(in > 0 && t < in)
            g = t / in;
        if(out > 0 && length - t < out)
            g = std::min(g, (length - t) / out);
        w[i] *= g;
    }
}

void synth_swell(Wave& w, float peak) {
    float length = static_cast<float>(w.size()) * DT;
    for(size_t i = 0; i < w.size(); i++) {
        float t = static_cast<float>(i) * DT;
        // The divisor is at least one sample period, which covers a peak placed at the very end.
        float x = t < peak ? t / peak : (length - t) / std::max(length - peak, DT);
        w[i] *= std::sin(0.5F * PI * std::clamp(x, 0.0F, 1.0F));
    }
}

Wave synth_modes(float seconds, float base, std::span<const float> ratios, std::span<const float> decays,
                 std::span<const float> gains) {
    Wave out = synth_silence(seconds);
    // The shortest of the three lists sets the number of partials.
    for(size_t m = 0; m < ratios.size() && m < decays.size() && m < gains.size(); m++) {
        Wave partial = synth_osc(seconds, Osc::Sine, base * ratios[m], base * ratios[m]);
        synth_env(partial, 0.0005F, decays[m]);
        synth_add(out, partial, 0, gains[m]);
    }
    return out;
}

// `src` must be a different wave from `dst`, because growing `dst` would change the source as
// well.
void synth_add(Wave& dst, const Wave& src, float at, float gain) {
    size_t start = synth_samples(at);
    if(dst.size() < start + src.size())
        dst.resize(start + src.size(), 0.0F);
    for(size_t i = 0; i < src.size(); i++)
        dst[start + i] += src[i] * gain;
}

void synth_multiply(Wave& w, const Wave& by) {
    for(size_t i = 0; i < w.size() && i < by.size(); i++)
        w[i] *= by[i];
}

void synth_echo(Wave& w, float delay, float gain, int count, float tone) {
    Wave copy = w;
    float g = 1.0F;
    for(int n = 1; n <= count; n++) {
        // The same copy is filtered again on each pass, so later echoes are duller. With a gain of
        // 0.5 they enter at 0.5, 0.25 and 0.125.
        synth_filter(copy, Filter::Low, tone, tone);
        g *= gain;
        synth_add(w, copy, delay * static_cast<float>(n), g);
    }
}

void synth_drive(Wave& w, float drive) {
    // Dividing by this maps an input of 1 back to 1; drive must not be zero.
    float norm = std::tanh(drive);
    for(float& s : w)
        s = std::tanh(drive * s) / norm;
}

float synth_window_rms(const Wave& w) {
    size_t window = synth_samples(0.05F);
    if(w.empty())
        return 0;
    double sum = 0, best = 0;
    for(size_t i = 0; i < w.size(); i++) {
        sum += static_cast<double>(w[i]) * w[i];
        // Dropping the sample that leaves the window keeps a running sum, so the search takes one
        // pass whatever the window length.
        if(i >= window)
            sum -= static_cast<double>(w[i - window]) * w[i - window];
        best = std::max(best, sum);
    }
    // A wave shorter than the window is averaged over its own length.
    return static_cast<float>(std::sqrt(std::max(best, 0.0) / static_cast<double>(std::min(window, w.size()))));
}

float synth_peak(const Wave& w) {
    float peak = 0;
    for(float s : w)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

void synth_level(Wave& w, float level_db) {
    float rms = synth_window_rms(w);
    if(rms <= 0)
        return;
    // A target of -20 dB is an RMS of 0.1, so a measured 0.05 gives a gain of 2. The limiter runs
    // afterwards and can leave the result below the target.
    float gain = std::pow(10.0F, level_db / 20.0F) / rms;
    // Soft knee from 0.6 of full scale; nothing leaves it above 0.89 (-1 dBFS).
    constexpr float KNEE = 0.6F, ROOM = 0.89F - KNEE;
    for(float& s : w) {
        float v = s * gain;
        float a = std::fabs(v);
        // The curve meets the straight part at the knee with the same slope; 0.89 comes out at
        // about 0.82.
        if(a > KNEE)
            v = std::copysign(KNEE + ROOM * std::tanh((a - KNEE) / ROOM), v);
        s = v;
    }
}

std::vector<uint8_t> synth_wav_bytes(const Wave& w) {
    std::vector<short> pcm(w.size());
    for(size_t i = 0; i < w.size(); i++)
        pcm[i] = static_cast<short>(std::lround(std::clamp(w[i], -1.0F, 1.0F) * 32767.0F));
    MemoryFile file;
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    info.samplerate = SYNTH_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if(!sf)
        return {};
    const sf_count_t written = sf_write_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    if(sf_close(sf) != 0 || written != static_cast<sf_count_t>(pcm.size()))
        return {};
    return std::move(file.bytes);
}
