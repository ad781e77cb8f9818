// SPDX-License-Identifier: GPL-3.0-or-later
// Map transfer: the compressed map pieces received from the server, their
// bounded zlib decompression, CRC-32 checks and the map cache in "cache/".
#pragma once

#include "base/constants.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct App;

// Growth step of the compressed-piece buffer (and its first capacity).
constexpr size_t MAP_TRANSFER_STEP = 1048576;

// Upper bound of a valid 512 x 512 x 64 VXL map: every column holds at most
// one colour dword per height level and at most one span header per height
// level, so 512 * 512 columns of (64 + 64) dwords.
constexpr size_t MAP_VXL_MAX_BYTES = MAP_FILE_MAX_BYTES;

// A deflate stream never needs more than its output plus a few bytes per
// 64 KiB stored block; compressed data beyond this cannot be a valid map.
constexpr size_t MAP_COMPRESSED_MAX_BYTES = MAP_VXL_MAX_BYTES + MAP_VXL_MAX_BYTES / 1024 + 4096;

// State of the one download in progress (main thread only).
struct MapTransfer {
    std::vector<uint8_t> buffer; // compressed bytes received so far (size() = received)
    size_t capacity = 0;         // room reserved in buffer, grown in MAP_TRANSFER_STEP steps
    uint32_t total = 0;          // compressed size announced by the map start
    bool loading = false;        // from the map start to the state data
    bool cached = false;         // the map came from the cache
    bool has_crc = false;        // a revision-4 map start announced a CRC-32
    bool overflowed = false;     // more pieces arrived than any map needs; the download is void
    uint32_t crc = 0;            // announced CRC-32 of the decompressed VXL bytes
};

extern MapTransfer map_transfer;

size_t maptransfer_received();

// Starts a new transfer: empties the buffer, reserves the first step.
void maptransfer_begin(uint32_t total);

// Appends one piece, growing the reservation in whole steps. Pieces that
// would take the buffer past MAP_COMPRESSED_MAX_BYTES void the download.
void maptransfer_append(std::span<const uint8_t> piece);

// Releases the compressed buffer.
void maptransfer_release();

enum class InflateStatus { Ok, Bad, TooLarge };

struct InflatedMap {
    InflateStatus status = InflateStatus::Bad;
    std::unique_ptr<uint8_t[]> data; // valid when status is Ok
    size_t size = 0;
    size_t capacity = 0; // bytes the buffer was given last (it grows by doubling up to the limit)
    std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

// Decompresses a zlib stream (header, raw deflate, Adler-32) into at most
// `limit` bytes: one linear pass into a buffer that starts near eight times
// the stream's size and doubles (the pass starting again) while the output
// does not fit. Output that would exceed the limit, or a buffer that cannot be
// had, gives TooLarge; bad or truncated data gives Bad.
InflatedMap maptransfer_inflate(std::span<const uint8_t> zlib, size_t limit = MAP_VXL_MAX_BYTES);

uint32_t maptransfer_crc32(std::span<const uint8_t> bytes);

// "cache/%02X%02X%02X%02X.vxl" spelled from the CRC's lowest byte to its highest.
std::string maptransfer_cache_path(App& app, uint32_t crc);

// The cached map for `crc`, only if the file exists, can be read and its
// CRC-32 matches; otherwise nothing (a mismatch is logged).
std::optional<std::vector<uint8_t>> maptransfer_cache_lookup(App& app, uint32_t crc);

// Writes a verified map into the cache through a temporary file and a rename.
bool maptransfer_cache_store(App& app, uint32_t crc, std::span<const uint8_t> vxl);
