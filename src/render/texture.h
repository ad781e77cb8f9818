// SPDX-License-Identifier: GPL-3.0-or-later
// Textures: PNG assets decoded into GL textures, the generated textures
// (palette, map overview, fog gradient, blank), power-of-two resampling for
// GL implementations that need it, and textured rectangles in screen space.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct Texture {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t texture_id = 0;     // GL texture name; 0 when none was created
    std::vector<uint8_t> pixels; // RGBA, row-major from the first row; empty if absent
};

// The texture list, in load order.
extern Texture texture_splash, texture_health, texture_block, texture_grenade, texture_semiammo, texture_smgammo,
    texture_shotgunammo, texture_semi, texture_smg, texture_shotgun, texture_white, texture_target, texture_indicator,
    texture_player, texture_medical, texture_intel, texture_command, texture_tracer;
extern Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input,
    texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded, texture_ui_flags,
    texture_ui_alert;
extern Texture palette_texture; // 64 x 64: the 8 x 8 block-colour palette cells
extern Texture minimap_texture; // 512 x 512: texel (x, y) shows map-store column (x, y)
extern Texture fog_texture;     // 512 x 512: black centre to white at radius 256
extern Texture blank_texture;   // 1 x 1 transparent black

struct TextureFile {
    const char* path; // relative to the runtime directory
    Texture* texture;
    bool linear; // linear filtering instead of nearest
};
// The 29 PNG files of the texture list, in load order.
std::span<const TextureFile> texture_files();

// Builds the whole texture list (main thread, GL context current). Paths are
// relative to the working directory.
void texture_init();
// Decodes the PNG file at path and creates its GL texture. A missing or
// undecodable file logs WARN "Could not load texture (%u): %s" and leaves the
// fallback checker picture in the record; false in that case.
bool texture_load(Texture& texture, const char* path);
// Decodes PNG bytes to 8-bit RGBA; 0 on success, else LodePNG's error number
// (an image larger than 16384 on a side is refused with 92). No GL.
unsigned texture_decode_png(std::span<const uint8_t> bytes, Texture& out);
// Creates the GL texture from width x height RGBA pixels (or uninitialised
// storage when pixels is null); nearest filtering, repeat wrap, level 0 only.
void texture_create(Texture& texture, int width, int height, const uint8_t* pixels);
// Resizes `pixels` when this GL implementation cannot take the size; limit is a
// lower bound on the largest side kept.
void texture_resize_pow2(Texture& texture, int limit);
// The same, given the implementation's maximum size and whether it takes
// non-power-of-two sizes (no GL).
void texture_resize_pow2_with(Texture& texture, int limit, int max_texture_size, bool npot);
// Sets minification and magnification filters of a GL texture to linear.
void texture_filter_linear(uint32_t texture_id);

// Palette colour (red, green, blue) of shade 0..7 and hue 0..7.
std::array<uint8_t, 3> texture_palette_color(int shade, int hue);
// The 64 x 64 RGBA palette picture and the 512 x 512 RGBA fog gradient.
std::vector<uint8_t> texture_palette_pixels();
std::vector<uint8_t> texture_fog_pixels();

// Draws the texture region (u, v)-(u + du, v + dv) on the screen rectangle from
// top-left (x, y) to bottom-right (x + w, y - h), with blending; screen y grows up.
void texture_draw(const Texture& texture, float x, float y, float w, float h, float u = 0.0F, float v = 0.0F,
                  float du = 1.0F, float dv = 1.0F);
// The same rectangle with coordinates (0, 0)-(1, 1) and the caller's GL state.
void texture_draw_empty(float x, float y, float w, float h);
// A w x h rectangle centred on (x, y), turned counter-clockwise by angle
// radians; coordinates (0, 0)-(1, 1), caller's state.
void texture_draw_rotated(float x, float y, float w, float h, float angle);
