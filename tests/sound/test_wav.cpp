// SPDX-License-Identifier: GPL-3.0-or-later
// WAV decoding on good and hostile files built in code, the mix-down to mono,
// and what sound_load does with a file it cannot use.
#include "sound_fixture.h"

#include "base/log.h"

#include <cstring>
#include <optional>

using namespace sound_test;

namespace {

// Drops the reason for a refusal, for tests where both outcomes are acceptable.
std::optional<WavData> decode(const std::vector<uint8_t>& bytes) {
    std::string why;
    return wav_decode(bytes, why);
}

// Samples are interleaved, so {3, -4, -3, -4} with two channels is two frames. Rate and bit depth
// keep the WavFields defaults of 22050 and 16.
WavFields pcm16(uint16_t channels, const std::vector<int16_t>& samples) {
    WavFields s;
    s.channels = channels;
    s.data = pcm16_bytes(samples);
    return s;
}

// Copies each float's bit pattern and writes it low byte first, as RIFF requires: 0.5 is
// 0x3F000000 and becomes 00 00 00 3F.
std::vector<uint8_t> float_bytes(const std::vector<float>& values) {
    std::vector<uint8_t> out;
    for(float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(out, bits);
    }
    return out;
}

} // namespace

TEST(Wav, AcceptedFilesDecodeToSixteenBitMono) {
    struct Case {
        const char* name;
        WavFields fields;
        int channels;
        std::vector<int16_t> mono; // after the mix-down
    };
    // Unsigned 8-bit audio has its zero at 0x80 and is widened by 256: 0xFF gives 127 * 256 =
    // 32512 and 0x00 gives -32768.
    WavFields u8;
    u8.bits = 8;
    u8.data = {0x80, 0xFF, 0x00, 0xC0};
    // Full scale is 32767, so 0.5 lands on 16383.5, -1.0 gives -32767 and 2.0 is clipped to 32767.
    // NaN must come out as silence, because converting it to an integer is undefined.
    WavFields f32;
    f32.format_tag = 3;
    f32.bits = 32;
    f32.data = float_bytes({0.0F, 0.5F, -1.0F, 2.0F, std::nanf("")});
    WavFields longer = pcm16(1, {10, 20, 30});
    longer.data_size_override = 1000000; // the data chunk claims more than the file has
    // Six bytes become five, while a stereo frame takes four. Only (100, 200) is complete and
    // mixes to 150; the leftover byte is dropped.
    WavFields odd = pcm16(2, {100, 200, 300});
    odd.data.pop_back(); // the last frame is cut in the middle of a sample
    // The mix-down divides the sum of a frame by its channel count: five 6s and a 0 make 30 / 6 =
    // 5, and five -1s make -5 / 6, truncated to 0.
    const Case cases[] = {
        {"16-bit mono", pcm16(1, {0, 1000, -1000, 32767, -32768}), 1, {0, 1000, -1000, 32767, -32768}},
        // (l + r) / 2 truncated towards zero: (3 - 4) / 2 is 0, not -1.
        {"16-bit stereo", pcm16(2, {3, -4, -3, -4, 32767, 32767, -32768, 32767}), 2, {0, -3, 32767, 0}},
        {"six channels", pcm16(6, {6, 6, 6, 6, 6, 0, -1, -1, -1, -1, -1, 0}), 6, {5, 0}},
        {"8-bit unsigned", u8, 1, {0, 32512, -32768, 16384}},
        {"32-bit float, full scale at 1.0, clipped above", f32, 1, {0, 16384, -32767, 32767, 0}},
        {"data chunk longer than the file", longer, 1, {10, 20, 30}},
        {"a partial last frame", odd, 2, {150}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::optional<WavData> wav = wav_decode(wav_build(c.fields), why);
        ASSERT_TRUE(wav.has_value()) << why;
        EXPECT_EQ(wav->channels, c.channels);
        EXPECT_EQ(wav->sample_rate, 22050);
        std::vector<int16_t> mono = wav_mix_mono(*wav);
        ASSERT_EQ(mono.size(), c.mono.size());
        // One step of slack accepts either rounding of a value such as 16383.5.
        for(size_t i = 0; i < mono.size(); i++)
            EXPECT_NEAR(mono[i], c.mono[i], 1) << "sample " << i;
    }
}

TEST(Wav, MalformedFilesAreRefused) {
    std::vector<int16_t> some = tone(440, 0.01F);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Starts from a good file each time and applies the given change, so a refusal can be put down
    // to that change alone.
    auto spoiled = [&](auto change) {
        WavFields s = pcm16(1, some);
        change(s);
        return wav_build(s);
    };
    std::vector<uint8_t> not_riff = wav_build(pcm16(1, some));
    // Replaces the four tag bytes at the very start, leaving the rest of the file valid.
    std::memcpy(not_riff.data(), "RIFX", 4);
    // The cuts fall on chunk borders: 20 bytes end right after the fmt chunk's header, with its
    // body gone, and 36 bytes end after a complete fmt chunk, just before the data chunk.
    const Case cases[] = {
        {"empty file", {}},
        {"header cut short", spoiled([](WavFields& s) { s.truncate_to = 20; })},
        {"header without its data chunk", spoiled([](WavFields& s) { s.truncate_to = 36; })},
        {"no channels", spoiled([](WavFields& s) { s.channels = 0; })},
        {"sample rate 0", spoiled([](WavFields& s) { s.sample_rate = 0; })},
        {"more channels than any reader takes", spoiled([](WavFields& s) { s.channels = 65535; })},
        {"no samples", spoiled([](WavFields& s) { s.data.clear(); })},
        {"compressed (IMA ADPCM)", spoiled([](WavFields& s) {
             s.format_tag = 0x11;
             s.bits = 4;
         })},
        {"unknown format tag", spoiled([](WavFields& s) { s.format_tag = 0x7777; })},
        {"not RIFF", not_riff},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::optional<WavData> wav = wav_decode(c.bytes, why);
        EXPECT_FALSE(wav.has_value());
        // A refusal must also say why, and every case here checks that.
        EXPECT_FALSE(why.empty());
    }
}

// Every length of a good file cut short decodes to at most what is present,
// or is refused; nothing is read past the end (the sanitizer build checks).
TEST(Wav, EveryTruncationIsSafe) {
    std::vector<uint8_t> whole = wav_build(pcm16(2, tone(300, 0.02F)));
    for(size_t n = 0; n < whole.size(); n++) {
        // Each cut is a separate vector of n bytes instead of a view into the whole file, so a
        // read past the end leaves the allocation and the sanitizer can see it.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        std::optional<WavData> wav = decode(cut);
        if(wav) {
            // Two bytes per sample, compared with the whole cut, header included. A cut at 50
            // leaves 6 bytes after the 44-byte header, so at most 3 samples.
            EXPECT_LE(wav->samples.size() * 2, n) << "cut at " << n;
        }
    }
}

// A file that cannot be used logs one ERROR with its name and stays silent;
// the others still load and play.
TEST(Wav, SoundLoadLogsAndLeavesABadSoundSilent) {
    use_wave_backend();
    SoundSystem sys;
    sound_open(sys, 10);
    ASSERT_TRUE(sound_enabled(sys));
    WavFields cut = pcm16(1, tone(440, 0.1F));
    // 30 bytes end inside the body of the fmt chunk.
    cut.truncate_to = 30;
    write_file("wav/cut.wav", wav_build(cut));
    // Six channels must load, since sounds are mixed down to mono.
    write_file("wav/six.wav", wav_build(pcm16(6, tone(440, 0.1F))));
    write_file("wav/good.wav", wav_build(pcm16(1, tone(440, 0.1F))));
    write_file("wav/text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    struct Case {
        const char* file;
        bool loads;
    };
    // wav/missing.wav must never be written by a test, or its case would fail.
    const Case cases[] = {
        {"wav/missing.wav", false}, {"wav/cut.wav", false}, {"wav/text.wav", false},
        {"wav/six.wav", true},      {"wav/good.wav", true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Sound sound;
        // Capturing anew for each file keeps one file's log lines out of the next one's count.
        testing::internal::CaptureStderr();
        sound_load(sys, sound, c.file, 24);
        std::string console = testing::internal::GetCapturedStderr();
        std::string line = std::string("Could not load sound ") + c.file;
        size_t first = console.find(line);
        if(c.loads) {
            EXPECT_EQ(first, std::string::npos) << console;
            EXPECT_NE(sound.buffer, 0u);
        } else {
            ASSERT_NE(first, std::string::npos) << console;
            EXPECT_EQ(console.find(line, first + 1), std::string::npos) << "logged twice: " << console;
            EXPECT_NE(console.find("ERROR"), std::string::npos) << console;
            EXPECT_EQ(sound.buffer, 0u);
        }
        // The distances are set whether or not the file loads, and in blocks; the 0.6 scale is
        // applied only when a source is played.
        EXPECT_FLOAT_EQ(sound.max_distance, 24.0F);
        EXPECT_FLOAT_EQ(sound.ref_distance, 0.1F);
        const float here[3] = {1, 2, 3};
        sound_play_local(sys, sound);
        sound_play_at(sys, false, sound, -1, here);
        std::lock_guard lock(sys.sources.mutex);
        EXPECT_EQ(sys.sources.items.size(), c.loads ? 2u : 0u);
        // Clearing the list only forgets the handles, so the sources are deleted first. Each case
        // then starts from an empty list, which the expected counts of 2 and 0 rely on.
        for(const SoundSource& s : sys.sources.items)
            sys.backend->source_delete(s.source);
        sys.sources.items.clear();
    }
}
