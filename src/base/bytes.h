// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked reading and writing of little-endian byte buffers. Every
// untrusted input (packets, map bytes, model, picture and sound files) is read
// through ByteReader: a read past the end sets `overflowed` and yields zeros,
// so a caller checks once after reading a whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

struct ByteReader {
    std::span<const uint8_t> data;
    size_t pos = 0;
    bool overflowed = false;

    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : data(bytes) {}
    ByteReader(const void* bytes, size_t length) : data(static_cast<const uint8_t*>(bytes), length) {}

    size_t remaining() const { return overflowed ? 0 : data.size() - pos; }
    bool ok() const { return !overflowed; }

    // Copies n bytes out, or zeros and the overflow flag when fewer remain.
    bool read(void* out, size_t n) {
        if(overflowed || n > data.size() - pos) {
            overflowed = true;
            std::memset(out, 0, n);
            return false;
        }
        if(n)
            std::memcpy(out, data.data() + pos, n);
        pos += n;
        return true;
    }
    bool skip(size_t n) {
        if(overflowed || n > data.size() - pos) {
            overflowed = true;
            return false;
        }
        pos += n;
        return true;
    }
    // The next n bytes in place, or an empty span (and the flag) if fewer remain.
    std::span<const uint8_t> take(size_t n) {
        if(overflowed || n > data.size() - pos) {
            overflowed = true;
            return {};
        }
        auto s = data.subspan(pos, n);
        pos += n;
        return s;
    }
    uint8_t u8() {
        uint8_t v;
        read(&v, 1);
        return v;
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() {
        uint8_t b[2];
        read(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        uint8_t b[4];
        read(b, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
               (static_cast<uint32_t>(b[3]) << 24);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

struct ByteWriter {
    std::vector<uint8_t> bytes;

    void write(const void* src, size_t n) {
        const auto* p = static_cast<const uint8_t*>(src);
        bytes.insert(bytes.end(), p, p + n);
    }
    void u8(uint8_t v) { bytes.push_back(v); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) {
        for(int i = 0; i < 4; i++)
            u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};
