// SPDX-License-Identifier: GPL-3.0-or-later
// Map transfer: the compressed map pieces received from the server, their
// bounded zlib decompression, CRC-32 checks and the map cache in "cache/".
#include "client/maptransfer.h"

#include <algorithm>
#include <bit>

#include <cstdio>
#include <libdeflate.h>
#include <new>

#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/userdirs.h"

// A compressed map is gathered piece by piece in this shared record, while the inflate, CRC and
// cache functions work only on their arguments. maptransfer_begin must come before the first piece
// of each download, as it alone clears the overflow mark that makes maptransfer_append ignore
// data. Cached maps are found by their CRC-32, which names the file and is checked again when it
// is read.
MapTransfer map_transfer;

size_t maptransfer_received() {
    return map_transfer.buffer.size();
}

void maptransfer_begin(uint32_t total) {
    map_transfer.buffer = {};
    try {
        map_transfer.buffer.reserve(MAP_TRANSFER_STEP);
    } catch(const std::bad_alloc&) {
        log_alloc_failure("read_PacketMapStart", __LINE__);
    }
    map_transfer.capacity = MAP_TRANSFER_STEP;
    // The announced total is only recorded; maptransfer_append limits the data by
    // MAP_COMPRESSED_MAX_BYTES instead.
    map_transfer.total = total;
    map_transfer.loading = true;
    map_transfer.cached = false;
    map_transfer.has_crc = false;
    map_transfer.overflowed = false;
    map_transfer.crc = 0;
}

void maptransfer_append(std::span<const uint8_t> piece) {
    MapTransfer& t = map_transfer;
    // After an overflow the remaining pieces are dropped, so the buffer never holds a map with a
    // gap in it.
    if(t.overflowed)
        return;
    size_t received = t.buffer.size();
    // The buffer never exceeds the maximum, so this subtraction cannot wrap, as adding a huge
    // piece size could. With a limit of 100 and 90 received, 10 more bytes fit and 11 end the
    // download.
    if(piece.size() > MAP_COMPRESSED_MAX_BYTES - received) {
        log_error("Map data exceeds %zu bytes, dropping the download", MAP_COMPRESSED_MAX_BYTES);
        t.overflowed = true;
        t.buffer = {};
        t.capacity = 0;
        return;
    }
    if(received + piece.size() > t.capacity) {
        while(received + piece.size() > t.capacity)
            t.capacity += MAP_TRANSFER_STEP;
        try {
            t.buffer.reserve(t.capacity);
        } catch(const std::bad_alloc&) {
            log_alloc_failure("read_PacketMapChunk", __LINE__);
        }
    }
    t.buffer.insert(t.buffer.end(), piece.begin(), piece.end());
}

void maptransfer_release() {
    map_transfer.buffer = {};
    map_transfer.capacity = 0;
}

namespace {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

// Each try decompresses the whole stream from its start into a larger buffer, until it fits,
// proves bad or needs more than the limit. Data is set only when the status is Ok.
InflatedMap maptransfer_inflate(std::span<const uint8_t> zlib, size_t limit) {
    InflatedMap out;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    CHECK_ALLOCATION_ERROR(d);
    // The buffer grows as the stream needs (doubling from about eight times the
    // compressed size, within the limit), so no load reserves the whole limit
    // up front: a system that commits memory strictly can still load maps.
    size_t capacity = std::max<size_t>(size_t(1) << 20, std::bit_ceil(std::max<size_t>(zlib.size(), 1) * 8));
    // A limit of 0 still allocates one byte. For 300,000 compressed bytes, eight times is
    // 2,400,000, rounded up to 4,194,304; if that is too small, the next try has 8,388,608, limit
    // permitting.
    capacity = std::min(capacity, limit ? limit : 1);
    for(;;) {
        try {
            out.data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        } catch(const std::bad_alloc&) {
            log_error("Map download refused: no memory for %zu bytes of map data", capacity);
            out.status = InflateStatus::TooLarge;
            return out;
        }
        out.capacity = capacity;
        size_t actual = 0;
        // Passing &actual lets a stream shorter than the buffer succeed and reports its true
        // length.
        libdeflate_result r =
            libdeflate_zlib_decompress(d.get(), zlib.data(), zlib.size(), out.data.get(), capacity, &actual);
        if(r == LIBDEFLATE_SUCCESS) {
            out.status = InflateStatus::Ok;
            out.size = actual;
            return out;
        }
        // Freed before the next allocation, so the old and the larger buffer never take up memory
        // together.
        out.data.reset();
        if(r != LIBDEFLATE_INSUFFICIENT_SPACE) {
            out.status = InflateStatus::Bad;
            return out;
        }
        // The last try has exactly the limit as its capacity, so a map of just that size still
        // loads.
        if(capacity >= limit) {
            out.status = InflateStatus::TooLarge;
            return out;
        }
        capacity = std::min(limit, capacity * 2);
    }
}

uint32_t maptransfer_crc32(std::span<const uint8_t> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

std::string maptransfer_cache_path(App& app, uint32_t crc) {
    char name[16];
    std::snprintf(name, sizeof name, "%02X%02X%02X%02X.vxl", crc & 0xFF, (crc >> 8) & 0xFF, (crc >> 16) & 0xFF,
                  crc >> 24);
    return userdirs_path(app.dirs.cache_dir, name);
}

std::optional<std::vector<uint8_t>> maptransfer_cache_lookup(App& app, uint32_t crc) {
    std::string path = maptransfer_cache_path(app, crc);
    if(!file_exists(path.c_str()))
        return std::nullopt;
    auto bytes = file_read_all(path.c_str());
    if(!bytes) {
        log_warn("Could not read cached map %s", path.c_str());
        return std::nullopt;
    }
    uint32_t actual = maptransfer_crc32(*bytes);
    if(actual != crc) {
        log_warn("Cached map %s has CRC-32 0x%08X, not using it", path.c_str(), actual);
        return std::nullopt;
    }
    return bytes;
}

bool maptransfer_cache_store(App& app, uint32_t crc, std::span<const uint8_t> vxl) {
    std::string path = maptransfer_cache_path(app, crc);
    if(!file_write_atomic(path.c_str(), vxl)) {
        log_warn("Could not write map cache %s", path.c_str());
        return false;
    }
    log_info("Map saved to cache as %s", path.c_str());
    return true;
}
