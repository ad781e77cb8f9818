// SPDX-License-Identifier: GPL-3.0-or-later
// WAV decoding through libsndfile's virtual I/O over a byte span: the reader
// never sees more than the bytes given, and the samples come from what it can
// actually read, not from the counts in the header.
#include "sound/wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A read cursor over the file's bytes for libsndfile's callbacks.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    sf_count_t base = whence == SEEK_CUR ? f->pos : (whence == SEEK_END ? size : 0);
    // A seek outside the file is clamped: a later read then finds nothing.
    if(offset > 0 && base > size - offset)
        f->pos = size;
    else
        f->pos = std::clamp<sf_count_t>(base + offset, 0, size);
    return f->pos;
}

sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->pos;
    sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if(n > 0)
        std::memcpy(out, f->bytes.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) {
    return 0; // read only
}

sf_count_t mem_tell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

// Encodings of a RIFF WAVE file the loader takes.
bool encoding_accepted(int format) {
    int container = format & SF_FORMAT_TYPEMASK;
    if(container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
        return false;
    switch(format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    default: return false;
    }
}

constexpr size_t BLOCK_FRAMES = 4096; // most frames read per call

// Float samples: +-1.0 is full scale; louder values are clipped, NaN is 0.
int16_t float_to_16(float v) {
    if(std::isnan(v))
        return 0;
    float scaled = std::clamp(v, -1.0F, 1.0F) * 32767.0F;
    return static_cast<int16_t>(std::lround(scaled));
}

// Closes the libsndfile handle on every path.
struct SndFileCloser {
    SNDFILE* handle;
    ~SndFileCloser() {
        if(handle)
            sf_close(handle);
    }
};

} // namespace

std::optional<WavData> wav_decode(std::span<const uint8_t> bytes, std::string& why) {
    MemoryFile file{bytes, 0};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    SndFileCloser sf{sf_open_virtual(&io, SFM_READ, &info, &file)};
    if(!sf.handle) {
        why = sf_strerror(nullptr);
        return std::nullopt;
    }
    if(!encoding_accepted(info.format)) {
        why = "not a PCM, float, A-law or mu-law WAVE file";
        return std::nullopt;
    }
    if(info.channels < 1) {
        why = "no channels";
        return std::nullopt;
    }
    if(info.samplerate < 1 || info.samplerate > WAV_MAX_SAMPLE_RATE) {
        why = "sample rate out of range";
        return std::nullopt;
    }
    WavData wav;
    wav.channels = info.channels;
    wav.sample_rate = info.samplerate;
    // Every accepted encoding stores a sample in at least one byte, so the
    // file's length bounds what a well-behaved reader can yield.
    const size_t limit = bytes.size();
    const int sub = info.format & SF_FORMAT_SUBMASK;
    const bool floating = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    const size_t width = static_cast<size_t>(info.channels);
    // Blocks no larger than the file could fill, so a small file never costs much.
    const size_t block_frames = std::clamp<size_t>(limit / width, 1, BLOCK_FRAMES);
    std::vector<int16_t> block(block_frames * width);
    std::vector<float> block_float(floating ? block_frames * width : 0);
    for(;;) {
        sf_count_t frames = static_cast<sf_count_t>(block_frames);
        sf_count_t got = floating ? sf_readf_float(sf.handle, block_float.data(), frames)
                                  : sf_readf_short(sf.handle, block.data(), frames);
        if(got <= 0)
            break;
        size_t values = static_cast<size_t>(got) * width;
        if(wav.samples.size() + values > limit) {
            why = "more samples than the file can hold";
            return std::nullopt;
        }
        if(floating)
            for(size_t i = 0; i < values; i++)
                block[i] = float_to_16(block_float[i]);
        wav.samples.insert(wav.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(values));
    }
    if(wav.samples.empty()) {
        why = "no samples";
        return std::nullopt;
    }
    return wav;
}

std::vector<int16_t> wav_mix_mono(const WavData& wav) {
    if(wav.channels == 1)
        return wav.samples;
    size_t frames = wav.frames();
    std::vector<int16_t> mono(frames);
    const int16_t* in = wav.samples.data();
    for(size_t f = 0; f < frames; f++) {
        int32_t sum = 0;
        for(int c = 0; c < wav.channels; c++)
            sum += *in++;
        mono[f] = static_cast<int16_t>(sum / wav.channels); // C++ division truncates towards zero
    }
    return mono;
}
