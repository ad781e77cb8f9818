// Map transfer: the compressed map pieces received from the server, their
// bounded zlib decompression, CRC-32 checks and the map cache in "cache/".
#include "client/maptransfer.h"

#include <cstdio>
#include <libdeflate.h>
#include <new>

#include "base/file.h"
#include "base/log.h"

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
    map_transfer.total = total;
    map_transfer.loading = true;
    map_transfer.cached = false;
    map_transfer.has_crc = false;
    map_transfer.overflowed = false;
    map_transfer.crc = 0;
}

void maptransfer_append(std::span<const uint8_t> piece) {
    MapTransfer& t = map_transfer;
    if(t.overflowed)
        return;
    size_t received = t.buffer.size();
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

InflatedMap maptransfer_inflate(std::span<const uint8_t> zlib, size_t limit) {
    InflatedMap out;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    CHECK_ALLOCATION_ERROR(d);
    // One pass into a buffer of the limit's size: pages that the output never
    // reaches are never touched, so only the real map size is committed.
    try {
        out.data = std::make_unique_for_overwrite<uint8_t[]>(limit ? limit : 1);
    } catch(const std::bad_alloc&) {
        log_alloc_failure("read_PacketStateData", __LINE__);
    }
    size_t actual = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d.get(), zlib.data(), zlib.size(), out.data.get(), limit, &actual);
    if(r == LIBDEFLATE_SUCCESS) {
        out.status = InflateStatus::Ok;
        out.size = actual;
        return out;
    }
    out.data.reset();
    out.status = r == LIBDEFLATE_INSUFFICIENT_SPACE ? InflateStatus::TooLarge : InflateStatus::Bad;
    return out;
}

uint32_t maptransfer_crc32(std::span<const uint8_t> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

std::string maptransfer_cache_path(uint32_t crc) {
    char path[32];
    std::snprintf(path, sizeof path, "cache/%02X%02X%02X%02X.vxl", crc & 0xFF, (crc >> 8) & 0xFF,
                  (crc >> 16) & 0xFF, crc >> 24);
    return path;
}

std::optional<std::vector<uint8_t>> maptransfer_cache_lookup(uint32_t crc) {
    std::string path = maptransfer_cache_path(crc);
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

bool maptransfer_cache_store(uint32_t crc, std::span<const uint8_t> vxl) {
    std::string path = maptransfer_cache_path(crc);
    if(!file_write_atomic(path.c_str(), vxl)) {
        log_warn("Could not write map cache %s", path.c_str());
        return false;
    }
    log_info("Map saved to cache as %s", path.c_str());
    return true;
}
