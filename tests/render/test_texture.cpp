// SPDX-License-Identifier: GPL-3.0-or-later
// Textures: power-of-two resampling, generated pictures, PNG loading with its
// failures, the texture list from the runtime directory, rectangle drawing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "render/texture.h"
#include "render_fixture.h"

namespace {

// Fills only the pixel vector and makes no GL texture, so the resize tests run without a context.
// All bytes being equal, any correct interpolation returns the same value.
Texture solid_texture(int w, int h, uint8_t value) {
    Texture t;
    t.width = w;
    t.height = h;
    t.pixels.assign(static_cast<size_t>(w) * h * 4, value);
    return t;
}

// A one-row texture whose red channel takes the given values (alpha 255).
Texture red_row(std::initializer_list<uint8_t> reds, int rows = 1) {
    Texture t;
    t.width = static_cast<int>(reds.size());
    t.height = rows;
    // Each row repeats the same red values, four bytes per pixel.
    for(int r = 0; r < rows; r++)
        for(uint8_t v : reds)
            t.pixels.insert(t.pixels.end(), {v, 0, 0, 255});
    return t;
}

// Rows are stored one after another with 4 bytes per pixel. The index is not checked, so x and y
// must lie inside the picture and pixels must be filled.
std::array<uint8_t, 4> pixel_of(const Texture& t, int x, int y) {
    const uint8_t* p = &t.pixels[(static_cast<size_t>(y) * t.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(TextureResize, TargetSizeFollowsTheImplementationLimits) {
    // A limit of 0 leaves max_size as the cap; a nonzero limit takes its place. For 300 x 10
    // without npot support, the width would grow to 512 and is cut to 256 by the maximum, but
    // stays 512 with limit 512. The height becomes 16 both times.
    struct Case {
        const char* what;
        int w, h, limit, max_size;
        bool npot;
        int expect_w, expect_h;
        bool logged;
    } cases[] = {
        {"without npot support sides grow to powers of two", 100, 60, 0, 8192, false, 128, 64, true},
        {"with npot support and room the image stays", 100, 60, 0, 8192, true, 100, 60, false},
        {"powers of two stay as they are", 64, 32, 0, 8192, false, 64, 32, false},
        {"with npot support an oversized side is cut to the maximum", 5000, 60, 0, 4096, true, 4096, 60, true},
        {"without npot support the power of two is capped by the maximum", 300, 10, 0, 256, false, 256, 16, true},
        {"the limit argument raises the cap above the maximum", 300, 10, 512, 256, false, 512, 16, true},
    };
    for(const Case& c : cases) {
        LogCapture log("texture_resize");
        Texture t = solid_texture(c.w, c.h, 77);
        // This variant takes the maximum size and npot support as arguments, so GL limits can be
        // tried here that the machine itself does not have.
        texture_resize_pow2_with(t, c.limit, c.max_size, c.npot);
        EXPECT_EQ(t.width, c.expect_w) << c.what;
        EXPECT_EQ(t.height, c.expect_h) << c.what;
        EXPECT_EQ(t.pixels.size(), static_cast<size_t>(c.expect_w) * c.expect_h * 4) << c.what;
        // The log line appears only when the size changes.
        EXPECT_EQ(log.contains("texture original:"), c.logged) << c.what;
        // The first and last byte cover both ends of the sampling; the last pixel has no neighbour
        // to the right or below to blend with.
        EXPECT_EQ(t.pixels.front(), 77) << c.what;
        EXPECT_EQ(t.pixels.back(), 77) << c.what;
    }
}

TEST(TextureResize, LogLineNamesOldNewAndLimit) {
    LogCapture log("texture_resize_line");
    Texture t = solid_texture(100, 60, 1);
    texture_resize_pow2_with(t, 0, 8192, false);
    // The argument was 0, yet the line reports 8192: it names the cap that was really applied.
    EXPECT_TRUE(log.contains("texture original: 100:60 now: 128:64 limit: 8192")) << log.text();
}

TEST(TextureResize, BilinearSamples) {
    // 3 x 1 -> 4 x 1: source x = 0, 0.75, 1.5, 2.25; the sample after the last
    // pixel is the last pixel itself.
    Texture row = red_row({0, 90, 180});
    texture_resize_pow2_with(row, 0, 8192, false);
    ASSERT_EQ(row.width, 4);
    // Results are cut to whole numbers: 0.75 * 90 = 67.5 gives 67, and halfway between 90 and 180
    // is 135. The last column, at 2.25, takes 180 unblended.
    const uint8_t expected[4] = {0, 67, 135, 180};
    for(int j = 0; j < 4; j++)
        EXPECT_EQ(pixel_of(row, j, 0)[0], expected[j]) << "column " << j;

    // At a row's end the right-hand sample is the next row's first pixel.
    Texture two_rows;
    two_rows.width = 3;
    two_rows.height = 2;
    for(uint8_t v : {0, 0, 0, 200, 200, 200})
        two_rows.pixels.insert(two_rows.pixels.end(), {v, v, v, 255});
    texture_resize_pow2_with(two_rows, 0, 8192, false);
    ASSERT_EQ(two_rows.width, 4);
    ASSERT_EQ(two_rows.height, 2);
    // Column 3 samples at x = 2.25: three quarters of the row's last pixel, 0, and one quarter of
    // the next row's first pixel, 200, which makes 50.
    EXPECT_EQ(pixel_of(two_rows, 3, 0)[0], 50);
    EXPECT_EQ(pixel_of(two_rows, 0, 1)[0], 200);
    EXPECT_EQ(pixel_of(two_rows, 3, 1)[3], 255);
}

TEST(TextureResize, TextureWithoutPixelsIsLeftAlone) {
    Texture t;
    t.width = 100;
    t.height = 60;
    // 100 x 60 would normally grow to 128 x 64, but with an empty vector there is nothing to
    // sample, so the size must not change either.
    texture_resize_pow2_with(t, 0, 8192, false);
    EXPECT_EQ(t.width, 100);
    EXPECT_TRUE(t.pixels.empty());
}

TEST(Palette, ColoursOfTheCells) {
    // The samples fit this pattern: for coloured hues, shades 0 to 3 raise the main channels from
    // 31 in steps of 64, and shades 4 to 7 hold them at 255 and raise the others the same way.
    // Shade 3 gives 31 + 3 * 64 = 223. Hue 0 is grey, 15 + 32 * shade, so shade 7 gives 239.
    struct Case {
        int shade, hue;
        std::array<uint8_t, 3> rgb;
    } cases[] = {
        {0, 1, {31, 0, 0}},  {4, 1, {255, 31, 31}}, {7, 0, {239, 239, 239}}, {0, 0, {15, 15, 15}},
        {3, 4, {0, 223, 0}}, {5, 6, {95, 95, 255}}, {7, 7, {255, 223, 255}},
    };
    for(const Case& c : cases)
        EXPECT_EQ(texture_palette_color(c.shade, c.hue), c.rgb) << "shade " << c.shade << " hue " << c.hue;
}

TEST(Palette, PictureHasSixBySixOpaqueCellsOnTransparentGround) {
    Texture t;
    t.width = t.height = 64;
    t.pixels = texture_palette_pixels();
    ASSERT_EQ(t.pixels.size(), 64u * 64u * 4u);
    EXPECT_EQ(pixel_of(t, 0, 8), (std::array<uint8_t, 4>{31, 0, 0, 255})) << "cell (0, 1) at pixel (0, 8)";
    EXPECT_EQ(pixel_of(t, 32 + 5, 8 + 5), (std::array<uint8_t, 4>{255, 31, 31, 255})) << "cell (4, 1)";
    for(int cell = 0; cell < 64; cell++) {
        // Cells repeat every 8 pixels, 8 to a row, with shade along x and hue along y. Only the
        // first 6 x 6 pixels of a cell are opaque, which leaves a transparent gap of 2.
        const int x0 = 8 * (cell % 8), y0 = 8 * (cell / 8);
        for(int y = 0; y < 8; y++)
            for(int x = 0; x < 8; x++)
                EXPECT_EQ(pixel_of(t, x0 + x, y0 + y)[3], (x < 6 && y < 6) ? 255 : 0)
                    << "cell " << cell << " pixel " << x << "," << y;
    }
}

TEST(FogTexture, DarkCentreBrighteningToWhite) {
    Texture t;
    t.width = t.height = 512;
    t.pixels = texture_fog_pixels();
    // c is the column and r the row. The grey value follows the distance from (256, 256), scaled
    // by 255 / 256 and cut to a whole number: 128 pixels away gives 127.5, so 127. From a distance
    // of 256 on it stays at 255.
    struct Case {
        int c, r;
        uint8_t grey;
    } cases[] = {{256, 256, 0},         {256 + 128, 256, 127},          {256, 256 - 64, 63},
                 {256 + 255, 256, 254}, {256 + 256 - 1, 256 + 30, 255}, {0, 0, 255},
                 {511, 511, 255}};
    for(const Case& c : cases) {
        auto p = pixel_of(t, c.c, c.r);
        EXPECT_EQ(p[0], c.grey) << c.c << "," << c.r;
        EXPECT_EQ(p[1], c.grey);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(TextureLoad, MissingAndBrokenFilesWarnAndGetTheFallback) {
    REQUIRE_GL();
    std::ofstream("not_a_png.png") << "this is not a PNG file";
    std::ofstream truncated("truncated.png", std::ios::binary);
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, pixels, 2, 2), 0u);
    // Writing only half of a valid PNG gives a file that starts correctly and fails during
    // decoding, unlike the text file, which is no PNG from its first byte.
    truncated.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size() / 2));
    // Closed before the load so that the bytes are really on disk and not in the stream's buffer.
    truncated.close();
    struct Case {
        const char* path;
        const char* warning;
    } cases[] = {
        {"no_such_file.png", "Could not load texture (78): failed to open file for reading"},
        {"not_a_png.png", "Could not load texture ("},
        {"truncated.png", "Could not load texture ("},
    };
    for(const Case& c : cases) {
        LogCapture log("texture_load");
        Texture t;
        // The return value reports the failure, but t can still be used afterwards: it holds the 8
        // x 8 fallback picture.
        EXPECT_FALSE(texture_load(t, c.path));
        EXPECT_TRUE(log.contains(c.warning)) << c.path << ": " << log.text();
        EXPECT_EQ(t.width, 8) << c.path;
        EXPECT_EQ(t.height, 8);
        EXPECT_NE(t.texture_id, 0u) << "the fallback picture is a real texture";
    }
}

TEST(TextureLoad, DecodesRgbaAndKeepsPixels) {
    REQUIRE_GL();
    // The alpha values 128 and 0 show that colour is kept as stored, even under full transparency.
    // Both sides are powers of two, so no resampling alters the bytes.
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 9, 9, 9, 0};
    ASSERT_EQ(lodepng::encode("two_by_two.png", pixels, 2, 2), 0u);
    LogCapture log("texture_decode");
    Texture t;
    ASSERT_TRUE(texture_load(t, "two_by_two.png"));
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    ASSERT_EQ(t.pixels.size(), 16u);
    EXPECT_EQ(std::memcmp(t.pixels.data(), pixels, 16), 0);
    EXPECT_FALSE(log.contains("WARN"));
}

TEST(TextureList, EveryFileOfTheRuntimeDirectoryLoadsWithoutWarning) {
    REQUIRE_GL();
    const std::filesystem::path runtime = KORVID_RUNTIME_DIR;
    // Checked before loading so that a missing file is reported by its name.
    for(const TextureFile& file : texture_files())
        ASSERT_TRUE(std::filesystem::exists(runtime / file.path)) << file.path << " is missing from " << runtime;
    const auto here = std::filesystem::current_path();
    // The paths in the list are relative to the runtime directory, so loading needs it as the
    // working directory.
    std::filesystem::current_path(runtime);
    // An absolute path keeps the log in the test's own directory, as the working directory has
    // already changed.
    LogCapture log((here / "texture_list").c_str());
    texture_init();
    // Changed back before the checks, so later tests find their relative files again.
    std::filesystem::current_path(here);
    EXPECT_FALSE(log.contains("WARN")) << log.text();
    for(const TextureFile& file : texture_files()) {
        EXPECT_GT(file.texture->width, 0) << file.path;
        EXPECT_NE(file.texture->texture_id, 0u) << file.path;
    }
    // The exact count is fixed here, so adding or removing a listed texture means changing this
    // number too.
    EXPECT_EQ(texture_files().size(), 29u);
    EXPECT_EQ(palette_texture.width, 64);
    EXPECT_EQ(minimap_texture.width, 512);
    // The minimap has a size but keeps no pixel copy in main memory.
    EXPECT_TRUE(minimap_texture.pixels.empty());
    EXPECT_EQ(fog_texture.width, 512);
    EXPECT_EQ(blank_texture.width, 1);
    EXPECT_EQ(blank_texture.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
    // The flag atlas must keep the cell layout the UI addresses it by.
    // Flag cells are 9/128 of the width and 3/64 of the height: these keep them whole pixels.
    EXPECT_EQ(texture_ui_flags.width % 128, 0) << texture_ui_flags.width;
    EXPECT_EQ(texture_ui_flags.height % 64, 0) << texture_ui_flags.height;
}

TEST(TextureDraw, RectanglesExtendDownAndRightAndRotate) {
    REQUIRE_GL();
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y pointing up, so the rectangle's y is its top edge and its
    // height extends towards smaller y.
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);

    // 2 x 1 picture: red on the left, blue on the right.
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    Texture t;
    texture_create(t, 2, 1, pixels);
    // Covers x from 100 to 300 and y from 400 to 500, with the colour change at x = 200.
    texture_draw(t, 100, 500, 200, 100);
    EXPECT_EQ(render_pixel(150, 450)[0], 255) << "left half red";
    EXPECT_EQ(render_pixel(250, 450)[2], 255) << "right half blue";
    EXPECT_EQ(render_pixel(150, 510)[0], 0) << "nothing above the top edge y";
    EXPECT_EQ(render_pixel(150, 390)[0], 0) << "nothing below y - h";

    // Only the right half of the picture (u = 0.5, du = 0.5) stretched over the rectangle.
    texture_draw(t, 400, 500, 100, 100, 0.5F, 0.0F, 0.5F, 1.0F);
    // Near the left edge the full picture would show red; blue here proves that the u range was
    // used.
    EXPECT_EQ(render_pixel(410, 450)[2], 255);
    EXPECT_EQ(render_pixel(410, 450)[0], 0);

    // A 200 x 40 rectangle turned by a quarter turn covers 40 x 200 around its centre.
    glColor4f(0, 1, 0, 1);
    // The position is the centre, unlike in texture_draw. After the turn the rectangle covers x
    // 580 to 620 and y 100 to 300, so (690, 200), which it would cover unturned, stays black.
    texture_draw_rotated(600, 200, 200, 40, static_cast<float>(M_PI / 2));
    EXPECT_EQ(render_pixel(600, 290)[1], 255);
    EXPECT_EQ(render_pixel(600, 110)[1], 255);
    EXPECT_EQ(render_pixel(690, 200)[1], 0);
    // The GL context outlives this test, so the current colour and culling are set back.
    glColor4f(1, 1, 1, 1);
    glEnable(GL_CULL_FACE);
}
