// SPDX-License-Identifier: GPL-3.0-or-later
// The band reader of large maps: a generated map read by several threads and
// by one gives the same store, whole, cut at any point, or with a span whose
// lengths are sound but whose air reaches voxels an earlier span coloured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_mapstore_fixtures.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

namespace {

// Byte offset of every column of a well-formed depth-64 file, and of its end.
std::vector<size_t> column_offsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> at;
    size_t p = 0;
    while(p < bytes.size()) {
        at.push_back(p);
        while(bytes[p] != 0)
            p += 4 * size_t{bytes[p]};
        p += 4 + 4 * (size_t{bytes[p + 2]} + 1 - bytes[p + 1]);
    }
    at.push_back(p);
    return at;
}

// The first column at or after `from` with at least two spans: the offset of its second span's header.
size_t second_span_from(const std::vector<uint8_t>& bytes, const std::vector<size_t>& columns, size_t from) {
    for(size_t c = from; c + 1 < columns.size(); c++)
        if(bytes[columns[c]] != 0)
            return columns[c] + 4 * size_t{bytes[columns[c]]};
    return 0;
}

// The text of the map store's warning in captured output, without its time and source line.
std::string warning_text(const std::string& output) {
    const size_t at = output.find("map data");
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

TEST(MapStoreBands, EveryThreadCountReadsTheSameMap) {
    const std::vector<uint8_t> whole = mapgen_generate_vxl(2024);
    const std::vector<size_t> columns = column_offsets(whole);
    ASSERT_EQ(columns.size(), 512u * 512u + 1u);
    ASSERT_GE(whole.size(), size_t{1} << 20) << "small enough for the serial reader alone";
    const auto band_start = [&](size_t band) { return columns[band * 16 * 512]; };

    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int result;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", whole, 1});
    auto with_tail = whole;
    with_tail.insert(with_tail.end(), {1, 2, 3, 4, 5, 6, 7});
    cases.push_back({"bytes after the last column", with_tail, 1});
    for(size_t cut :
        {band_start(1) - 3, band_start(10), band_start(10) + 5, whole.size() / 2, band_start(31) + 1, whole.size() - 1})
        cases.push_back({"cut at byte " + std::to_string(cut),
                         std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)), 0});
    // Lengths the walk accepts, air the reader refuses: an air start of 0 in a
    // second span, whose column's first span already coloured voxels below it.
    for(size_t band : {size_t{0}, size_t{12}, size_t{31}}) {
        auto damaged = whole;
        const size_t header = second_span_from(whole, columns, band * 16 * 512 + 100);
        ASSERT_GT(header, 0u);
        damaged[header + 3] = 0;
        cases.push_back({"air over coloured voxels in band " + std::to_string(band), damaged, 0});
    }

    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map one;
        testing::internal::CaptureStderr();
        ASSERT_EQ(mapstore_create_threads(one, 512, 512, 64, c.bytes, 1), c.result);
        const std::string serial_log = testing::internal::GetCapturedStderr();
        if(c.result == 1)
            expect_store_invariant(one);
        for(unsigned threads : {2u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Map many;
            testing::internal::CaptureStderr();
            ASSERT_EQ(mapstore_create_threads(many, 512, 512, 64, c.bytes, threads), c.result);
            const std::string band_log = testing::internal::GetCapturedStderr();
            expect_same_store(one, many);
            EXPECT_EQ(warning_text(band_log), warning_text(serial_log));
            mapstore_free(many);
        }
        EXPECT_EQ(c.name != "whole", !warning_text(serial_log).empty());
        mapstore_free(one);
    }
}

// A map read over one held before, by bands, is the map read afresh.
TEST(MapStoreBands, ReadingOverAnEarlierMapLeavesNothingOfIt) {
    const std::vector<uint8_t> first = mapgen_generate_vxl(7), second = mapgen_generate_vxl(2024);
    Map reused, fresh;
    ASSERT_EQ(mapstore_create_threads(reused, 512, 512, 64, first, 4), 1);
    ASSERT_EQ(mapstore_create_threads(reused, 512, 512, 64, second, 4), 1);
    ASSERT_EQ(mapstore_create_threads(fresh, 512, 512, 64, second, 1), 1);
    expect_same_store(fresh, reused);
    EXPECT_EQ(mapstore_encode(reused), second);
    mapstore_free(reused);
    mapstore_free(fresh);
}

} // namespace
