// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, sounds: runs korvid-assetgen into a scratch directory and
// checks every WAV the client loads: complete against the client's table, in
// the format its loader expects, levelled, and each with the character of
// what it stands for, measured rather than listened to.
#include "sound/sound.h"
#include "sound/wav.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string generator = std::string(KORVID_RUNTIME_DIR) + "/../tools/assetgen/korvid-assetgen";

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

fs::path run_generator(const char* stem) {
    std::string tmpl = (fs::current_path() / (std::string(stem) + "-XXXXXX")).string();
    char* made = mkdtemp(tmpl.data());
    if(!made)
        return {};
    std::string cmd = "'" + generator + "' '" + made + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "korvid-assetgen failed";
    return made;
}

// One generated set per test process, removed when the process ends.
struct GeneratedSet {
    fs::path dir = run_generator("sounds");
    ~GeneratedSet() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& generated() {
    static GeneratedSet set;
    return set.dir;
}

// Measures of one sound, full scale 1.
struct Measure {
    double seconds = 0;
    double peak = 0;
    double level_db = -200; // RMS of the loudest 50 ms, dBFS
    double crossings = 0;   // zero crossings per second over the loudest 100 ms
    double high = 0;        // share of the energy above about 2 kHz
    double periodicity = 0; // best normalised autocorrelation at 2..20 ms over the loudest 100 ms
    int rate = 0;
};

size_t loudest_start(const std::vector<double>& x, size_t window) {
    double sum = 0, best = -1;
    size_t at = 0;
    for(size_t i = 0; i < x.size(); i++) {
        sum += x[i] * x[i];
        if(i >= window)
            sum -= x[i - window] * x[i - window];
        if(i + 1 >= window && sum > best) {
            best = sum;
            at = i + 1 - window;
        }
    }
    return at;
}

double correlation(const std::vector<double>& seg, size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for(size_t i = 0; i + lag < seg.size(); i++) {
        xy += seg[i] * seg[i + lag];
        xx += seg[i] * seg[i];
        yy += seg[i + lag] * seg[i + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// How well the sound repeats itself: above 400 Hz (so that the low thump of
// an impact does not count), the best period L of 2..20 ms at which the
// signal matches itself both one and two periods later. A tone is near 1.
double periodicity(std::vector<double> seg, int rate) {
    for(int pass = 0; pass < 2; pass++) {
        double a = std::exp(-2 * M_PI * 400.0 / rate), lp = 0;
        for(double& v : seg) {
            lp = (1 - a) * v + a * lp;
            v -= lp;
        }
    }
    double best = 0;
    for(size_t lag = static_cast<size_t>(0.002 * rate); lag <= static_cast<size_t>(0.02 * rate); lag++)
        best = std::max(best, std::min(correlation(seg, lag), correlation(seg, 2 * lag)));
    return best;
}

Measure measure(const WavData& wav) {
    Measure m;
    m.rate = wav.sample_rate;
    std::vector<double> x;
    for(int16_t v : wav_mix_mono(wav))
        x.push_back(v / 32768.0);
    m.seconds = static_cast<double>(x.size()) / wav.sample_rate;
    for(double v : x)
        m.peak = std::max(m.peak, std::fabs(v));
    size_t win = std::min(x.size(), static_cast<size_t>(0.05 * wav.sample_rate));
    size_t at = loudest_start(x, win);
    double e = 0;
    for(size_t i = at; i < at + win; i++)
        e += x[i] * x[i];
    m.level_db = 10 * std::log10(e / static_cast<double>(win) + 1e-20);

    size_t seg_len = std::min(x.size(), static_cast<size_t>(0.1 * wav.sample_rate));
    size_t seg_at = loudest_start(x, seg_len);
    std::vector<double> seg(x.begin() + static_cast<std::ptrdiff_t>(seg_at),
                            x.begin() + static_cast<std::ptrdiff_t>(seg_at + seg_len));
    int crossings = 0;
    for(size_t i = 1; i < seg.size(); i++)
        crossings += (seg[i - 1] < 0) != (seg[i] < 0);
    m.crossings = crossings / (static_cast<double>(seg.size()) / wav.sample_rate);
    m.periodicity = periodicity(seg, wav.sample_rate);

    double a = std::exp(-2 * M_PI * 2000.0 / wav.sample_rate), lp = 0, high = 0, total = 0;
    for(double v : x) {
        lp = (1 - a) * v + a * lp;
        high += (v - lp) * (v - lp);
        total += v * v;
    }
    m.high = total > 0 ? high / total : 0;
    return m;
}

// Every generated sound decoded by the client's own loader and measured.
const std::map<std::string, Measure>& measures() {
    static const std::map<std::string, Measure> all = [] {
        std::map<std::string, Measure> out;
        for(const SoundAsset& a : sound_assets()) {
            std::string why;
            std::optional<WavData> wav = wav_decode(read_bytes(generated() / a.file), why);
            if(wav)
                out[a.file] = measure(*wav);
        }
        return out;
    }();
    return all;
}

const Measure& of(const char* name) {
    static const Measure none;
    auto it = measures().find(std::string("wav/") + name + ".wav");
    return it == measures().end() ? none : it->second;
}

} // namespace

TEST(AssetGeneratorSounds, WritesExactlyTheClientsSoundTable) {
    std::set<std::string> expected, written;
    for(const SoundAsset& a : sound_assets())
        expected.insert(a.file);
    for(const auto& entry : fs::directory_iterator(generated() / "wav"))
        written.insert("wav/" + entry.path().filename().string());
    EXPECT_EQ(written, expected);
}

// 16-bit PCM mono (what the client's buffers hold, without a mix-down),
// heard, below clipping, of a sensible length and within a narrow band of
// loudness.
TEST(AssetGeneratorSounds, EverySoundIsLoadableMonoLevelledAndUnclipped) {
    for(const SoundAsset& a : sound_assets()) {
        SCOPED_TRACE(a.file);
        std::vector<uint8_t> bytes = read_bytes(generated() / a.file);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes[20] | bytes[21] << 8, 1) << "PCM";
        EXPECT_EQ(bytes[22] | bytes[23] << 8, 1) << "one channel";
        EXPECT_EQ(bytes[34] | bytes[35] << 8, 16) << "16 bits";
        ASSERT_TRUE(measures().count(a.file)) << "the client's loader refuses it";
        const Measure& m = measures().at(a.file);
        EXPECT_EQ(m.rate, 44100);
        EXPECT_GT(m.seconds, 0.03);
        EXPECT_LT(m.seconds, 2.5);
        EXPECT_LT(m.peak, 0.95);
        EXPECT_GT(m.level_db, -24.0);
        EXPECT_LT(m.level_db, -6.0);
    }
}

// Variants of one sound match each other in level and length.
TEST(AssetGeneratorSounds, VariantsMatchEachOther) {
    for(const char* family : {"footstep", "wade"}) {
        for(int i = 2; i <= 4; i++) {
            std::string a = std::string(family) + "1", b = std::string(family) + std::to_string(i);
            SCOPED_TRACE(b);
            EXPECT_NEAR(of(a.c_str()).level_db, of(b.c_str()).level_db, 1.0);
            EXPECT_NEAR(of(a.c_str()).seconds, of(b.c_str()).seconds, 0.05);
        }
    }
}

// What makes each sound recognisable, as ordered pairs of measures.
TEST(AssetGeneratorSounds, EachSoundHasTheCharacterOfWhatItIs) {
    struct Louder {
        const char* loud;
        const char* quiet;
        double by_db;
    };
    const Louder louder[] = {
        {"shotgunshoot", "semishoot", 1.0}, {"semishoot", "smgshoot", 1.0}, {"explode", "semishoot", 1.0},
        {"land", "footstep1", 2.0},         {"fallhurt", "land", 2.0},      {"whack", "hitplayer", 0.5},
        {"semishoot", "footstep1", 6.0},
    };
    for(const Louder& c : louder)
        EXPECT_GT(of(c.loud).level_db, of(c.quiet).level_db + c.by_db) << c.loud << " vs " << c.quiet;

    struct Longer {
        const char* longer;
        const char* shorter;
    };
    const Longer longer[] = {
        {"shotgunshoot", "smgshoot"},    {"semishoot", "smgshoot"}, {"explode", "shotgunshoot"},
        {"semireload", "shotgunreload"}, {"death", "hitplayer"},    {"jump", "footstep1"},
    };
    for(const Longer& c : longer)
        EXPECT_GT(of(c.longer).seconds, of(c.shorter).seconds) << c.longer << " vs " << c.shorter;

    // Brighter: more of the energy in the highs.
    const Longer brighter[] = {
        {"shotgunshoot", "semishoot"}, {"jump", "footstep1"}, {"wade1", "footstep1"},
        {"pin", "grenadebounce"},      {"impact", "bounce"},  {"woosh", "land"},
    };
    for(const Longer& c : brighter)
        EXPECT_GT(of(c.longer).high, of(c.shorter).high * 1.5) << c.longer << " brighter than " << c.shorter;
}

// The beeps, the horn and the tunes are tones; the noises are not.
TEST(AssetGeneratorSounds, SignalsAreTonalAndNoisesAreNot) {
    struct Beep {
        const char* name;
        double hz;
    };
    for(const Beep& b : {Beep{"beep1", 1320}, Beep{"beep2", 880}}) {
        EXPECT_NEAR(of(b.name).crossings / 2, b.hz, b.hz * 0.03) << b.name;
        EXPECT_GT(of(b.name).periodicity, 0.95) << b.name;
    }
    EXPECT_GT(of("beep1").crossings, of("beep2").crossings * 1.3);
    for(const char* tonal : {"horn", "pickup", "intro"})
        EXPECT_GT(of(tonal).periodicity, 0.85) << tonal;
    for(const char* noise : {"footstep1", "wade1", "woosh", "explode", "semishoot", "shotgunshoot", "debris", "impact"})
        EXPECT_LT(of(noise).periodicity, 0.5) << noise;
}

TEST(AssetGeneratorSounds, TwoRunsWriteTheSameBytes) {
    fs::path second = run_generator("sounds-again");
    for(const SoundAsset& a : sound_assets()) {
        std::vector<uint8_t> first = read_bytes(generated() / a.file), again = read_bytes(second / a.file);
        EXPECT_FALSE(first.empty()) << a.file;
        EXPECT_TRUE(first == again) << a.file << " differs between runs";
    }
    fs::remove_all(second);
}

TEST(AssetGeneratorSounds, BuildLaysOutEverySoundInTheRuntimeDirectory) {
    for(const SoundAsset& a : sound_assets())
        EXPECT_TRUE(fs::exists(fs::path(KORVID_RUNTIME_DIR) / a.file)) << a.file;
}

namespace {

// FNV-1a, 64 bits, in hexadecimal.
std::string fnv64(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ULL;
    for(uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ULL;
    char out[20];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

} // namespace

// Packages are rebuilt by other compilers: the generated sounds must be the
// same bytes whichever compiler built the generator. The checked hashes were
// made by a GCC build and a clang build alike; KORVID_UPDATE_REFERENCES=1
// rewrites them after a deliberate change of a sound.
TEST(AssetGeneratorSounds, EveryFileIsTheSameBytesAsTheCheckedHashes) {
    const fs::path reference = fs::path(KORVID_SOURCE_DIR) / "tests/tools/reference/sounds.fnv64";
    std::map<std::string, std::string> made;
    for(const auto& entry : fs::directory_iterator(generated() / "wav"))
        made[entry.path().filename().string()] = fnv64(read_bytes(entry.path()));
    ASSERT_FALSE(made.empty());
    const char* update = std::getenv("KORVID_UPDATE_REFERENCES");
    if(update && std::string(update) == "1") {
        std::ofstream out(reference);
        for(const auto& [name, hash] : made)
            out << hash << "  " << name << "\n";
        GTEST_SKIP() << "rewrote " << reference;
    }
    std::ifstream in(reference);
    ASSERT_TRUE(in) << reference;
    std::map<std::string, std::string> checked;
    std::string hash, name;
    while(in >> hash >> name)
        checked[name] = hash;
    for(const auto& [file, h] : made)
        EXPECT_EQ(h, checked[file]) << file << " differs from its checked bytes";
    for(const auto& [file, h] : checked)
        EXPECT_TRUE(made.count(file)) << file << " is no longer generated";
}
