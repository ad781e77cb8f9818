// SPDX-License-Identifier: GPL-3.0-or-later
// Map transfer: piece collection, bounded decompression, CRC-32, the cache
// file name and lookup, and putting a map into the store.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <libdeflate.h>
#include <mutex>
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

// Tests the steps a downloaded map passes through: collecting pieces, inflating them under a size
// limit, checking the CRC-32, the cache file and the install into the store. The helpers build the
// same input on every run, so failures repeat. The piece tests share the global map_transfer and
// call maptransfer_begin before they append. The cache lookup test works on a real file under the
// relative directory cache and removes it again.
std::vector<uint8_t> zlib_compress(std::span<const uint8_t> raw, int level = 6) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

// A fixed-seed generator that relies on unsigned wraparound, so every run gives the same bytes,
// beginning with 220. Bits 16 to 23 are taken because the low bits of such a generator repeat
// after short periods.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for(auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// A flat map with a few coloured voxels, encoded as VXL.
std::vector<uint8_t> fixture_vxl(uint32_t seed) {
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    // The seed moves and recolours the voxels so that maps differ. With seed 1, i = 0 sets (31, 7,
    // 40) to 0x102031 and i = 15 sets (286, 442, 55) to 0x102040.
    for(uint32_t i = 0; i < 16; i++)
        mapstore_set(m, static_cast<int32_t>((seed * 31 + i * 17) % 512),
                     static_cast<int32_t>((seed * 7 + i * 29) % 512), static_cast<int32_t>(40 + i % 20),
                     0x102030u + seed + i);
    std::vector<uint8_t> vxl = mapstore_encode(m);
    mapstore_free(m);
    return vxl;
}

TEST(MapInflate, Outcomes) {
    std::vector<uint8_t> raw = pattern(300000);
    std::vector<uint8_t> z = zlib_compress(raw);
    std::vector<uint8_t> truncated(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
    std::vector<uint8_t> corrupt = z;
    // Damages the middle only, leaving the zlib header and trailer as they were.
    corrupt[z.size() / 2] ^= 0x55;
    std::vector<uint8_t> bad_adler = z;
    // The last four bytes of a zlib stream are its Adler-32, so here the compressed data is intact
    // and only the checksum comparison can fail.
    bad_adler.back() ^= 1;
    std::vector<uint8_t> raw_deflate_header = z;
    raw_deflate_header[0] = 0x00; // not a zlib header

    struct Case {
        const char* name;
        const std::vector<uint8_t>* input;
        size_t limit;
        InflateStatus status;
    } cases[] = {
        {"whole stream", &z, MAP_VXL_MAX_BYTES, InflateStatus::Ok},
        {"exact limit", &z, raw.size(), InflateStatus::Ok},
        {"one byte short of room", &z, raw.size() - 1, InflateStatus::TooLarge},
        {"truncated", &truncated, MAP_VXL_MAX_BYTES, InflateStatus::Bad},
        {"corrupt", &corrupt, MAP_VXL_MAX_BYTES, InflateStatus::Bad},
        {"adler mismatch", &bad_adler, MAP_VXL_MAX_BYTES, InflateStatus::Bad},
        {"bad header", &raw_deflate_header, MAP_VXL_MAX_BYTES, InflateStatus::Bad},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is inclusive: 300000 bytes fit a limit of 300000, while 299999 gives TooLarge
        // rather than Bad.
        InflatedMap out = maptransfer_inflate(*c.input, c.limit);
        EXPECT_EQ(out.status, c.status);
        if(c.status == InflateStatus::Ok) {
            // This has to be an ASSERT: with a smaller size the comparison below would read past
            // the inflated data.
            ASSERT_EQ(out.size, raw.size());
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.data.get()));
        }
    }
    EXPECT_EQ(maptransfer_inflate({}).status, InflateStatus::Bad);
}

TEST(MapInflate, BombPastTheLargestMapIsRefused) {
    // Zeros compress about 1000:1, so this stream is small on the wire.
    std::vector<uint8_t> zeros(MAP_VXL_MAX_BYTES + 1, 0);
    std::vector<uint8_t> bomb = zlib_compress(zeros, 9);
    zeros = {};
    // Confirms that the stream is under a hundredth of the limit, so the refusal must come from
    // the inflated size and not from the compressed one.
    ASSERT_LT(bomb.size(), MAP_VXL_MAX_BYTES / 100);
    EXPECT_EQ(maptransfer_inflate(bomb).status, InflateStatus::TooLarge);
}

TEST(MapInflate, BufferGrowsWithTheStreamInsteadOfReservingTheLimit) {
    // 9 MiB that compress to a few KiB: the first buffer (1 MiB) is far too
    // small and doubles until the map fits, never reaching the 128 MiB limit.
    std::vector<uint8_t> raw = pattern(size_t(9) << 20);
    // Only the first 4096 bytes stay noisy; the constant rest is what makes the stream so small.
    std::fill(raw.begin() + 4096, raw.end(), 7);
    const std::vector<uint8_t> z = zlib_compress(raw, 9);
    InflatedMap out = maptransfer_inflate(z);
    ASSERT_EQ(out.status, InflateStatus::Ok);
    ASSERT_EQ(out.size, raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.data.get()));
    EXPECT_GE(out.capacity, raw.size());
    // Doubling from 1 MiB goes 2, 4, 8, 16, and 16 MiB is the first size that holds 9. That is
    // below the 18 MiB allowed here.
    EXPECT_LE(out.capacity, 2 * raw.size()) << "the buffer follows the stream, not the limit";
}

TEST(MapTransferPieces, CollectsAndGrowsInWholeSteps) {
    std::vector<uint8_t> raw = pattern(MAP_TRANSFER_STEP * 2 + 10);
    maptransfer_begin(static_cast<uint32_t>(raw.size()));
    EXPECT_TRUE(map_transfer.loading);
    // The announced size is more than two steps, yet only one step is set aside: memory grows with
    // the bytes that arrive, not with what the server claims.
    EXPECT_EQ(map_transfer.capacity, MAP_TRANSFER_STEP);
    size_t piece = 8000;
    for(size_t at = 0; at < raw.size(); at += piece)
        maptransfer_append(std::span(raw).subspan(at, std::min(piece, raw.size() - at)));
    EXPECT_EQ(maptransfer_received(), raw.size());
    // Two steps and 10 bytes need a third step, as capacity grows in whole steps only.
    EXPECT_EQ(map_transfer.capacity, MAP_TRANSFER_STEP * 3);
    EXPECT_EQ(map_transfer.buffer, raw);
    // One piece larger than a step grows by as many steps as it needs.
    maptransfer_begin(0);
    maptransfer_append(std::span(raw).first(MAP_TRANSFER_STEP * 2 + 1));
    EXPECT_EQ(map_transfer.capacity, MAP_TRANSFER_STEP * 3);
    maptransfer_release();
    EXPECT_EQ(maptransfer_received(), 0u);
}

TEST(MapTransferPieces, EndlessPiecesVoidTheDownload) {
    maptransfer_begin(0);
    std::vector<uint8_t> piece(4 * MAP_TRANSFER_STEP, 0x78);
    size_t sent = 0;
    // The loop runs one piece beyond the limit, so at least one append comes after the total has
    // passed it and must not start collecting again.
    while(sent <= MAP_COMPRESSED_MAX_BYTES + piece.size()) {
        maptransfer_append(piece);
        sent += piece.size();
    }
    EXPECT_TRUE(map_transfer.overflowed);
    EXPECT_EQ(maptransfer_received(), 0u);
    // A new map start clears the overflow mark; otherwise one oversized download would block those
    // after it.
    maptransfer_begin(0);
    EXPECT_FALSE(map_transfer.overflowed);
}

TEST(MapCache, NameSpellsCrcLowestByteFirst) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x12345678u, "cache/78563412.vxl"},
        {0x00000000u, "cache/00000000.vxl"},
        {0xFFFFFFFFu, "cache/FFFFFFFF.vxl"},
        {0x0A0B0C0Du, "cache/0D0C0B0A.vxl"},
    };
    for(auto [crc, name] : cases)
        EXPECT_EQ(maptransfer_cache_path(app, crc), name);
}

TEST(MapCache, Crc32OfKnownText) {
    const char* text = "123456789";
    // This is the published check value of the standard CRC-32. The length 9 leaves out the
    // string's terminator.
    EXPECT_EQ(maptransfer_crc32({reinterpret_cast<const uint8_t*>(text), 9}), 0xCBF43926u);
}

TEST(MapCache, LookupUsesOnlyMatchingFiles) {
    std::filesystem::create_directories("cache");
    std::vector<uint8_t> vxl = fixture_vxl(1);
    uint32_t crc = maptransfer_crc32(vxl);
    std::filesystem::remove(maptransfer_cache_path(app, crc));
    EXPECT_FALSE(maptransfer_cache_lookup(app, crc)) << "missing file";

    ASSERT_TRUE(maptransfer_cache_store(app, crc, vxl));
    auto hit = maptransfer_cache_lookup(app, crc);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, vxl);

    // A file under that name whose bytes do not match is not used.
    std::vector<uint8_t> other = vxl;
    other[100] ^= 1;
    ASSERT_TRUE(file_write_atomic(maptransfer_cache_path(app, crc).c_str(), other));
    EXPECT_FALSE(maptransfer_cache_lookup(app, crc));
    std::filesystem::remove(maptransfer_cache_path(app, crc));
}

TEST(MapInstall, ReplacesTheStoreOnlyWithAValidMap) {
    chunk_setup(app.chunks);
    std::vector<uint8_t> first = fixture_vxl(2);
    ASSERT_TRUE(handlers_install_map(app, first));
    {
        std::shared_lock lock(app.world.lock);
        EXPECT_EQ(mapstore_encode(app.world.map), first);
    }
    // Truncated VXL bytes: refused, the previous map stays as it was.
    std::vector<uint8_t> second = fixture_vxl(3);
    second.resize(second.size() / 3);
    EXPECT_FALSE(handlers_install_map(app, second));
    std::shared_lock lock(app.world.lock);
    EXPECT_EQ(mapstore_encode(app.world.map), first);
}

} // namespace
