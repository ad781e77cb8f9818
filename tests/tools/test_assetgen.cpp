// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator: runs korvid-assetgen into scratch directories and checks
// the pictures the client's texture loader and screens depend on.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs korvid-assetgen as a child process and checks what it leaves on disk, by pixel for the
// pictures and by byte for repeatability. The tests share one output directory, made when
// generated() is first called and deleted at process exit; the repeat run and the refused runs get
// their own from fresh_dir(), and the build layout test looks in the runtime directory instead.
// decode() turns a PNG into a Picture, which the tests probe through at() or, for the flag atlas,
// through a Cell. A Picture's error must be checked to be 0 before its pixels are read.
const std::string generator = std::string(KORVID_RUNTIME_DIR) + "/../tools/assetgen/korvid-assetgen";

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // Starts non-zero because lodepng reports success as 0, so a Picture that was never decoded
    // counts as failed.
    unsigned error = 1;
    // Rows are stored top to bottom with four bytes per pixel: at width 32, pixel (1, 2) starts at
    // byte (2 * 32 + 1) * 4 = 260. There is no bounds check, so x and y must lie inside the
    // picture.
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// lodepng converts to 8-bit RGBA by default, whatever colour type the file uses, which is what
// lets at() assume four bytes per pixel.
Picture decode(const fs::path& path) {
    Picture p;
    p.error = lodepng::decode(p.rgba, p.width, p.height, path.string());
    return p;
}

// A file that cannot be opened gives an empty string, so callers that compare contents must also
// check for emptiness.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments go through the shell as they are, so callers put their own single quotes around
// paths. The result is the exit code, or -1 if the shell did not end by exiting; the generator's
// own output is discarded.
int run(const std::string& args) {
    std::string cmd = "'" + generator + "' " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path fresh_dir(const char* stem) {
    std::string tmpl = (fs::current_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. Failure is
    // reported to the caller as an empty path.
    char* made = mkdtemp(tmpl.data());
    return made ? fs::path(made) : fs::path();
}

// One generated set per test process (ctest runs each test on its own),
// removed when the process ends.
struct GeneratedSet {
    fs::path dir;
    GeneratedSet() : dir(fresh_dir("assets")) {
        int rc = run("'" + dir.string() + "'");
        // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed run is
        // recorded here and the calling test carries on to fail on the files it cannot read.
        EXPECT_EQ(rc, 0) << "korvid-assetgen failed; is it built at " << generator << "?";
    }
    ~GeneratedSet() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& generated() {
    // A function-local static: the generator runs on the first call, and later calls in the same
    // process reuse its output.
    static GeneratedSet set;
    return set.dir;
}

struct Expected {
    const char* path;
    unsigned width, height;
};

// The client's texture list with the sizes the screens draw them at.
const Expected texture_list[] = {
    {"png/splash.png", 1024, 768},    {"png/health.png", 64, 64},       {"png/block.png", 64, 64},
    {"png/grenade.png", 64, 64},      {"png/semiammo.png", 64, 64},     {"png/smgammo.png", 64, 64},
    {"png/shotgunammo.png", 64, 64},  {"png/semi.png", 512, 512},       {"png/smg.png", 512, 512},
    {"png/shotgun.png", 512, 512},    {"png/white.png", 8, 8},          {"png/target.png", 32, 32},
    {"png/indicator.png", 256, 256},  {"png/player.png", 32, 32},       {"png/medical.png", 64, 64},
    {"png/intel.png", 32, 32},        {"png/command.png", 32, 32},      {"png/tracer.png", 32, 32},
    {"png/ui/wait.png", 64, 64},      {"png/ui/join.png", 32, 32},      {"png/ui/reload.png", 32, 32},
    {"png/ui/bg.png", 512, 512},      {"png/ui/input.png", 128, 32},    {"png/ui/box_empty.png", 32, 32},
    {"png/ui/box_check.png", 32, 32}, {"png/ui/collapsed.png", 32, 32}, {"png/ui/expanded.png", 32, 32},
    {"png/ui/flags.png", 512, 512},   {"png/ui/alert.png", 64, 64},
};

// The server browser's flag table: cell i of the atlas belongs to code i.
const char* flag_codes =
    "AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BR BS BT BV BW BY BZ "
    "CA CC CD CF CG CH CI CK CL CM CN CO CR CS CU CV CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO "
    "FR FX GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IN IO IQ IR IS IT JE "
    "JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LAN LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN "
    "MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT "
    "PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR ST SV SY SZ TC TD TF TG TH TJ TK TL TM TN "
    "TO TP TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS XT YE YT YU ZA ZM ZW";

std::vector<std::string> codes() {
    std::istringstream in(flag_codes);
    return {std::istream_iterator<std::string>(in), {}};
}

// Pixel box of a flag cell from its texture coordinates, as the renderer computes it.
struct Cell {
    unsigned x0, y0, x1, y1;
};
Cell cell_at(const Picture& p, double u, double v) {
    // The two factors are a cell's width and height as fractions of the atlas: 9/128 and 3/64, or
    // 36 by 24 pixels at 512 by 512. Both edges are rounded to pixels, and x1 and y1 lie just
    // outside the cell.
    double w = 0.0703125 * p.width, h = 0.046875 * p.height;
    return {unsigned(std::lround(u * p.width)), unsigned(std::lround(v * p.height)),
            unsigned(std::lround(u * p.width + w)), unsigned(std::lround(v * p.height + h))};
}
Cell flag_cell(const Picture& p, size_t index) {
    // Cells run left to right, 14 to a row. Index 250 is column 12 of row 17, so its top left
    // pixel is (432, 408).
    return cell_at(p, (index % 14) * 0.0703125, (index / 14) * 0.046875);
}

double opaque_fraction(const Picture& p, Cell c) {
    size_t opaque = 0, total = 0;
    for(unsigned y = c.y0; y < c.y1; y++)
        for(unsigned x = c.x0; x < c.x1; x++, total++)
            opaque += p.at(x, y)[3] > 200;
    // A box without pixels counts as fully transparent instead of dividing by zero.
    return total ? double(opaque) / total : 0;
}

// Mean colour of a box given in fractions of a cell.
std::array<double, 3> cell_mean(const Picture& p, Cell c, double fx0, double fy0, double fx1, double fy1) {
    std::array<double, 3> sum{};
    int n = 0;
    unsigned w = c.x1 - c.x0, h = c.y1 - c.y0;
    // The fractions are cut down to whole pixels from the cell's corner, with the far edge
    // excluded. In a cell 36 pixels wide, 0.1 to 0.25 covers columns 3 to 8. Alpha plays no part
    // in the mean.
    for(unsigned y = c.y0 + unsigned(fy0 * h); y < c.y0 + unsigned(fy1 * h); y++)
        for(unsigned x = c.x0 + unsigned(fx0 * w); x < c.x0 + unsigned(fx1 * w); x++, n++)
            for(int k = 0; k < 3; k++)
                sum[k] += p.at(x, y)[k];
    // The lower bound of 1 makes a box too small to hold a pixel come out black rather than as
    // not-a-number.
    for(double& s : sum)
        s /= std::max(n, 1);
    return sum;
}

} // namespace

TEST(AssetGenerator, WritesEveryPictureOfTheTextureListAtItsSize) {
    for(const Expected& e : texture_list) {
        SCOPED_TRACE(e.path);
        Picture p = decode(generated() / e.path);
        // Ends the whole test, not just this picture, because the checks below need decoded
        // pixels.
        ASSERT_EQ(p.error, 0u) << lodepng_error_text(p.error);
        EXPECT_EQ(p.width, e.width);
        EXPECT_EQ(p.height, e.height);
        std::set<uint32_t> colours;
        bool visible = false;
        for(size_t i = 0; i < p.rgba.size(); i += 4) {
            // Packs the four channels into one number with alpha on top, so pixels that differ
            // only in alpha count as different colours. Alpha is widened first because shifting
            // 128 or more by 24 does not fit a signed int.
            colours.insert(uint32_t(p.rgba[i]) | p.rgba[i + 1] << 8 | p.rgba[i + 2] << 16 |
                           uint32_t(p.rgba[i + 3]) << 24);
            visible = visible || p.rgba[i + 3] > 0;
        }
        EXPECT_TRUE(visible) << "fully transparent";
        // The white texture is the one picture that must be a single colour, and 0xffffffff also
        // demands full opacity.
        if(std::string(e.path) == "png/white.png")
            EXPECT_EQ(colours, std::set<uint32_t>{0xffffffffu});
        else
            EXPECT_GE(colours.size(), 2u) << "a blank picture";
    }
    // The asset folders the other generators fill exist too.
    for(const char* dir : {"kv6", "wav", "fonts"})
        EXPECT_TRUE(fs::is_directory(generated() / dir)) << dir;
}

TEST(AssetGenerator, OverlayPicturesAreTransparentWhereTheWorldShows) {
    // Corners of HUD icons must let the world through; scopes are opaque
    // at the corners and clear in the middle.
    for(const char* icon : {"png/health.png", "png/block.png", "png/grenade.png", "png/semiammo.png", "png/smgammo.png",
                            "png/shotgunammo.png", "png/target.png", "png/indicator.png", "png/player.png",
                            "png/medical.png", "png/intel.png", "png/command.png", "png/tracer.png", "png/ui/wait.png",
                            "png/ui/box_check.png", "png/ui/alert.png"}) {
        SCOPED_TRACE(icon);
        Picture p = decode(generated() / icon);
        ASSERT_EQ(p.error, 0u);
        // The first pair gives the element type that the bare braces after it are converted to.
        for(auto [x, y] : {std::pair{0u, 0u}, {p.width - 1, 0u}, {0u, p.height - 1}, {p.width - 1, p.height - 1}})
            EXPECT_EQ(p.at(x, y)[3], 0) << "corner " << x << "," << y;
    }
    // At 512 by 512 the lens point lies 102 pixels right of and above the centre, at (358, 154),
    // clear of the horizontal and vertical axes.
    for(const char* scope : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        SCOPED_TRACE(scope);
        Picture p = decode(generated() / scope);
        ASSERT_EQ(p.error, 0u);
        EXPECT_EQ(p.at(0, 0)[3], 255);
        EXPECT_EQ(p.at(p.width - 1, p.height - 1)[3], 255);
        // A point of the lens between the reticle lines is nearly clear.
        EXPECT_LT(p.at(p.width / 2 + p.width / 5, p.height / 2 - p.height / 5)[3], 100);
    }
}

TEST(AssetGenerator, FlagAtlasHasOneCellPerCodeAndTheUnknownCell) {
    Picture p = decode(generated() / "png/ui/flags.png");
    ASSERT_EQ(p.error, 0u);
    // Cells must fall on whole pixels, or linear filtering mixes neighbours.
    EXPECT_EQ(std::fmod(p.width * 0.0703125, 1.0), 0.0);
    // Both cell fractions are exact in binary, so comparing the remainder with exactly zero is
    // sound: 512 * 0.046875 is 24.
    EXPECT_EQ(std::fmod(p.height * 0.046875, 1.0), 0.0);
    std::vector<std::string> table = codes();
    // 251 codes fill 17 rows of 14 and 13 cells of the next. A code added to the table also needs
    // this count and the last index in the order test changed.
    ASSERT_EQ(table.size(), 251u);
    for(size_t i = 0; i < table.size(); i++)
        EXPECT_GT(opaque_fraction(p, flag_cell(p, i)), 0.8) << "no flag drawn for " << table[i];
    // No stray cells between the last code and the unknown cell, which sits
    // alone at (0, 0.9375).
    for(size_t i = table.size(); i < 20 * 14; i++)
        EXPECT_EQ(opaque_fraction(p, flag_cell(p, i)), 0.0) << "unexpected cell " << i;
    // 0.9375 is 20 * 0.046875, the row right after the 20 rows scanned above, so this cell is not
    // among those that must be empty.
    Cell unknown = cell_at(p, 0, 0.9375);
    EXPECT_GT(opaque_fraction(p, unknown), 0.8);
    EXPECT_EQ(opaque_fraction(p, cell_at(p, 0.0703125, 0.9375)), 0.0);
}

TEST(AssetGenerator, FlagCellsFollowTheCodeOrder) {
    // A few unmistakable flags at their table index catch a shifted or
    // misordered atlas.
    Picture p = decode(generated() / "png/ui/flags.png");
    ASSERT_EQ(p.error, 0u);
    std::vector<std::string> table = codes();
    // An unlisted code yields table.size(), 251, which selects a cell that should be empty, so the
    // colour checks on it would not see a flag.
    auto index = [&](const char* code) { return size_t(std::find(table.begin(), table.end(), code) - table.begin()); };
    // The limits are loose so that shading and slightly different tints of a flag colour still
    // pass.
    auto red = [](std::array<double, 3> c) { return c[0] > 150 && c[1] < 90 && c[2] < 90; };
    auto blue = [](std::array<double, 3> c) { return c[2] > 100 && c[0] < 90; };
    auto white = [](std::array<double, 3> c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
    auto black = [](std::array<double, 3> c) { return c[0] < 60 && c[1] < 60 && c[2] < 60; };

    // FR has index 74, column 4 of row 5. The three boxes stay well inside the vertical stripes,
    // so blended stripe edges do not affect the means.
    Cell fr = flag_cell(p, index("FR"));
    EXPECT_TRUE(blue(cell_mean(p, fr, 0.1, 0.3, 0.25, 0.7)));
    EXPECT_TRUE(white(cell_mean(p, fr, 0.42, 0.3, 0.58, 0.7)));
    EXPECT_TRUE(red(cell_mean(p, fr, 0.75, 0.3, 0.9, 0.7)));

    // One box sits within the central disc and the other in the field to its left, so a plain red
    // or plain white cell fails.
    Cell jp = flag_cell(p, index("JP"));
    EXPECT_TRUE(red(cell_mean(p, jp, 0.45, 0.4, 0.55, 0.6)));
    EXPECT_TRUE(white(cell_mean(p, jp, 0.08, 0.3, 0.2, 0.7)));

    // With 24-pixel cells the boxes cover rows 2 to 5 and 10 to 12, inside the top stripe (0 to 7)
    // and the middle one (8 to 15).
    Cell de = flag_cell(p, index("DE"));
    EXPECT_TRUE(black(cell_mean(p, de, 0.2, 0.12, 0.8, 0.28)));
    EXPECT_TRUE(red(cell_mean(p, de, 0.2, 0.42, 0.8, 0.58)));

    Cell zw = flag_cell(p, index("ZW"));
    // The last code must sit at 250, so a code dropped from or repeated in the table shows here.
    EXPECT_EQ(index("ZW"), 250u);
    EXPECT_GT(opaque_fraction(p, zw), 0.8);
}

TEST(AssetGenerator, BackgroundTileIsSeamless) {
    // The browser repeats the tile. Averaged over 64-pixel squares, the
    // change across the wrap-around edges must be no larger than the largest
    // change between neighbouring squares inside the tile.
    Picture p = decode(generated() / "png/ui/bg.png");
    ASSERT_EQ(p.error, 0u);
    // Starts at 3 to step through the alpha bytes alone.
    for(size_t i = 3; i < p.rgba.size(); i += 4)
        ASSERT_EQ(p.rgba[i], 255) << "background must be opaque";
    // Eight squares of 64 pixels across a 512-pixel tile. The row index below uses the same side,
    // so the tile has to be square.
    const unsigned n = 8, side = p.width / n;
    std::vector<double> grid(n * n);
    for(unsigned y = 0; y < p.height; y++)
        for(unsigned x = 0; x < p.width; x++) {
            const unsigned char* px = p.at(x, y);
            // The sums are never divided: each square holds 64 * 64 = 4096 pixels, so comparing
            // sums gives the same answer as comparing averages.
            grid[(y / side) * n + x / side] += px[0] + px[1] + px[2];
        }
    double inner = 0, wrap = 0;
    for(unsigned a = 0; a < n; a++)
        for(unsigned b = 0; b < n; b++) {
            // a picks the row for right and the column for down, while b walks along it. At b = 7
            // the neighbour is square 0, which is the pair that meets when the tile repeats.
            double right = std::fabs(grid[a * n + b] - grid[a * n + (b + 1) % n]);
            double down = std::fabs(grid[b * n + a] - grid[((b + 1) % n) * n + a]);
            if(b + 1 < n)
                inner = std::max({inner, right, down});
            else
                wrap = std::max({wrap, right, down});
        }
    EXPECT_LE(wrap, inner);
}

TEST(AssetGenerator, TwoRunsWriteTheSameBytes) {
    fs::path second = fresh_dir("assets-again");
    ASSERT_EQ(run("'" + second.string() + "'"), 0);
    for(const Expected& e : texture_list) {
        std::string a = read_bytes(generated() / e.path), b = read_bytes(second / e.path);
        // Two missing files would compare equal, so the first must have content.
        EXPECT_FALSE(a.empty()) << e.path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both binary files.
        EXPECT_TRUE(a == b) << e.path << " differs between runs";
    }
    fs::remove_all(second);
}

TEST(AssetGenerator, RefusesBadArgumentsAndMissingFonts) {
    EXPECT_NE(run(""), 0);
    fs::path dir = fresh_dir("assets-nofont");
    // Exactly 1 is required, since the shell's 127 for a program it cannot find would satisfy a
    // mere non-zero check.
    EXPECT_EQ(run("'" + dir.string() + "' --font /nonexistent/a.ttf --fallback-font /nonexistent/b.ttf"), 1);
    // The fonts have to be rejected before the first pictures are written, leaving no partial set.
    EXPECT_FALSE(fs::exists(dir / "png/health.png"));
    // A file that is not a font is refused the same way.
    std::ofstream(dir / "junk.ttf") << "not a font";
    // The temporary stream above closes at the end of its statement, so the junk file is complete
    // on disk before the generator opens it.
    EXPECT_EQ(run("'" + dir.string() + "' --font '" + (dir / "junk.ttf").string() + "' --fallback-font '" +
                  (dir / "junk.ttf").string() + "'"),
              1);
    fs::remove_all(dir);
}

TEST(AssetGenerator, BuildLaysOutPicturesAndFontsInTheRuntimeDirectory) {
    fs::path runtime = KORVID_RUNTIME_DIR;
    for(const Expected& e : texture_list)
        EXPECT_TRUE(fs::exists(runtime / e.path)) << e.path;
    for(const char* font : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"}) {
        // The signature below is built with an explicit length of 4 because it begins with a zero
        // byte, which would otherwise end the string at once.
        std::string bytes = read_bytes(runtime / font);
        ASSERT_GE(bytes.size(), 12u) << font;
        // A TrueType file starts with the sfnt version 1.0 (or "true").
        bool sfnt = bytes.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || bytes.compare(0, 4, "true") == 0;
        EXPECT_TRUE(sfnt) << font;
    }
    // Each copied font carries its licence text.
    for(const char* licence : {"fonts/LICENSE-Fixedsys.txt", "fonts/LICENSE-Terminal.txt"})
        EXPECT_NE(read_bytes(runtime / licence).find("License"), std::string::npos) << licence;
    EXPECT_TRUE(fs::is_directory(runtime / "kv6"));
    EXPECT_TRUE(fs::is_directory(runtime / "wav"));
}

TEST(AssetGenerator, IconsAreSquaresWithTransparentCornersAndAnOpaqueMiddle) {
    for(unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        SCOPED_TRACE(size);
        Picture p = decode(generated() / ("png/icon/" + std::to_string(size) + ".png"));
        ASSERT_EQ(p.error, 0u) << lodepng_error_text(p.error);
        ASSERT_EQ(p.width, size);
        ASSERT_EQ(p.height, size);
        const unsigned last = size - 1, mid = size / 2;
        for(auto [x, y] : {std::pair{0u, 0u}, {last, 0u}, {0u, last}, {last, last}})
            EXPECT_EQ(p.at(x, y)[3], 0) << "corner " << x << "," << y;
        EXPECT_EQ(p.at(mid, mid)[3], 255);
        // Several colours: the cubes' faces, not a flat tile.
        std::set<uint32_t> colours;
        const unsigned step = size >= 64 ? size / 64 : 1;
        for(unsigned y = size / 4; y < size * 3 / 4; y += step)
            for(unsigned x = size / 4; x < size * 3 / 4; x += step)
                colours.insert(uint32_t(p.at(x, y)[0]) << 16 | uint32_t(p.at(x, y)[1]) << 8 | p.at(x, y)[2]);
        EXPECT_GE(colours.size(), 6u);
    }
}
