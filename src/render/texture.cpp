// SPDX-License-Identifier: GPL-3.0-or-later
// Textures: PNG decoding and upload, generated textures, resampling, and the
// screen-space rectangle draws.
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <GL/glew.h>
#include <lodepng.h>

#include "base/file.h"
#include "base/log.h"

// Turns PNG files and computed pixels into GL textures and draws them as rectangles. texture_init
// needs a current GL context and must run before the textures are used: it loads the file table,
// then builds the palette, minimap, fog and blank textures. Both ways pass through
// texture_resize_pow2 and then texture_upload, so a record with pixels has the size of its GL
// storage. Uploads choose nearest filtering, and texture_filter_linear changes that afterwards
// where wanted. The draw functions share one layout of two triangles.
Texture texture_splash, texture_health, texture_block, texture_grenade, texture_semiammo, texture_smgammo,
    texture_shotgunammo, texture_semi, texture_smg, texture_shotgun, texture_white, texture_target, texture_indicator,
    texture_player, texture_medical, texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input, texture_ui_box_empty,
    texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded, texture_ui_flags, texture_ui_alert;
Texture palette_texture, minimap_texture, fog_texture, blank_texture;

namespace {

// Each row names the global record that texture_init fills in place; the last value asks for
// linear filtering after the upload.
const TextureFile texture_file_table[] = {
    {"png/splash.png", &texture_splash, false},
    {"png/health.png", &texture_health, false},
    {"png/block.png", &texture_block, false},
    {"png/grenade.png", &texture_grenade, false},
    {"png/semiammo.png", &texture_semiammo, false},
    {"png/smgammo.png", &texture_smgammo, false},
    {"png/shotgunammo.png", &texture_shotgunammo, false},
    {"png/semi.png", &texture_semi, false},
    {"png/smg.png", &texture_smg, false},
    {"png/shotgun.png", &texture_shotgun, false},
    {"png/white.png", &texture_white, false},
    {"png/target.png", &texture_target, false},
    {"png/indicator.png", &texture_indicator, false},
    {"png/player.png", &texture_player, false},
    {"png/medical.png", &texture_medical, false},
    {"png/intel.png", &texture_intel, false},
    {"png/command.png", &texture_command, false},
    {"png/tracer.png", &texture_tracer, false},
    {"png/ui/wait.png", &texture_ui_wait, true},
    {"png/ui/join.png", &texture_ui_join, false},
    {"png/ui/reload.png", &texture_ui_reload, false},
    {"png/ui/bg.png", &texture_ui_bg, false},
    {"png/ui/input.png", &texture_ui_input, false},
    {"png/ui/box_empty.png", &texture_ui_box_empty, false},
    {"png/ui/box_check.png", &texture_ui_box_check, false},
    {"png/ui/collapsed.png", &texture_ui_collapsed, false},
    {"png/ui/expanded.png", &texture_ui_expanded, false},
    {"png/ui/flags.png", &texture_ui_flags, true},
    {"png/ui/alert.png", &texture_ui_alert, true},
};

// Largest side accepted from a PNG file: bigger images are refused before
// their pixels are allocated.
constexpr unsigned png_max_side = 16384;
// LodePNG's error numbers used for files it never saw.
constexpr unsigned png_error_open = 78;      // "failed to open file for reading"
// Using LodePNG's numbering lets texture_load pass any failure to lodepng_error_text.
constexpr unsigned png_error_too_large = 92; // "integer overflow due to too large image"

// The picture shown in place of a missing or broken PNG: an 8 x 8 checker of
// magenta and dark grey, so the fault is visible rather than a blank rectangle.
void texture_fill_fallback(Texture& texture) {
    texture.width = 8;
    texture.height = 8;
    texture.pixels.assign(8 * 8 * 4, 0);
    for(int i = 0; i < 64; i++) {
        // Squares are 4 pixels wide: i = 0 gives 0 + 0, magenta; i = 4 gives 1 + 0, grey; i = 36
        // (row 4, column 4) gives 1 + 1, magenta again.
        bool magenta = ((i % 8) / 4 + (i / 8) / 4) % 2 == 0;
        uint8_t* p = &texture.pixels[static_cast<size_t>(i) * 4];
        p[0] = magenta ? 255 : 40;
        p[1] = magenta ? 0 : 40;
        p[2] = magenta ? 255 : 40;
        p[3] = 255;
    }
}

bool texture_npot_supported() {
    // The extension string is read on the first call only, so that call needs the GL context. A
    // null string counts as unsupported, and the answer is kept for the rest of the run.
    static const bool npot = [] {
        const auto* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return ext && std::strstr(ext, "ARB_texture_non_power_of_two") != nullptr;
    }();
    return npot;
}

int texture_max_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// Rounds up to a power of two: 100 gives 128, 128 stays 128, and 1 or less gives 1. Stopping at 1
// << 30 keeps the shift from overflowing int.
int next_pow2(int v) {
    int p = 1;
    while(p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Uploads the record's pixels (or uninitialised storage) as level 0 with
// nearest filtering and repeat wrap; the texture is left unbound.
void texture_upload(Texture& texture) {
    // An existing name is reused, so uploading a record again replaces its image while its
    // texture_id stays valid.
    if(texture.texture_id == 0)
        glGenTextures(1, &texture.texture_id);
    glBindTexture(GL_TEXTURE_2D, texture.texture_id);
    // Pixel rows are packed without padding; a larger alignment left by other code, such as 8,
    // would skew images of odd width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.width, texture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.pixels.empty() ? nullptr : texture.pixels.data());
    // Only level 0 exists, and GL's default minifying filter expects mipmaps, which would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Takes 6 vertices and 6 texture coordinates, two floats each. GL reads the arrays during
// glDrawArrays, so callers may pass locals. No buffer object may be bound to GL_ARRAY_BUFFER, or
// the pointers would be taken as offsets into it.
void draw_quad_arrays(const float* vertices, const float* coords) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Corner order is top left, bottom left, bottom right, then top left, bottom right, top right:
// counter-clockwise with y up, so back-face culling keeps both triangles. v = 0 is the top because
// the first pixel row is the image's top row.
constexpr float unit_coords[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};

} // namespace

std::span<const TextureFile> texture_files() {
    return texture_file_table;
}

unsigned texture_decode_png(std::span<const uint8_t> bytes, Texture& out) {
    unsigned w = 0, h = 0;
    lodepng::State state;
    // Reads only the header, so the size can be checked before the pixels are allocated.
    unsigned error = lodepng_inspect(&w, &h, &state, bytes.data(), bytes.size());
    if(error)
        return error;
    if(w > png_max_side || h > png_max_side)
        return png_error_too_large;
    std::vector<unsigned char> pixels;
    // Any PNG colour type is converted to 8-bit RGBA, the one layout the resize and upload code
    // handles.
    error = lodepng::decode(pixels, w, h, bytes.data(), bytes.size(), LCT_RGBA, 8);
    if(error)
        return error;
    // The record changes only after a full decode; on any error above it keeps its old size and
    // pixels.
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    out.pixels = std::move(pixels);
    return 0;
}

bool texture_load(Texture& texture, const char* path) {
    auto bytes = file_read_all(path);
    // A file that cannot be read and one that cannot be decoded end in the same fallback, so the
    // record is uploaded either way and only the return value tells the caller.
    unsigned error = bytes ? texture_decode_png(*bytes, texture) : png_error_open;
    bool ok = error == 0;
    if(!ok) {
        log_warn("Could not load texture (%u): %s", error, lodepng_error_text(error));
        log_warn("'%s' is shown as a checker picture", path);
        texture_fill_fallback(texture);
    }
    // A limit of 0 leaves the driver's maximum as the only bound.
    texture_resize_pow2(texture, 0);
    texture_upload(texture);
    return ok;
}

// `pixels` must hold width * height * 4 bytes and is copied; nullptr reserves storage with
// undefined contents.
void texture_create(Texture& texture, int width, int height, const uint8_t* pixels) {
    texture.width = width;
    texture.height = height;
    if(pixels)
        texture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    else
        texture.pixels.clear();
    // Passing the longer side as the limit means the image is not reduced below its own size, even
    // if the driver reports a smaller maximum.
    texture_resize_pow2(texture, std::max(width, height));
    texture_upload(texture);
}

void texture_resize_pow2(Texture& texture, int limit) {
    // Without pixels there is nothing to resample, so the requested size goes to GL unchanged.
    if(texture.pixels.empty())
        return;
    texture_resize_pow2_with(texture, limit, texture_max_size(), texture_npot_supported());
}

// The driver's limits come in as arguments, so the resampling itself makes no GL calls.
void texture_resize_pow2_with(Texture& texture, int limit, int max_texture_size, bool npot) {
    if(texture.pixels.empty() || texture.width <= 0 || texture.height <= 0)
        return;
    // The larger value wins: `limit` can raise the driver's maximum but not lower it.
    const int max_side = std::max(max_texture_size, limit);
    int new_w, new_h;
    if(npot) {
        if(texture.width <= max_side && texture.height <= max_side)
            return;
        // Each side is clamped by itself: 3000 x 1000 with a maximum of 2048 becomes 2048 x 1000,
        // and the proportions change.
        new_w = std::min(max_side, texture.width);
        new_h = std::min(max_side, texture.height);
    } else {
        // 300 x 200 becomes 512 x 256. Texture coordinates still run from 0 to 1, so the stretched
        // picture draws at its intended shape.
        new_w = std::min(max_side, next_pow2(texture.width));
        new_h = std::min(max_side, next_pow2(texture.height));
    }
    if(new_w == texture.width && new_h == texture.height)
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", texture.width, texture.height, new_w, new_h, max_side);

    const int old_w = texture.width, old_h = texture.height;
    const auto& src = texture.pixels;
    // Index of the last pixel; the early return for sides of 0 or less keeps this from wrapping
    // around.
    const size_t last = static_cast<size_t>(old_w) * old_h - 1;
    std::vector<uint8_t> dst;
    dst.resize(static_cast<size_t>(new_w) * new_h * 4);
    for(int i = 0; i < new_h; i++) {
        for(int j = 0; j < new_w; j++) {
            // Maps the target pixel back to the source: from 300 to 512 wide, j = 256 reads at
            // 150.0. When shrinking, pixels between the samples are skipped: from 4096 to 1024,
            // only every fourth column is read.
            float sx = static_cast<float>(j) / static_cast<float>(new_w) * static_cast<float>(old_w);
            float sy = static_cast<float>(i) / static_cast<float>(new_h) * static_cast<float>(old_h);
            int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
            // The right-hand sample is the next pixel in memory (the next row's
            // first at a row's end); samples past the image take its last pixel.
            size_t p = static_cast<size_t>(y0) * old_w + x0;
            size_t s00 = std::min(p, last), s10 = std::min(p + 1, last);
            size_t s01 = std::min(p + old_w, last), s11 = std::min(p + old_w + 1, last);
            uint8_t* out = &dst[(static_cast<size_t>(i) * new_w + j) * 4];
            for(int c = 0; c < 4; c++) {
                // The four weights add up to 1, so the result stays within the range of the
                // samples. The cast drops the fraction: 10 and 21 with fx = 0.5 and fy = 0 give
                // 15.
                float v = (1 - fy) * (1 - fx) * src[s00 * 4 + c] + (1 - fy) * fx * src[s10 * 4 + c] +
                          fy * fx * src[s11 * 4 + c] + fy * (1 - fx) * src[s01 * 4 + c];
                out[c] = static_cast<uint8_t>(v);
            }
        }
    }
    // `src` refers to texture.pixels, so the new image may replace it only after the loops.
    texture.pixels = std::move(dst);
    texture.width = new_w;
    texture.height = new_h;
}

// Must follow the upload, because texture_upload sets nearest filtering again each time.
void texture_filter_linear(uint32_t texture_id) {
    glBindTexture(GL_TEXTURE_2D, texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::array<uint8_t, 3> texture_palette_color(int shade, int hue) {
    static constexpr int base[3][8] = {
        {15, 31, 31, 31, 0, 0, 0, 31},
        {15, 0, 15, 31, 31, 31, 0, 0},
        {15, 0, 0, 0, 0, 31, 31, 31},
    };
    std::array<uint8_t, 3> rgb{};
    // Both indices wrap into 0..7, so shade 9 acts as 1 and -1 as 7.
    hue &= 7;
    shade &= 7;
    for(int c = 0; c < 3; c++) {
        int v = base[c][hue];
        // A channel of 31 climbs 31, 95, 159, 223 and is then capped at 255. A channel of 0 stays
        // 0 up to shade 3, then takes 31, 95, 159, 223, so the upper shades pale towards white.
        int value = v > 0 ? v + 2 * shade * (v + 1) : (shade <= 3 ? 0 : 64 * shade - 225);
        rgb[c] = static_cast<uint8_t>(std::min(value, 255));
    }
    return rgb;
}

std::vector<uint8_t> texture_palette_pixels() {
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    for(int s = 0; s < 8; s++) {
        for(int h = 0; h < 8; h++) {
            auto rgb = texture_palette_color(s, h);
            for(int y = 0; y < 6; y++) {
                for(int x = 0; x < 6; x++) {
                    // Shade picks the column and hue the row, in cells of 8 pixels with 6
                    // coloured; the other 2 stay transparent as a gap. Shade 2, hue 1 starts at
                    // pixel 8 * 64 + 16 = 528.
                    uint8_t* p = &pixels[((8 * h + y) * 64 + 8 * s + x) * 4];
                    p[0] = rgb[0];
                    p[1] = rgb[1];
                    p[2] = rgb[2];
                    p[3] = 255;
                }
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> texture_fog_pixels() {
    std::vector<uint8_t> pixels(512 * 512 * 4);
    for(int r = 0; r < 512; r++) {
        for(int c = 0; c < 512; c++) {
            float dx = static_cast<float>(c - 256), dy = static_cast<float>(r - 256);
            // Brightness grows with the distance from the centre: 128 pixels give 127, 256 give
            // 255, and the corners, about 360, are capped. render_fog_begin uses it as the share
            // of fog, so the centre is clear.
            int g = static_cast<int>(2.0F * 255.0F * std::sqrt(dx * dx + dy * dy) / 512.0F);
            uint8_t v = g < 255 ? static_cast<uint8_t>(g) : 255;
            uint8_t* p = &pixels[(static_cast<size_t>(r) * 512 + c) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return pixels;
}

void texture_init() {
    for(const TextureFile& file : texture_file_table) {
        texture_load(*file.texture, file.path);
        if(file.linear)
            texture_filter_linear(file.texture->texture_id);
    }
    auto palette = texture_palette_pixels();
    texture_create(palette_texture, 64, 64, palette.data());
    // Only storage is reserved, so the contents are undefined until something writes them.
    texture_create(minimap_texture, 512, 512, nullptr);
    auto fog = texture_fog_pixels();
    texture_create(fog_texture, 512, 512, fog.data());
    texture_filter_linear(fog_texture.texture_id);
    const uint8_t blank[4] = {0, 0, 0, 0};
    texture_create(blank_texture, 1, 1, blank);
}

// (x, y) is the top left corner with y up, so the rectangle reaches down to y - h. (u, v) is the
// matching texture corner and du, dv are extents, not end points. Blending and texturing are off
// afterwards, whatever they were before.
void texture_draw(const Texture& texture, float x, float y, float w, float h, float u, float v, float du, float dv) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture.texture_id);
    const float vertices[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    const float coords[12] = {u, v, u, v + dv, u + du, v + dv, u, v, u + du, v + dv, u + du, v};
    draw_quad_arrays(vertices, coords);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Sets no texture, blend or colour state: the caller binds what it needs, and the whole texture is
// spread over the rectangle.
void texture_draw_empty(float x, float y, float w, float h) {
    const float vertices[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    draw_quad_arrays(vertices, unit_coords);
}

// Here (x, y) is the centre, and the angle is in radians, counter-clockwise with y up. The caller
// sets the texture and blending.
void texture_draw_rotated(float x, float y, float w, float h, float angle) {
    const float corners[12] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2,
                               -w / 2, h / 2, w / 2,  -h / 2, w / 2, h / 2};
    const float c = std::cos(angle), s = std::sin(angle);
    float vertices[12];
    for(int i = 0; i < 6; i++) {
        float cx = corners[2 * i], cy = corners[2 * i + 1];
        // For w = 4, h = 2 and a quarter turn, the top left corner (-2, 1) lands at (x - 1, y -
        // 2).
        vertices[2 * i] = x + cx * c - cy * s;
        vertices[2 * i + 1] = y + cx * s + cy * c;
    }
    draw_quad_arrays(vertices, unit_coords);
}
