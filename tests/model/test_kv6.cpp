// SPDX-License-Identifier: GPL-3.0-or-later
// KV6 format: what the writer lays down reads back the same, every kind of
// broken file is refused with an ERROR and an empty model, the size limit and
// the normal table.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "model/kv6.h"
#include "model_fixture.h"

namespace {

// Three columns: (0,0) holds z 3 and 1, (1,0) holds z 0, (1,2) holds z 2.
Kv6Model three_columns() {
    // The voxels are listed out of file order, so the tests that decode this model also show that
    // kv6_encode sorts them. Per column the counts are 2 for (0,0), 1 for (1,0) and 1 for (1,2),
    // which the column table cases below rely on.
    return fixture_model(2, 3, 4,
                         {
                             {1, 2, 2, 0x3F, kv6_color(10, 20, 30, 7)},
                             {0, 0, 1, KV6_FACE_BOTTOM, kv6_color(0, 0, 0, 255)},
                             {0, 0, 3, KV6_FACE_TOP, kv6_color(200, 100, 50, 3)},
                             {1, 0, 0, KV6_FACE_NEG_X | KV6_FACE_POS_Y, kv6_color(1, 2, 3, 0)},
                         });
}

// Stores v low byte first, so 0x20000000 at offset 28 becomes 0, 0, 0, 0x20. Nothing checks the
// range: at + 3 must lie inside b.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Low byte first as well; the column counts and the z of a voxel record are patched through this,
// and at + 1 must lie inside b.
void put_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Byte offsets of the encoded three_columns() model (4 voxels, 2 x 3 columns).
constexpr size_t RECORDS = 32;
// A voxel record takes 8 bytes, so the four of them end at 32 + 32 = 64.
constexpr size_t PER_X = RECORDS + 8 * 4;
// One 32-bit entry for each of the two x values puts this at 72. From here on there is a 16-bit
// count per column at index x * 3 + y, so COLUMNS + 2 is column (0,1) and COLUMNS + 10 is column
// (1,2).
constexpr size_t COLUMNS = PER_X + 4 * 2;

} // namespace

TEST(Kv6Format, WriterAndReaderAgreeOnEveryField) {
    Kv6Model written = three_columns();
    written.pivot_x = 1.25F;
    written.pivot_y = -2.5F;
    written.pivot_z = 3.0F;
    std::vector<uint8_t> bytes = kv6_encode(written);
    // 72 bytes up to the column table plus 2 x 3 counts of 2 bytes make 84.
    ASSERT_EQ(bytes.size(), COLUMNS + 2 * 2 * 3);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "Kvxl", 4));

    Kv6Model read;
    // The scale is the caller's argument: the written model had 1.0 and the decoded one must
    // report 0.1.
    ASSERT_TRUE(kv6_decode(read, bytes, 0.1F, "fixture"));
    EXPECT_EQ(read.size_x, 2);
    EXPECT_EQ(read.size_y, 3);
    EXPECT_EQ(read.size_z, 4);
    EXPECT_FLOAT_EQ(read.pivot_x, 1.25F);
    EXPECT_FLOAT_EQ(read.pivot_y, -2.5F);
    EXPECT_FLOAT_EQ(read.pivot_z, 3.0F); // from the bottom, as written
    EXPECT_FLOAT_EQ(read.scale, 0.1F);
    EXPECT_EQ(read.voxel_count, 4u);
    // File order: x, then y ascending, then upward z descending.
    struct Expected {
        uint16_t x, y, z;
        uint8_t faces;
        uint32_t color;
    };
    const Expected expected[] = {
        {0, 0, 3, KV6_FACE_TOP, kv6_color(200, 100, 50, 3)},
        {0, 0, 1, KV6_FACE_BOTTOM, kv6_color(0, 0, 0, 255)},
        {1, 0, 0, KV6_FACE_NEG_X | KV6_FACE_POS_Y, kv6_color(1, 2, 3, 0)},
        {1, 2, 2, 0x3F, kv6_color(10, 20, 30, 7)},
    };
    // Has to be an ASSERT, since the loop below indexes four entries.
    ASSERT_EQ(read.voxels.size(), 4u);
    for(size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.voxels[i].x, expected[i].x);
        EXPECT_EQ(read.voxels[i].y, expected[i].y);
        EXPECT_EQ(read.voxels[i].z, expected[i].z);
        EXPECT_EQ(read.voxels[i].visible_faces, expected[i].faces);
        EXPECT_EQ(read.voxels[i].color, expected[i].color);
    }
    // The file keeps blue, green, red and a downward z.
    EXPECT_EQ(bytes[RECORDS + 0], 50);
    EXPECT_EQ(bytes[RECORDS + 2], 200);
    EXPECT_EQ(bytes[RECORDS + 4], 0); // z 3 up of 4 is file z 0
    // Encoding the decoded model gives identical bytes although its scale is now 0.1 instead of
    // 1.0, so the scale must not influence the encoding.
    EXPECT_EQ(kv6_encode(read), bytes);
}

TEST(Kv6Format, WriterLeavesOutVoxelsOutsideTheSizeAndRepeats) {
    // Of these four voxels one survives. The second repeats cell (0,0,0) and loses to the first,
    // the third has x equal to the size 2, and the fourth has z 5 in a depth of 2.
    Kv6Model m = fixture_model(2, 2, 2,
                               {{0, 0, 0, 1, kv6_color(1, 1, 1, 0)},
                                {0, 0, 0, 2, kv6_color(2, 2, 2, 0)},
                                {2, 0, 0, 1, kv6_color(3, 3, 3, 0)},
                                {0, 0, 5, 1, kv6_color(4, 4, 4, 0)}});
    Kv6Model read;
    ASSERT_TRUE(kv6_decode(read, kv6_encode(m), 1, "fixture"));
    // The model went in with voxel_count 4, so the count in the encoded header has to come from
    // the voxels really written.
    ASSERT_EQ(read.voxel_count, 1u);
    EXPECT_EQ(read.voxels[0].color, kv6_color(1, 1, 1, 0));
}

TEST(Kv6Format, BrokenFilesAreRefusedWithAnEmptyModel) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* log;
    };
    // Each spoil function damages one aspect of the 84 good bytes. Sizes 65538 and 0x10004 would
    // look like the valid 2 and 4 if cut to 16 bits, and 0x20000000 records of 8 bytes would wrap
    // to 0 in 32-bit arithmetic. A count of 3 in column (0,1) brings the running sum to 2 + 3 = 5
    // of 4 voxels, while 0 in column (1,2) leaves it at 3. Column (0,0) holds file z 0 and 2, so
    // setting the first to 3 breaks the order and setting the second to 0 repeats a z.
    const Case cases[] = {
        {"other magic", [](auto& b) { b[0] = 'k'; }, "Data not in kv6 format"},
        {"shorter than the magic", [](auto& b) { b.resize(3); }, "Data not in kv6 format"},
        {"shorter than the header", [](auto& b) { b.resize(20); }, "shorter than its header"},
        {"x size above 65535", [](auto& b) { put_u32(b, 4, 65536 + 2); }, "size above 65535"},
        {"z size above 65535", [](auto& b) { put_u32(b, 12, 0x10004); }, "size above 65535"},
        {"voxel count past the end", [](auto& b) { put_u32(b, 28, 0x20000000); }, "past the end"},
        {"column table cut short", [](auto& b) { b.pop_back(); }, "past the end"},
        {"columns add up past the count", [](auto& b) { put_u16(b, COLUMNS + 2, 3); }, "past the voxel count"},
        {"columns add up to less", [](auto& b) { put_u16(b, COLUMNS + 10, 0); }, "less than the voxel count"},
        {"z at the depth", [](auto& b) { put_u16(b, RECORDS + 8 * 3 + 4, 4); }, "depth"},
        {"z far below the depth", [](auto& b) { put_u16(b, RECORDS + 4, 0xFFFF); }, "depth"},
        {"column not sorted", [](auto& b) { put_u16(b, RECORDS + 4, 3); }, "not sorted"},
        {"column repeats a z", [](auto& b) { put_u16(b, RECORDS + 8 + 4, 0); }, "not sorted"},
        {"more voxels than cells",
         [](auto& b) {
             // With both x and y at zero the model has 0 x 0 x 4 = 0 cells, yet the header still
             // announces four voxels.
             put_u32(b, 4, 0);
             put_u32(b, 8, 0);
         },
         "more voxels"},
    };
    const std::vector<uint8_t> good = kv6_encode(three_columns());
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        // The capture must exist before the decode so that the message lands in its file. The case
        // index gives every case its own file, bad_0.log onwards, and no message of an earlier
        // case can match.
        ModelLogCapture log(("bad_" + std::to_string(&c - cases)).c_str());
        Kv6Model m = three_columns(); // leftovers from before must go
        EXPECT_FALSE(kv6_decode(m, bytes, 0.1F, "broken.kv6"));
        EXPECT_EQ(m.voxel_count, 0u);
        EXPECT_TRUE(m.voxels.empty());
        // The 16-bit sizes are added as int, so the sum is 0 only when all three are 0.
        EXPECT_EQ(m.size_x + m.size_y + m.size_z, 0);
        EXPECT_TRUE(log.contains("ERROR")) << c.log;
        EXPECT_TRUE(log.contains(c.log)) << c.log;
    }
}

TEST(Kv6Format, LoadReadsTheFileThroughTheFileHelpers) {
    std::vector<uint8_t> bytes = kv6_encode(three_columns());
    {
        std::ofstream out("model.kv6", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Kv6Model m;
    m.colorize = 1;
    ASSERT_TRUE(kv6_load(m, "model.kv6", 0.05F));
    EXPECT_EQ(m.voxel_count, 4u);
    EXPECT_EQ(m.colorize, 0);
    EXPECT_FLOAT_EQ(m.scale, 0.05F);
}

TEST(Kv6Format, SizeLimitRejectsTheLargestDimensionTimesScaleAboveIt) {
    struct Case {
        uint16_t sx, sy, sz;
        float scale, limit;
        bool kept;
    };
    // 13 x 0.1 = 1.3 is above 1.2, and 46 x 0.05 = 2.3 is above 2.25. The limit itself is allowed,
    // which makes rounding matter: 45 x 0.05F is exactly 2.25F only once rounded to float, while
    // the same product kept in double is about 2.25000003 and would be over.
    const Case cases[] = {
        {6, 13, 6, 0.1F, 1.2F, false},  // a head 13 voxels deep
        {6, 12, 6, 0.1F, 1.2F, true},   // 12 voxels is exactly the limit
        {45, 4, 4, 0.05F, 2.25F, true}, // a tool at its limit
        {4, 4, 46, 0.05F, 2.25F, false},
    };
    for(const Case& c : cases) {
        // Packs the three sizes into one readable number: 6, 13, 6 shows as 61306.
        SCOPED_TRACE(c.sx * 10000 + c.sy * 100 + c.sz);
        ModelLogCapture log("limit");
        Kv6Model m = fixture_model(c.sx, c.sy, c.sz, {{0, 0, 0, 0x3F, kv6_color(9, 9, 9, 0)}}, c.scale);
        kv6_check_size(m, c.limit);
        // Rejection shows as a voxel count of 0, which is also what the mesh builders go by.
        EXPECT_EQ(m.voxel_count, c.kept ? 1u : 0u);
        EXPECT_EQ(m.size_y, c.sy); // the header is kept either way
        EXPECT_EQ(log.contains("Model dimensions too large"), !c.kept);
    }
}

TEST(Kv6Format, NormalTableIsAUnitSpiralAndNearestFindsItsOwnEntries) {
    const auto& table = kv6_normals();
    for(int i = 0; i < 256; i++) {
        const auto& n = table[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0F, 1e-5F) << i;
        // Looking up an entry must return its own index, so no earlier or later entry may win or
        // tie against it.
        EXPECT_EQ(kv6_nearest_normal(n[0], n[1], n[2]), i) << i;
    }
    // File z of entry 0 is about -0.996, close to the opposite of the direction of entry 255.
    EXPECT_FLOAT_EQ(table[0][2], 1.0F / 255 - 1);
    // A zero vector has no direction, and the lookup answers it with the fixed index 255.
    EXPECT_EQ(kv6_nearest_normal(0, 0, 0), 255);
    // Index 255 points along file z (down): render (0, -128, 0).
    EXPECT_EQ(kv6_normal_render(255), (std::array<int8_t, 3>{0, -128, 0}));
    auto r = kv6_normal_render(0); // nearly straight up in the file: render y near +127
    EXPECT_GE(r[1], 126);
}
