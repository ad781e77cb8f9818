// SPDX-License-Identifier: GPL-3.0-or-later
// Preview: a contact sheet of every picture, enlarged with nearest sampling
// over a checkerboard, for reviewing the artwork (korvid-assetgen --preview).
#include "assetgen.h"

#include <algorithm>

namespace {

// Copies `src` scaled by an integer factor (nearest) over a checkerboard box.
void sheet_place(Canvas& sheet, const Canvas& src, int x0, int y0, int box, Rgba light, Rgba dark) {
    // Integer division gives the largest whole enlargement: a 40x30 picture in a box of 128 gets
    // 128 / 40 = 3. A picture larger than the box would give 0, so 1 is the floor.
    int scale = std::max(1, box / std::max(src.width, src.height));
    while(scale > 1 && (src.width * scale > box || src.height * scale > box))
        scale--;
    int w = src.width * scale, h = src.height * scale;
    // Rounds up, so a picture 300 wide in a box of 128 gets 427 / 128 = 3 and shrinks to 100. The
    // larger of both steps serves both axes, which keeps the proportions.
    int sx = src.width > box ? (src.width + box - 1) / box : 1;
    int sy = src.height > box ? (src.height + box - 1) / box : 1;
    int step = std::max(sx, sy);
    if(step > 1) {
        w = src.width / step;
        h = src.height / step;
    }
    for(int j = 0; j < box; j++)
        for(int i = 0; i < box; i++) {
            Rgba bg = ((i / 8 + j / 8) % 2) ? light : dark;
            float* d = &sheet.px[(size_t(y0 + j) * sheet.width + x0 + i) * 4];
            d[0] = bg.r;
            d[1] = bg.g;
            d[2] = bg.b;
            d[3] = 1;
            if(i >= w || j >= h)
                continue;
            int si = step > 1 ? i * step : i / scale, sj = step > 1 ? j * step : j / scale;
            const float* s = &src.px[(size_t(sj) * src.width + si) * 4];
            // Source colour is added unscaled, so it must already be multiplied by its alpha. The
            // backdrop's alpha of 1 stays 1.
            for(int k = 0; k < 4; k++)
                d[k] = s[k] + d[k] * (1 - s[3]);
        }
}

} // namespace

bool assetgen_write_preview(const AssetFonts& fonts, const std::string& path, int box) {
    auto entries = assetgen_entries();
    // Rounds up so a part-filled last row still gets space: 13 entries make 18 / 6 = 3 rows.
    int cols = 6, rows = int((entries.size() + cols - 1) / cols);
    Canvas sheet = canvas_create(cols * (box + 8), rows * (box + 8), rgb_hex(0x202020));
    for(size_t k = 0; k < entries.size(); k++) {
        Canvas c = entries[k].paint(fonts, entries[k].width, entries[k].height);
        // Each box has a margin of 4 on every side, matching the pitch of box + 8 used for the
        // sheet size.
        int x0 = int(k % cols) * (box + 8) + 4, y0 = int(k / cols) * (box + 8) + 4;
        bool light = k % 2 == 0;
        sheet_place(sheet, c, x0, y0, box, rgb_hex(light ? 0x9aa0a8 : 0x5a6068), rgb_hex(light ? 0x80868e : 0x485058));
    }
    return canvas_write_png(sheet, path);
}
