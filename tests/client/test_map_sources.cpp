// SPDX-License-Identifier: GPL-3.0-or-later
// Maps from the two sources a join uses, when they are odd: a complete map
// with bytes after its last column (downloaded or cached) is played, and a
// FIFO in the cache under the map's name is skipped without waiting on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <libdeflate.h>
#include <shared_mutex>
#include <sys/stat.h>
#include <vector>

#include "base/file.h"
#include "client/app.h"
#include "client/handlers.h"
#include "client/maptransfer.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

std::vector<uint8_t> compress(std::span<const uint8_t> raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A flat map, with a pillar or without, encoded as VXL.
std::vector<uint8_t> sample_vxl(bool pillar = true) {
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    for(int32_t z = 50; pillar && z < 63; z++)
        mapstore_set(m, 100, 200, z, 0x336699u);
    std::vector<uint8_t> vxl = mapstore_encode(m);
    mapstore_free(m);
    return vxl;
}

std::vector<uint8_t> installed_encoding() {
    std::shared_lock lock(app.world.lock);
    return mapstore_encode(app.world.map);
}

} // namespace

TEST(MapSources, MapWithBytesAfterItsLastColumnIsPlayedFromTheServerAndTheCache) {
    chunk_setup(app.chunks);
    const std::vector<uint8_t> clean = sample_vxl();
    std::vector<uint8_t> padded = clean;
    padded.insert(padded.end(), {0, 0, 0, 0, 7, 7});

    // Downloaded: the server's compressed bytes, inflated and installed.
    ASSERT_TRUE(handlers_install_map(app, sample_vxl(false)));
    InflatedMap inflated = maptransfer_inflate(compress(padded));
    ASSERT_EQ(inflated.status, InflateStatus::Ok);
    EXPECT_TRUE(handlers_install_map(app, inflated.bytes()));
    EXPECT_EQ(installed_encoding(), clean);

    // Cached under its CRC-32, which covers the extra bytes too.
    ASSERT_TRUE(handlers_install_map(app, sample_vxl(false)));
    std::filesystem::create_directories("cache");
    const uint32_t crc = maptransfer_crc32(padded);
    ASSERT_TRUE(maptransfer_cache_store(app, crc, padded));
    auto cached = maptransfer_cache_lookup(app, crc);
    ASSERT_TRUE(cached.has_value());
    EXPECT_TRUE(handlers_install_map(app, *cached));
    EXPECT_EQ(installed_encoding(), clean);
    std::filesystem::remove(maptransfer_cache_path(app, crc));
}

TEST(MapSources, FifoInTheCacheUnderTheMapsNameIsSkipped) {
    std::filesystem::create_directories("cache");
    const uint32_t crc = 0x0BADF1F0u;
    const std::string path = maptransfer_cache_path(app, crc);
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); // no writer: a blocking open waits forever
    EXPECT_FALSE(maptransfer_cache_lookup(app, crc).has_value());
    // The download that follows replaces it with the real map.
    const std::vector<uint8_t> vxl = sample_vxl();
    ASSERT_TRUE(maptransfer_cache_store(app, crc, vxl));
    EXPECT_TRUE(file_is_regular(path.c_str()));
    std::filesystem::remove(path);
}
