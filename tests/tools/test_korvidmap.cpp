// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the korvid-map program: its commands on generated maps agree with the
// map store and the mesher, and malformed input fails with one error line.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "common/shell_quote.h"
#include "world/chunk.h"
#include "world/mapstore.h"
#include "world/mesher.h"
#include "world/tesselator.h"

namespace {

// KORVID_RUNTIME_DIR has to be a string literal, since it is joined to the program name by literal
// concatenation. The path is quoted for the shell where it is used, not here.
const std::string tool = KORVID_RUNTIME_DIR "/korvid-map";

// The starting status of -1 equals none of the codes the tests expect (0, 1 or 2), so a program
// that could not be started or was ended by a signal fails the status check.
struct ToolRun {
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string out, err;
};

// A missing file and an empty one both read as "", because inserting no characters leaves the
// stream's buffer empty.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The arguments are pasted in unquoted so that the shell splits them, which means file names in
// args must hold no spaces. Both streams go to fixed names in the working directory that the next
// call overwrites, so they are read back before returning, and two runs at once in one directory
// would mix their output.
ToolRun run(const std::string& args) {
    const std::string cmd = test_shell_quote(tool) + " " + args + " >km_out.txt 2>km_err.txt";
    const int raw = std::system(cmd.c_str());
    ToolRun r;
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    if(raw != -1 && WIFEXITED(raw))
        r.status = WEXITSTATUS(raw);
    r.out = slurp("km_out.txt");
    r.err = slurp("km_err.txt");
    return r;
}

// An unreadable file gives the same empty vector as an empty file, so the tests check a command's
// exit status before they compare what it wrote.
std::vector<uint8_t> bytes_of(const std::string& path) {
    auto b = file_read_all(path.c_str());
    return b ? *b : std::vector<uint8_t>{};
}

// ASSERT_TRUE needs a function returning void. On failure it leaves only this helper: the test is
// marked failed but its caller carries on.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(file_write_atomic(path.c_str(), bytes));
}

// The value after "label:" in the info output.
uint64_t field(const std::string& out, const std::string& label) {
    // The first match wins. A missing label gives UINT64_MAX, which cannot pass for a real count.
    const size_t at = out.find(label + ":");
    if(at == std::string::npos)
        return UINT64_MAX;
    // The added 1 steps over the colon. strtoull then skips the blanks and stops at the first
    // character that is not a digit, so "columns: 262144" gives 262144.
    return std::strtoull(out.c_str() + at + label.size() + 1, nullptr, 10);
}

// The map the suite generates, read in-process for reference figures.
Map& generated() {
    // Built on the first call, so the suite set-up, the fixture's reference and quads_in_process
    // all share one object.
    static Map map;
    return map;
}

// The map is generated and loaded once for the suite, and each test object only binds a reference
// to it. The tests share gen5.vxl as well, so a test has to write its output under another name.
class KorvidMap : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(file_exists(tool.c_str())) << tool << " is not built";
        const ToolRun r = run("generate --seed 5 gen5.vxl");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = bytes_of("gen5.vxl");
        ASSERT_EQ(mapstore_create(generated(), 512, 512, 64, bytes.data(), bytes.size()), 1);
    }
    // Freed once after the last test, not per test, because the tests share the map.
    static void TearDownTestSuite() { mapstore_free(generated()); }
    const Map& map = generated();
};

// The set-up made gen5.vxl, so again5.vxl is a second run with the same seed and must match it
// byte for byte. Seed 6 must differ, which catches a generator that ignores its seed.
TEST_F(KorvidMap, GenerateHonoursTheSeed) {
    ASSERT_EQ(run("generate --seed 5 again5.vxl").status, 0);
    ASSERT_EQ(run("generate --seed 6 gen6.vxl").status, 0);
    EXPECT_EQ(bytes_of("again5.vxl"), bytes_of("gen5.vxl"));
    EXPECT_NE(bytes_of("gen6.vxl"), bytes_of("gen5.vxl"));
}

TEST_F(KorvidMap, InfoAgreesWithTheMapStore) {
    const ToolRun r = run("info gen5.vxl");
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference figures come from the map store: each set bit in the geometry words is one
    // solid voxel. The colour mask drops the top byte, so entries that differ only there count as
    // one colour.
    uint64_t solid = 0, exposed = 0;
    std::vector<uint32_t> colours;
    for(uint32_t w : map.geometry)
        solid += static_cast<uint64_t>(__builtin_popcount(w));
    for(const MapColorList& list : map.color_lists) {
        exposed += static_cast<uint64_t>(list.count); // one entry per exposed voxel
        for(int32_t i = 0; i < list.count; i++)
            colours.push_back(list.entries[static_cast<size_t>(i)].color & 0xFFFFFF);
    }
    // std::unique removes only neighbouring equals, so the sort must come first: 5, 3, 5 becomes
    // 3, 5, 5 and then 3, 5.
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_EQ(field(r.out, "size"), bytes_of("gen5.vxl").size());
    // 512 x 512 columns make 262144.
    EXPECT_EQ(field(r.out, "columns"), 262144u);
    EXPECT_GT(field(r.out, "spans"), 262144u); // caves and overhangs give several spans per column
    EXPECT_EQ(field(r.out, "solid voxels"), solid);
    EXPECT_EQ(field(r.out, "exposed voxels"), exposed);
    EXPECT_EQ(field(r.out, "distinct colours"), colours.size());
}

// Equal bytes ask for more than equal voxels: the writer must also split the spans and order the
// colours as the generator did.
TEST_F(KorvidMap, RoundtripReproducesTheFile) {
    const ToolRun r = run("roundtrip gen5.vxl round.vxl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of("round.vxl"), bytes_of("gen5.vxl"));
}

TEST_F(KorvidMap, OverviewShowsEachColumnsTopmostExposedColour) {
    const ToolRun r = run("overview gen5.vxl over.png");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<unsigned char> image;
    unsigned w = 0, h = 0;
    // lodepng decodes to four bytes per pixel, RGBA, by default and returns 0 on success.
    ASSERT_EQ(lodepng::decode(image, w, h, "over.png"), 0u);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 512u);
    // (64, 30) and (30, 128) lie on the lines drawn at multiples of 64, one for each axis. (65,
    // 200) is just beside a line, and (511, 511) is the last pixel.
    const int columns[][2] = {{10, 10}, {300, 77}, {511, 511}, {65, 200}, {64, 30}, {30, 128}};
    for(const auto& c : columns) {
        const int x = c[0], y = c[1];
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        uint32_t expected = 0; // transparent black without an exposed voxel
        // z grows downwards, so the first exposed voxel met from 0 is the topmost.
        for(int z = 0; z < 64; z++) {
            if(mapstore_is_solid(map, x, y, z) && mapstore_is_exposed(map, x, y, z)) {
                const uint32_t s = mapstore_get_color(map, x, y, z); // red in bits 16-23
                // Red and blue change places so that red lands in the lowest byte, and alpha is
                // set to full: 0x112233 becomes 0xFF332211.
                const uint32_t rgba = ((s >> 16) & 0xFF) | (s & 0xFF00) | (s & 0xFF) << 16 | 0xFF000000u;
                // Grid lines are white, but only where the column has an exposed voxel. Without
                // one this line is not reached and the pixel stays transparent.
                expected = (x % 64 == 0 || y % 64 == 0) ? 0xFFFFFFFFu : rgba;
                break;
            }
        }
        // Rows follow y: (10, 10) starts at byte (10 * 512 + 10) * 4 = 20520.
        const unsigned char* p = &image[(static_cast<size_t>(y) * 512 + static_cast<size_t>(x)) * 4];
        // The alpha byte is widened to unsigned before its shift, as 255 << 24 does not fit in an
        // int.
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24, expected);
    }
}

// One snapshot and one tesselator serve all the chunks and are freed after the loop. The index
// runs along x first: with 32 chunks to a side, 33 is chunk (1, 1). The ao argument has no effect
// when greedy is set.
uint64_t quads_in_process(bool greedy, bool ao) {
    uint64_t quads = 0;
    MapSnapshot s;
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 0);
    for(int32_t i = 0; i < CHUNK_COUNT; i++) {
        // Without the clear, quad_count would still hold the earlier chunks' quads and the sum
        // would count them again.
        tesselator_clear(t);
        mesher_snapshot(generated(), s, i % CHUNK_GRID, i / CHUNK_GRID);
        if(greedy)
            chunk_mesh_greedy(s, i % CHUNK_GRID, i / CHUNK_GRID, t);
        else
            chunk_mesh_plain(s, i % CHUNK_GRID, i / CHUNK_GRID, ao, t);
        quads += t.quad_count;
    }
    tesselator_free(t);
    mapstore_snapshot_free(s);
    return quads;
}

TEST_F(KorvidMap, MeshCountsTheQuadsOfEveryChunk) {
    struct Case {
        const char* args;
        bool greedy;
    };
    // The arguments start with a space because they are appended straight to the file name. The
    // --ao run is compared with a count made without ambient occlusion, so the option must leave
    // the number of quads unchanged.
    for(const Case c : {Case{"", false}, Case{" --ao", false}, Case{" --greedy", true}}) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(std::string("mesh gen5.vxl") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("meshed 1024 chunks"), std::string::npos) << r.out;
        const std::string quads = std::to_string(quads_in_process(c.greedy, false)) + " quads";
        EXPECT_NE(r.out.find(quads), std::string::npos) << r.out << " expected " << quads;
        // The time differs from run to run, so only its unit is looked for.
        EXPECT_NE(r.out.find(" ms"), std::string::npos);
    }
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST_F(KorvidMap, MalformedMapsFailWithOneErrorLine) {
    const std::vector<uint8_t> good = bytes_of("gen5.vxl");
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(99);
    std::vector<uint8_t> noise(400000);
    for(auto& b : noise)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> cut_header(good.begin(), good.begin() + 2); // inside the first span header
    std::vector<uint8_t> spans_past(good);
    spans_past[0] = 0xFF; // the first span claims more bytes than its column holds
    const BadInput inputs[] = {
        {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut inside a span header", cut_header},
        {"random bytes", noise},
        {"empty", {}},
        {"corrupt span length", spans_past},
    };
    // Each input goes through four commands, since each of them has to refuse the map before it
    // prints or writes anything.
    for(const BadInput& in : inputs) {
        SCOPED_TRACE(in.name);
        write_bytes("bad.vxl", in.bytes);
        for(const char* cmd :
            {"info bad.vxl", "roundtrip bad.vxl bad_out.vxl", "overview bad.vxl bad.png", "mesh bad.vxl"}) {
            SCOPED_TRACE(cmd);
            const ToolRun r = run(cmd);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        }
    }
    // A refused map must leave no output file behind, not even a partial one.
    EXPECT_FALSE(file_exists("bad_out.vxl"));
    EXPECT_FALSE(file_exists("bad.png"));
}

TEST_F(KorvidMap, MissingFilesAndBadArguments) {
    struct Case {
        const char* args;
        int status;
    };
    // Status 1 means a well-formed command that could not do its work, here a missing map. Status
    // 2 means the command line itself was wrong.
    const Case cases[] = {
        {"info no_such_map.vxl", 1},
        {"", 2},
        {"frobnicate gen5.vxl", 2},
        {"info", 2},
        {"roundtrip gen5.vxl", 2},
        {"generate --seed abc x.vxl", 2},
        {"generate", 2},
        {"mesh gen5.vxl --wireframe", 2},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace

namespace {

TEST_F(KorvidMap, HelpVersionAndUsageErrorsNameWhatWasWrong) {
    struct Case {
        const char* args;
        int status;
        const char* out; // text standard output holds ("" for nothing)
        const char* err; // text standard error holds ("" for nothing)
    };
    // 99999999999 is above the 32-bit limit of 4294967295. The "-1" after --seed must be taken as
    // its value and refused as a number, not read as another option.
    const Case cases[] = {
        {"--help", 0, "usage: korvid-map generate [--seed N] OUT.vxl\n", ""},
        {"help", 0, "       korvid-map --help | --version\n", ""},
        {"--version", 0, "korvid-map 0.1.5\n", ""},
        {"info --help", 0, "usage: korvid-map", ""},
        {"--bogus info gen5.vxl", 2, "", "unrecognized option '--bogus'"},
        {"mesh gen5.vxl --wireframe", 2, "", "korvid-map mesh: unrecognized option '--wireframe'"},
        {"info --ao gen5.vxl", 2, "", "korvid-map info: unrecognized option '--ao'"},
        {"generate --seed", 2, "", "option '--seed' requires an argument"},
        {"generate --seed 99999999999 x.vxl", 2, "", "--seed needs a number from 0 to 4294967295"},
        {"generate --seed -1 x.vxl", 2, "", "got '-1'"},
        {"generate a.vxl b.vxl", 2, "", "generate takes 1 file, got 2"},
        {"overview gen5.vxl", 2, "", "overview takes 2 files, got 1"},
        {"frobnicate", 2, "", "unknown command 'frobnicate'"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // An empty string in the table is a check too: that stream must then hold nothing at all.
        if(*c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if(*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // The conversion to std::string makes this compare text, where two char pointers would
        // compare addresses.
        if(c.status == 2 && std::string(c.args) != "frobnicate") {
            EXPECT_NE(r.err.find("Try 'korvid-map --help'"), std::string::npos) << r.err;
        }
    }
    // Options may follow the file, as before.
    const ToolRun r = run("generate gen7.vxl --seed 7");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("seed 7"), std::string::npos) << r.out;
}

} // namespace
