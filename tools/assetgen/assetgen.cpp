// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator: the texture list and the shared drawing steps.
#include "assetgen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

static const std::array<AssetEntry, 36> entries = {{
    {"png/splash.png", 1024, 768, paint_splash},
    {"png/health.png", 64, 64, paint_health},
    {"png/block.png", 64, 64, paint_block},
    {"png/grenade.png", 64, 64, paint_grenade},
    {"png/semiammo.png", 64, 64, paint_semiammo},
    {"png/smgammo.png", 64, 64, paint_smgammo},
    {"png/shotgunammo.png", 64, 64, paint_shotgunammo},
    {"png/semi.png", 512, 512, paint_scope_semi},
    {"png/smg.png", 512, 512, paint_scope_smg},
    {"png/shotgun.png", 512, 512, paint_scope_shotgun},
    {"png/white.png", 8, 8, paint_white},
    {"png/target.png", 32, 32, paint_target},
    {"png/indicator.png", 256, 256, paint_indicator},
    {"png/player.png", 32, 32, paint_player},
    {"png/medical.png", 64, 64, paint_medical},
    {"png/intel.png", 32, 32, paint_intel},
    {"png/command.png", 32, 32, paint_command},
    {"png/tracer.png", 32, 32, paint_tracer},
    {"png/ui/wait.png", 64, 64, paint_wait},
    {"png/ui/join.png", 32, 32, paint_join},
    {"png/ui/reload.png", 32, 32, paint_reload},
    {"png/ui/bg.png", 512, 512, paint_bg},
    {"png/ui/input.png", 128, 32, paint_input},
    {"png/ui/box_empty.png", 32, 32, paint_box_empty},
    {"png/ui/box_check.png", 32, 32, paint_box_check},
    {"png/ui/collapsed.png", 32, 32, paint_collapsed},
    {"png/ui/expanded.png", 32, 32, paint_expanded},
    {"png/ui/flags.png", 512, 512, paint_flags},
    {"png/ui/alert.png", 64, 64, paint_alert},
    // Not a client texture: the list service sends it inside its news document.
    {"png/news.png", 64, 64, paint_news},
    // The program icon at the desktops' theme sizes: the installed icons, and
    // the window's own icon, which the client sets at start-up.
    {"png/icon/16.png", 16, 16, paint_icon},
    {"png/icon/32.png", 32, 32, paint_icon},
    {"png/icon/48.png", 48, 48, paint_icon},
    {"png/icon/64.png", 64, 64, paint_icon},
    {"png/icon/128.png", 128, 128, paint_icon},
    {"png/icon/256.png", 256, 256, paint_icon},
}};

std::span<const AssetEntry> assetgen_entries() {
    return entries;
}

bool assetgen_write_all(const AssetFonts& fonts, const std::string& out_dir) {
    // Pictures are independent: draw and encode them on a few threads. Each
    // one is a pure function of its entry, so the files do not depend on the
    // scheduling.
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        for(size_t i = next++; i < entries.size(); i = next++) {
            const AssetEntry& e = entries[i];
            Canvas c = e.paint(fonts, e.width, e.height);
            if(!canvas_write_png(c, out_dir + "/" + e.path))
                ok = false;
        }
    };
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for(unsigned t = 1; t < count; t++)
        threads.emplace_back(worker);
    worker();
    for(std::thread& t : threads)
        t.join();
    return ok;
}

void draw_shadow(Canvas& c, const Mask& m, float opacity, int blur, int dx, int dy) {
    canvas_fill(c, mask_blur(m, blur), paint_solid(rgb_hex(0x000000)), opacity, dx, dy);
}

void draw_outline(Canvas& c, const Mask& m, Rgba colour, int width) {
    canvas_fill(c, mask_grow(m, width), paint_solid(colour));
}

const Font& assetgen_font(const AssetFonts& fonts) {
    return fonts.bold.ok ? fonts.bold : fonts.mono_bold;
}
