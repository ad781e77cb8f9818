// SPDX-License-Identifier: GPL-3.0-or-later
// Sound test helpers: WAV files built in code, test tones, OpenAL Soft's wave
// backend recording the mix to a file, and the recording read back.
#pragma once

#include "sound/sound.h"
#include "sound/wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound_test {

// Fields of a RIFF WAVE file to build, each of which a case may spoil.
struct WavFields {
    uint16_t format_tag = 1; // 1 PCM, 3 IEEE float, 0x11 IMA ADPCM
    uint16_t channels = 1;
    uint32_t sample_rate = 22050;
    uint16_t bits = 16;
    std::vector<uint8_t> data;       // the data chunk's payload
    int64_t data_size_override = -1; // the size written in the data chunk's header
    int64_t truncate_to = -1;        // cut the whole file to this length
};

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for(int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

inline std::vector<uint8_t> wav_build(const WavFields& s) {
    std::vector<uint8_t> out;
    out.reserve(44 + s.data.size());
    uint32_t data_size =
        s.data_size_override >= 0 ? static_cast<uint32_t>(s.data_size_override) : static_cast<uint32_t>(s.data.size());
    put_tag(out, "RIFF");
    put32(out, static_cast<uint32_t>(36 + s.data.size()));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, s.format_tag);
    put16(out, s.channels);
    put32(out, s.sample_rate);
    uint32_t block = static_cast<uint32_t>(s.channels) * s.bits / 8;
    put32(out, s.sample_rate * block);
    put16(out, block);
    put16(out, s.bits);
    put_tag(out, "data");
    put32(out, data_size);
    out.insert(out.end(), s.data.begin(), s.data.end());
    if(s.truncate_to >= 0 && static_cast<size_t>(s.truncate_to) < out.size())
        out.resize(static_cast<size_t>(s.truncate_to));
    return out;
}

inline std::vector<uint8_t> pcm16_bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for(int16_t v : samples)
        put16(out, static_cast<uint16_t>(v));
    return out;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A sine tone at `amplitude` of full scale.
inline std::vector<int16_t> tone(float hz, float seconds, int rate = 22050, float amplitude = 0.5F) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * static_cast<float>(rate)));
    for(size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
    return out;
}

// The recording of OpenAL Soft's wave backend, in the test's own folder.
inline std::string recording_path() {
    static const std::string path = (std::filesystem::current_path() / "mix.wav").string();
    return path;
}

// Points OpenAL Soft at its wave backend (16-bit stereo at 44.1 kHz, plain
// panning, no dither) before the first device of this process opens.
inline void use_wave_backend() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string conf = (std::filesystem::current_path() / "alsoft.conf").string();
        std::ofstream out(conf);
        out << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\n"
               "stereo-mode=speakers\nstereo-encoding=panpot\nhrtf=false\ndither=false\n"
               "[wave]\nfile="
            << recording_path() << "\n";
        out.close();
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    });
}

// Runs sound_update until every source has been released (at most ~10 s).
inline bool wait_until_released(SoundSystem& sys, const SoundListener& listener,
                                std::span<const SoundPlayerPose> players = {}) {
    for(int i = 0; i < 1000; i++) {
        sound_update(sys, listener, players);
        {
            std::lock_guard lock(sys.sources.mutex);
            if(sys.sources.items.empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Level per channel of a stereo recording: the root of the summed squares,
// so that the silence around the sound (whose length varies with the mixer's
// timing) does not change it.
struct StereoLevel {
    double left = 0, right = 0;
};

inline StereoLevel stereo_level(const WavData& wav) {
    StereoLevel l;
    size_t frames = wav.frames();
    if(wav.channels != 2 || frames == 0)
        return l;
    for(size_t f = 0; f < frames; f++) {
        double a = wav.samples[2 * f], b = wav.samples[2 * f + 1];
        l.left += a * a;
        l.right += b * b;
    }
    l.left = std::sqrt(l.left);
    l.right = std::sqrt(l.right);
    return l;
}

} // namespace sound_test
