// SPDX-License-Identifier: GPL-3.0-or-later
// Map files as they arrive from servers, the cache and other writers: a
// complete map followed by extra bytes is played, saved maps go through a
// symbolic link, and map files past the largest possible map are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/constants.h"
#include "base/file.h"
#include "test_mapstore_fixtures.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

namespace {

namespace fs = std::filesystem;

// Same bitmap and the same colour of every entry.
bool same_store(const Map& a, const Map& b) {
    if(a.geometry != b.geometry || a.color_lists.size() != b.color_lists.size())
        return false;
    for(size_t i = 0; i < a.color_lists.size(); i++) {
        const MapColorList& la = a.color_lists[i];
        const MapColorList& lb = b.color_lists[i];
        if(la.count != lb.count)
            return false;
        for(int32_t k = 0; k < la.count; k++)
            if(la.entries[k].key != lb.entries[k].key ||
               (la.entries[k].color & 0xFFFFFF) != (lb.entries[k].color & 0xFFFFFF))
                return false;
    }
    return true;
}

} // namespace

TEST(MapFiles, CompleteMapWithBytesAfterItsLastColumnIsKeptWithAWarning) {
    StoreMap source;
    ASSERT_EQ(mapgen_generate(source.map, 7), 1);
    const std::vector<uint8_t> clean = mapstore_encode(source.map);
    struct Case {
        const char* name;
        std::vector<uint8_t> trailer;
    };
    const Case cases[] = {
        {"one zero byte", {0}},
        {"a stray span header", {0, 8, 7, 0}},
        {"a kilobyte of padding", std::vector<uint8_t>(1024, 0xAB)},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = clean;
        bytes.insert(bytes.end(), c.trailer.begin(), c.trailer.end());
        // As a download or a cached file is loaded: into the world's map.
        World world;
        testing::internal::CaptureStderr();
        const int loaded = map_load(world, bytes);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, 1);
        EXPECT_NE(log.find("WARN"), std::string::npos) << log;
        EXPECT_NE(log.find(std::to_string(c.trailer.size()) + " bytes after its last column"), std::string::npos)
            << log;
        EXPECT_TRUE(same_store(world.map, source.map));
        EXPECT_EQ(mapstore_encode(world.map), clean) << "saving drops the extra bytes";
        mapstore_free(world.map);
    }
}

TEST(MapFiles, SavedMapGoesThroughASymbolicLink) {
    fs::create_directory("maps");
    StoreMap m(64, 64, 64);
    store_build_sample(m.map);
    ASSERT_EQ(symlink("maps/arena.vxl", "arena.vxl"), 0); // dangling until the first save
    const std::vector<uint8_t> expected = mapstore_encode(m.map);
    for(int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(mapstore_write_file(m.map, "arena.vxl"), expected.size());
        EXPECT_TRUE(fs::is_symlink("arena.vxl"));
        auto written = file_read_all("maps/arena.vxl");
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, expected);
    }
}

TEST(MapFiles, FilesPastTheLargestMapAreRefusedUnread) {
    // A sparse file: its length costs no disk space.
    const char* path = "huge.vxl";
    int fd = creat(path, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(MAP_FILE_MAX_BYTES) + 1), 0);
    close(fd);
    FileError error = FileError::None;
    EXPECT_FALSE(file_read_all(path, MAP_FILE_MAX_BYTES, &error).has_value());
    EXPECT_EQ(error, FileError::TooLarge);
    EXPECT_FALSE(file_read_all("/dev/zero", MAP_FILE_MAX_BYTES, &error).has_value());
    EXPECT_EQ(error, FileError::NotRegular);
    EXPECT_EQ(MAP_FILE_MAX_BYTES, size_t(128) << 20);
    unlink(path);
}
