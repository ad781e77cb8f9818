// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator: the list of pictures the client loads, with the painter
// that draws each one, and the helpers the painters share.
#pragma once

#include "canvas.h"
#include "lettering.h"
#include "shape.h"

#include <span>
#include <string>

// Fonts the painters letter with.
struct AssetFonts {
    Font bold;      // a bold sans-serif for titles and codes
    Font mono_bold; // a bold monospaced face, fallback for the above
};

using AssetPainter = Canvas (*)(const AssetFonts& fonts, int width, int height);

struct AssetEntry {
    const char* path; // relative to the runtime directory
    int width;
    int height;
    AssetPainter paint;
};

// Every picture of the client's texture list, in the client's load order.
std::span<const AssetEntry> assetgen_entries();

// Draws every entry into `out_dir` (which must hold "png/" and "png/ui/").
// False when a file could not be written.
bool assetgen_write_all(const AssetFonts& fonts, const std::string& out_dir);

// Writes one contact sheet of every picture, each enlarged into a box of
// `box` pixels, for reviewing the artwork.
bool assetgen_write_preview(const AssetFonts& fonts, const std::string& path, int box);

// Shared drawing steps.
// A soft drop shadow of the mask: blurred by `blur`, moved by (dx, dy).
void draw_shadow(Canvas& c, const Mask& m, float opacity, int blur, int dx, int dy);
// A dark outline of roughly `width` pixels around the mask.
void draw_outline(Canvas& c, const Mask& m, Rgba colour, int width);
// The bold font, or the fallback when it is missing.
const Font& assetgen_font(const AssetFonts& fonts);

// Painters, by group (hud_icons.cpp, scopes.cpp, ui_pictures.cpp, splash.cpp, flags.cpp).
Canvas paint_health(const AssetFonts&, int w, int h);
Canvas paint_block(const AssetFonts&, int w, int h);
Canvas paint_grenade(const AssetFonts&, int w, int h);
Canvas paint_semiammo(const AssetFonts&, int w, int h);
Canvas paint_smgammo(const AssetFonts&, int w, int h);
Canvas paint_shotgunammo(const AssetFonts&, int w, int h);
Canvas paint_white(const AssetFonts&, int w, int h);
Canvas paint_target(const AssetFonts&, int w, int h);
Canvas paint_indicator(const AssetFonts&, int w, int h);
Canvas paint_player(const AssetFonts&, int w, int h);
Canvas paint_medical(const AssetFonts&, int w, int h);
Canvas paint_intel(const AssetFonts&, int w, int h);
Canvas paint_command(const AssetFonts&, int w, int h);
Canvas paint_tracer(const AssetFonts&, int w, int h);

Canvas paint_scope_semi(const AssetFonts&, int w, int h);
Canvas paint_scope_smg(const AssetFonts&, int w, int h);
Canvas paint_scope_shotgun(const AssetFonts&, int w, int h);

Canvas paint_wait(const AssetFonts&, int w, int h);
Canvas paint_join(const AssetFonts&, int w, int h);
Canvas paint_reload(const AssetFonts&, int w, int h);
Canvas paint_bg(const AssetFonts&, int w, int h);
Canvas paint_input(const AssetFonts&, int w, int h);
Canvas paint_box_empty(const AssetFonts&, int w, int h);
Canvas paint_box_check(const AssetFonts&, int w, int h);
Canvas paint_collapsed(const AssetFonts&, int w, int h);
Canvas paint_expanded(const AssetFonts&, int w, int h);
Canvas paint_alert(const AssetFonts&, int w, int h);

Canvas paint_splash(const AssetFonts&, int w, int h);
Canvas paint_flags(const AssetFonts&, int w, int h);
// The list service's news tile picture (news.cpp).
Canvas paint_news(const AssetFonts&, int w, int h);
// The program icon desktops show (icon.cpp).
Canvas paint_icon(const AssetFonts&, int w, int h);
