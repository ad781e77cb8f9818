// SPDX-License-Identifier: GPL-3.0-or-later
// Fonts: atlas baking and packing, the cache keyed by font and size, the
// Terminal size factor, text measuring rules and batched drawing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "render/font.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// The two client fonts: the runtime directory's copies that a build makes, or
// the Debian originals copied into a directory of this test process.
const char* font_dir() {
    static const std::string dir = [] {
        const fs::path runtime = fs::path(KORVID_RUNTIME_DIR) / "fonts";
        if(fs::exists(runtime / "Fixedsys.ttf") && fs::exists(runtime / "Terminal.ttf"))
            return runtime.string();
        const std::string own = "fonts_fixture_" + std::to_string(getpid());
        fs::create_directories(own);
        fs::copy_file("/usr/share/fonts/truetype/terminus/TerminusTTF-4.46.0.ttf", fs::path(own) / "Fixedsys.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fs::path(own) / "Terminal.ttf",
                      fs::copy_options::overwrite_existing);
        return own;
    }();
    return dir.c_str();
}

std::vector<uint8_t> font_bytes(const char* name) {
    auto bytes = file_read_all((std::string(font_dir()) + "/" + name).c_str());
    return bytes ? *bytes : std::vector<uint8_t>{};
}

class FontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        ASSERT_TRUE(font_init_from(font_dir()));
        font_type = FONT_FIXEDSYS;
    }
    void TearDown() override { font_type = FONT_FIXEDSYS; }
};

void prepare_2d() {
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
}

struct InkBox {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1; // window pixels, y up
    bool empty() const { return right < 0; }
};

InkBox ink_in(int x, int y, int w, int h) {
    auto pixels = render_read_pixels(x, y, w, h);
    InkBox box;
    for(int j = 0; j < h; j++)
        for(int i = 0; i < w; i++)
            if(pixels[(static_cast<size_t>(j) * w + i) * 4] > 128) {
                box.left = std::min(box.left, x + i);
                box.right = std::max(box.right, x + i);
                box.bottom = std::min(box.bottom, y + j);
                box.top = std::max(box.top, y + j);
            }
    return box;
}

} // namespace

TEST_F(FontTest, BakeFitsGlyphsWithinTheSizeFromAscentToDescent) {
    for(const char* name : {"Fixedsys.ttf", "Terminal.ttf"}) {
        auto ttf = font_bytes(name);
        for(float size : {12.0F, 24.0F, 48.0F}) {
            std::vector<uint8_t> bitmap;
            std::array<BakedGlyph, FONT_GLYPH_COUNT> glyphs;
            int w = 0, h = 0;
            font_bake_grow(ttf, size, 8192, bitmap, glyphs, w, h);
            float top = 0, bottom = 0;
            for(int c = 'A'; c <= 'z'; c++) {
                const BakedGlyph& g = glyphs[static_cast<size_t>(c - FONT_FIRST_CHAR)];
                top = std::min(top, g.yoff);
                bottom = std::max(bottom, g.yoff + static_cast<float>(g.y1 - g.y0));
            }
            EXPECT_LE(bottom - top, size + 2.0F) << name << " at " << size;
            EXPECT_GE(bottom - top, 0.75F * size) << name << " at " << size;
        }
    }
}

TEST_F(FontTest, PackingKeepsGlyphsApartAndDoublesTheAtlasFromTheSmallestSize) {
    auto ttf = font_bytes("Terminal.ttf");
    for(float size : {8.0F, 16.0F, 30.0F, 64.0F}) {
        std::vector<uint8_t> bitmap;
        std::array<BakedGlyph, FONT_GLYPH_COUNT> glyphs;
        int w = 0, h = 0;
        font_bake_grow(ttf, size, 8192, bitmap, glyphs, w, h);
        EXPECT_TRUE(h == w || h == 2 * w) << "doubling goes 64x64, 64x128, 128x128, ...: " << w << "x" << h;
        EXPECT_GE(w, 64);
        // One size step smaller does not hold every glyph.
        if(w > 64 || h > 64) {
            const int pw = h > w ? w : w / 2, ph = h > w ? h / 2 : h;
            std::vector<uint8_t> small;
            std::array<BakedGlyph, FONT_GLYPH_COUNT> unused;
            EXPECT_FALSE(font_bake(ttf, size, pw, ph, small, unused)) << size << " fits " << pw << "x" << ph;
        }
        int row_bottom = 1, prev_x1 = 0, prev_y0 = 1;
        for(int i = 0; i < FONT_GLYPH_COUNT; i++) {
            const BakedGlyph& g = glyphs[static_cast<size_t>(i)];
            ASSERT_GE(g.x0, 1);
            ASSERT_LT(g.x1, w);
            ASSERT_LT(g.y1, h);
            if(g.y0 == prev_y0) {
                EXPECT_GE(g.x0, prev_x1 + 1) << "one empty column after every glyph (glyph " << i << ")";
            } else {
                EXPECT_EQ(g.y0, row_bottom) << "a new row starts one pixel below the tallest glyph so far";
                EXPECT_EQ(g.x0, 1);
            }
            prev_x1 = g.x1;
            prev_y0 = g.y0;
            row_bottom = std::max(row_bottom, static_cast<int>(g.y1) + 1);
        }
    }
}

TEST_F(FontTest, GlyphsWiderThanTheLargestAtlasStopTheBakeSafely) {
    auto ttf = font_bytes("Terminal.ttf");
    std::vector<uint8_t> bitmap;
    std::array<BakedGlyph, FONT_GLYPH_COUNT> glyphs;
    int w = 0, h = 0;
    font_bake_grow(ttf, 300.0F, 128, bitmap, glyphs, w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    EXPECT_FALSE(font_bake(ttf, 300.0F, 64, 64, bitmap, glyphs));
    EXPECT_FALSE(font_bake({}, 16.0F, 64, 64, bitmap, glyphs)) << "no font bytes, no glyphs";
}

TEST_F(FontTest, CacheIsKeyedByFontAndSizeAndTerminalIsLarger) {
    font_cache_clear();
    LogCapture log("font_cache");
    font_type = FONT_TERMINAL;
    FontAtlas* terminal = font_find(16.0F);
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(log.contains("[size 24.000000] type: 1")) << log.text();
    EXPECT_EQ(font_find(16.0F), terminal);
    EXPECT_EQ(log.count("font texsize:"), 1) << "the second call is served from the cache";

    font_type = FONT_FIXEDSYS;
    FontAtlas* fixedsys = font_find(16.0F);
    ASSERT_NE(fixedsys, nullptr);
    EXPECT_NE(fixedsys, terminal);
    EXPECT_TRUE(log.contains("[size 16.000000] type: 0"));
    font_find(24.0F);
    EXPECT_EQ(font_cache_count(), 3) << "Fixedsys 24 is not Terminal 16 times 1.5";

    font_type = 7;
    EXPECT_EQ(font_find(16.0F), nullptr);
    EXPECT_EQ(font_text_width("abc", 16.0F), 0.0F);
}

TEST_F(FontTest, CacheClearMakesTheNextCallBakeAgain) {
    font_find(20.0F);
    ASSERT_GE(font_cache_count(), 1);
    font_cache_clear();
    EXPECT_EQ(font_cache_count(), 0);
    LogCapture log("font_rebake");
    ASSERT_NE(font_find(20.0F), nullptr);
    EXPECT_EQ(log.count("font texsize:"), 1);
    EXPECT_EQ(font_cache_count(), 1);
}

TEST_F(FontTest, MeasuringSkipsControlAndHighBytesAndTakesTheWidestLine) {
    const float size = 16.0F;
    const float ab = font_text_width("AB", size);
    EXPECT_GT(ab, size / 8.0F);
    struct Case {
        const char* what;
        std::string text;
        std::string same_as;
    } cases[] = {
        {"byte 1",
         std::string("A\x01"
                     "B"),
         "AB"},
        {"byte 30",
         std::string("A\x1e"
                     "B"),
         "AB"},
        {"byte 128",
         std::string("A\x80"
                     "B"),
         "AB"},
        {"byte 255",
         std::string("A\xff"
                     "B"),
         "AB"},
        {"two UTF-8 bytes",
         std::string("A\xc3\xa9"
                     "B"),
         "AB"},
        {"the wider second line", "AB\nABCDEF", "ABCDEF"},
        {"the wider first line", "ABCDEF\nAB", "ABCDEF"},
        {"an empty line", "\nAB", "AB"},
    };
    for(const Case& c : cases)
        EXPECT_FLOAT_EQ(font_text_width(c.text, size), font_text_width(c.same_as, size)) << c.what;
    EXPECT_FLOAT_EQ(font_text_width("", size), size / 8.0F);
    EXPECT_GT(font_text_width("ABCDEF", size), ab);
}

TEST_F(FontTest, SecondLineIsDrawnOneSizeLower) {
    const float size = 32.0F;
    prepare_2d();
    font_draw_text("I", 100, 500, size);
    InkBox first = ink_in(0, 0, 800, 600);
    prepare_2d();
    font_draw_text("\nI", 100, 500, size);
    InkBox second = ink_in(0, 0, 800, 600);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.top - second.top, 32);
    EXPECT_EQ(first.bottom - second.bottom, 32);
    EXPECT_EQ(first.left, second.left);
    EXPECT_LE(first.top, 500) << "the first line hangs below y";
    EXPECT_GE(first.bottom, 500 - 32);
}

TEST_F(FontTest, LongTextIsDrawnInBatches) {
    const float size = 10.0F;
    std::string text;
    const int lines = 25, per_line = 40; // 1000 glyphs, about three buffer loads
    for(int l = 0; l < lines; l++)
        text += std::string(per_line, 'H') + "\n";
    prepare_2d();
    font_draw_text(text, 10, 590, size);
    for(int l = 0; l < lines; l++) {
        const int top = 590 - l * 10;
        InkBox band = ink_in(0, top - 9, 800, 9);
        EXPECT_FALSE(band.empty()) << "line " << l << " is drawn";
        if(!band.empty()) {
            EXPECT_GT(band.right, 150) << "line " << l << " is drawn to its end";
        }
    }
    EXPECT_TRUE(ink_in(0, 0, 800, 590 - lines * 10 - 2).empty()) << "nothing below the last line";
}

// A run of texts drawn in shared batches must give exactly the picture of the
// same texts drawn one by one: overlapping glyphs blend in the same order, and
// a run longer than one batch continues where the batch ended.
TEST_F(FontTest, RunOfTextsDrawsTheSamePixelsAsEachTextAlone) {
    const std::string long_line(FONT_GLYPHS_PER_BATCH - 3, 'W'); // the run crosses a batch end
    struct Case {
        const char* what;
        std::vector<FontText> texts;
    };
    const std::vector<Case> cases = {
        {"overlapping texts", {{"Blue 2-10", 100, 500}, {"Bravo", 104, 496}, {"#7 12", 110, 502}}},
        {"a run longer than a batch", {{long_line, 0, 400}, {"tail of the run", 20, 380}, {"\nnext", 40, 300}}},
        {"one empty text among others", {{"left", 300, 200}, {"", 0, 0}, {"right", 340, 200}}},
    };
    for(const Case& c : cases) {
        prepare_2d();
        glColor4f(1.0F, 0.8F, 0.2F, 0.7F);
        for(const FontText& t : c.texts)
            font_draw_text(t.text, t.x, t.y, 12.0F);
        const auto alone = render_read_pixels(0, 0, 800, 600);
        prepare_2d();
        glColor4f(1.0F, 0.8F, 0.2F, 0.7F);
        font_draw_texts(c.texts, 12.0F);
        const auto run = render_read_pixels(0, 0, 800, 600);
        EXPECT_TRUE(alone == run) << c.what;
        EXPECT_TRUE(std::any_of(run.begin(), run.end(), [](uint8_t v) { return v != 0 && v != 255; })) << c.what;
    }
}

TEST(RuntimeFonts, BothFontsOfTheRuntimeDirectoryLoadAndBakeWithoutComplaint) {
    REQUIRE_GL();
    const fs::path dir = fs::path(KORVID_RUNTIME_DIR) / "fonts";
    ASSERT_TRUE(fs::exists(dir / "Fixedsys.ttf")) << "a build copies the fonts into " << dir;
    ASSERT_TRUE(fs::exists(dir / "Terminal.ttf"));
    LogCapture log("runtime_fonts");
    ASSERT_TRUE(font_init_from(dir.c_str()));
    for(int type : {FONT_FIXEDSYS, FONT_TERMINAL}) {
        font_type = type;
        for(float size : {12.0F, 16.0F, 27.0F})
            EXPECT_NE(font_find(size), nullptr);
        EXPECT_GT(font_text_width("Korvid", 16.0F), 16.0F);
    }
    font_type = FONT_FIXEDSYS;
    EXPECT_FALSE(log.contains("WARN")) << log.text();
    EXPECT_FALSE(log.contains("ERROR")) << log.text();
}

TEST_F(FontTest, UnreadableFontFileDrawsNothingAndDoesNotCrash) {
    const std::string dir = "fonts_broken_" + std::to_string(getpid());
    fs::create_directories(dir);
    fs::copy_file(fs::path(font_dir()) / "Fixedsys.ttf", fs::path(dir) / "Fixedsys.ttf",
                  fs::copy_options::overwrite_existing);
    auto good = font_bytes("Terminal.ttf");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}},
        {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
    };
    for(const Case& c : cases) {
        std::ofstream(fs::path(dir) / "Terminal.ttf", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        font_cache_clear();
        LogCapture log("font_broken");
        EXPECT_FALSE(font_init_from(dir.c_str())) << c.what;
        EXPECT_TRUE(log.contains("is not a TrueType font")) << c.what << ": " << log.text();
    }
    font_type = FONT_TERMINAL;
    EXPECT_EQ(font_find(16.0F), nullptr);
    EXPECT_EQ(font_text_width("abc", 16.0F), 0.0F);
    font_draw_text("abc", 10, 10, 16.0F);
    font_type = FONT_FIXEDSYS;
    EXPECT_NE(font_find(16.0F), nullptr) << "the good font still works";
    ASSERT_TRUE(font_init_from(font_dir()));
    fs::remove_all(dir);
}
