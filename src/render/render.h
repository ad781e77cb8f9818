// SPDX-License-Identifier: GPL-3.0-or-later
// Frame rendering: the fixed OpenGL state, the order in which one frame is
// drawn (clear, camera projection, frustum, fog, world stage, 3D hooks, 2D
// layer), the fog and sky colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

struct Camera;
struct ChunkSystem;
struct Texture;
struct World;
struct mu_Context;

// Fog and sky colour (red, green, blue, alpha); replaced by the server's fog packet.
extern std::array<float, 4> fog_color;
// True while the world stage draws (models use it to fade into the fog).
extern bool world_pass;

inline constexpr std::array<float, 4> FOG_COLOR_DEFAULT = {0.5F, 0.9098F, 1.0F, 1.0F};

// The fixed OpenGL state of start-up: depth test and back-face culling with
// counter-clockwise front faces, nicest perspective correction, clear depth 1,
// depth function less-or-equal, smooth shading, fog off.
void render_init();

// What a frame shows: the map, the chunk system whose finished meshes are
// uploaded at the start of the world pass, whether a map download is in
// progress (black background, no world stage), and the camera.
struct RenderScene {
    const World* world = nullptr;
    ChunkSystem* chunks = nullptr; // nullptr: no uploads this frame
    bool map_loading = false;
    const Camera* camera = nullptr; // where the world is seen from (required by the world pass)
    // Hooks of the world pass, each optional: `draw_objects` after the chunks
    // (particles, tracers, grenades; matrix_model identity), `draw_damage` with
    // depth function equal and blending on (the damaged-block darkening),
    // `draw_after_world` after the world stage (build cursor, first person,
    // players, falling debris). Hooks draw; they change no game state.
    std::function<void()> draw_objects = {};
    std::function<void()> draw_damage = {};
    std::function<void()> draw_after_world = {};
    // The game-mode objects (intel, tents, territory markers) at the end of the world stage.
    std::function<void()> draw_map_objects = {};
};

// What the active screen draws around the world: whether the world pass runs,
// its 3D hook after the world, and its 2D layer (toolkit frame through the
// screen's own UI context, or a plain call without one).
struct RenderLayers {
    bool world = false;
    std::function<void()> draw_3d = {};
    std::function<void(mu_Context* ctx, float scalex, float scaley)> draw_2d = {};
    mu_Context* ctx = nullptr;                                     // the screen's UI context, or nullptr
    std::function<Texture*(int icon_id, bool* square)> icons = {}; // the screen's UI icons
};

// Draws one frame of the given layers showing `scene` into the current
// framebuffer (main thread, once per frame).
void render_frame(const RenderScene& scene, const RenderLayers& layers);

// The world as the active in-game screen would show it: uploads, clear,
// projection and camera, frustum, fog and the world stage, without any
// screen's hooks. Used by render_frame and by the map preview.
void render_world(const RenderScene& scene);

// Multiplies the camera's view onto matrix_view (identity before).
void render_apply_camera(const Camera& camera);

// Reads the current framebuffer's w x h RGBA pixels into `out` (w * h * 4
// bytes, rows bottom up, as GL gives them).
void render_read_pixels(int w, int h, uint8_t* out);

// Clears the colour buffer to an opaque colour (channels 0..1).
void render_clear_color(float r, float g, float b);

// The fog of the world stage (smooth fog through light 1, or the fog texture
// on unit 1 centred on the camera by eye-linear planes given under the current
// model-view matrix, which must be the view), and its undoing.
void render_fog_begin(const Camera& camera);
void render_fog_end();

// Style sizes of the UI toolkit for a window height scale sy = height / 600.
struct UiStyleSizes {
    int padding, spacing, title_height, scrollbar_size, thumb_size;
};
UiStyleSizes render_ui_style_sizes(float sy);

// Atlas cell of a country-flag icon id (63 and above) in "png/ui/flags.png":
// top-left texture coordinates; every cell is RENDER_FLAG_CELL_W x RENDER_FLAG_CELL_H.
inline constexpr float RENDER_FLAG_CELL_W = 0.0703125F;
inline constexpr float RENDER_FLAG_CELL_H = 0.046875F;
void render_flag_cell(int icon_id, float& u, float& v);
