// SPDX-License-Identifier: GPL-3.0-or-later
// UI command drawing: the UI toolkit's command list (clip, rectangle, text,
// icon, jump) drawn with the fixed-function 2D helpers, and the toolkit's text
// measuring with the client fonts.
#pragma once

#include <functional>

#include <string_view>

struct mu_Context;
struct Texture;

// A screen's icon mapping (its ui_images slot): the texture for an icon id
// below 63, or null to draw nothing; sets *square when the picture is drawn as
// a square of the icon rectangle's smaller side instead of stretched over it.
using UiIconFn = std::function<Texture*(int icon_id, bool* square)>;

// Where and how a command list is drawn. The toolkit's y grows downwards from
// the window's top; the 2D pass's y grows upwards from the bottom.
struct UiDrawTarget {
    int window_height = 0;          // pixels
    float text_size = 16.0F;        // UI text height in pixels (uidraw_text_height)
    UiIconFn icons = nullptr;       // icons below 63, or null
    const Texture* flags = nullptr; // the country-flag atlas for icons 63 and above, or null
};

// Draws the context's command list in order, following jumps, with blending
// (source alpha, one minus source alpha) and the scissor test on; both are
// off afterwards. Needs the 2D pass's orthographic projection (one unit per
// pixel, origin bottom-left) and a current GL context.
void uidraw_commands(const mu_Context& ctx, const UiDrawTarget& target);

// UI text height for a window height: round(height / 600 * 16).
int uidraw_text_height(int window_height);

// Text measuring of a toolkit context; the context's measure_user points at
// this record, which the host keeps current (the window height changes it).
struct UiTextMetrics {
    int height = 16; // uidraw_text_height of the window
};
// Installs the measuring callbacks on ctx with metrics as their record: width
// = the font's width of the text at the metrics' height, rounded up; height =
// the metrics' height. The style's font id is the font module's font type.
void uidraw_install_metrics(mu_Context* ctx, UiTextMetrics* metrics);

// Makes a screen's context new, as a screen switch does: all toolkit state
// cleared, the default style with the client's three colours (panel
// background 10, 10, 10, 192; button hover 95, 95, 70, 255; scroll thumb 128,
// 128, 128, 255), and the measuring callbacks on metrics at the text height of
// the window height. No GL.
void uidraw_reset_context(mu_Context* ctx, UiTextMetrics* metrics, int window_height);

// One toolkit frame of a screen, for the 2D pass: the style sizes for the
// window height, the installed metrics' text height (when the metrics are
// uidraw's), begin, build(ctx, width / 800, height / 600), end, then the
// command list drawn. A frame that leaves a toolkit stack unbalanced logs an
// error; the toolkit has already recovered, and the frame is still drawn.
using UiBuildFn = std::function<void(mu_Context* ctx, float scalex, float scaley)>;
struct UiFrame {
    int window_width = 0;
    int window_height = 0;
    UiBuildFn build = {};           // the screen's render_2D
    UiIconFn icons = nullptr;       // the screen's ui_images
    const Texture* flags = nullptr; // the country-flag atlas
};
void uidraw_frame(mu_Context* ctx, const UiFrame& frame);
