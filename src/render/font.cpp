// SPDX-License-Identifier: GPL-3.0-or-later
// Text rendering: font files, atlas baking with stb_truetype, the atlas cache,
// and the batched text draw and measure.
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <GL/glew.h>

// The rasteriser is Debian's libstb build of stb_truetype.
#include <stb_truetype.h>

#include "base/file.h"
#include "base/hashtable.h"
#include "base/log.h"

// Bakes TrueType glyphs into one alpha texture per font and size, and draws text from it as
// batches of textured triangles. The init functions load the two font files into font_state;
// measuring and drawing then both ask font_find for an atlas, which is baked on the first request
// and cached. Both also lay text out through font_walk, so measured and drawn widths follow the
// same pen. font_type selects the font at the moment of the call. Since a measurement can bake an
// atlas too, it needs the GL context just as drawing does.
int font_type = FONT_FIXEDSYS;

namespace {

struct FontKey {
    int32_t type;
    float size;
};

// An empty entry in files means that this font cannot be drawn. The cache owns the GL textures
// named in its atlases; font_cache_clear deletes them.
struct FontState {
    std::vector<uint8_t> files[2]; // Fixedsys, Terminal
    HashTable<FontKey, FontAtlas> cache;
    // The two text buffers: positions and atlas coordinates, 16-bit pairs.
    std::vector<int16_t> positions;
    std::vector<int16_t> coords;
    bool ready = false;
};

FontState font_state;

constexpr const char* font_file_names[2] = {"Fixedsys.ttf", "Terminal.ttf"};

// Reads a big-endian number, the byte order of TrueType files: the bytes 01 2C give 300. The
// caller makes sure that the range lies inside b.
uint32_t read_be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for(int i = 0; i < bytes; i++)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// The rasteriser trusts a font's table directory: check that every table it
// names lies inside the file, so a truncated file is refused instead of read past.
bool font_tables_inside(const std::vector<uint8_t>& b) {
    if(b.size() < 12)
        return false;
    const size_t tables = read_be(b, 4, 2);
    // Twelve header bytes, then 16 per table: 10 tables need 172 bytes. This keeps the record
    // reads in the loop inside the file.
    if(12 + 16 * tables > b.size())
        return false;
    for(size_t i = 0; i < tables; i++) {
        // 64 bits keep the sum from wrapping: in 32 bits 0xFFFFFFF0 + 0x20 would come out as 0x10
        // and pass.
        const uint64_t offset = read_be(b, 12 + 16 * i + 8, 4), length = read_be(b, 12 + 16 * i + 12, 4);
        if(offset + length > b.size())
            return false;
    }
    return true;
}

bool font_load_file(const std::string& path, std::vector<uint8_t>& out) {
    // Cleared first, so that each failure below leaves out empty, which font_find takes as a font
    // not to draw.
    out.clear();
    auto bytes = file_read_all(path.c_str());
    if(!bytes) {
        log_error("Could not read font '%s'", path.c_str());
        return false;
    }
    stbtt_fontinfo info;
    int offset = font_tables_inside(*bytes) ? stbtt_GetFontOffsetForIndex(bytes->data(), 0) : -1;
    // The table check read the directory at the start of the file, so a font at another offset, as
    // in a font collection, is refused.
    if(!font_tables_inside(*bytes) || offset != 0 || !stbtt_InitFont(&info, bytes->data(), offset)) {
        log_error("'%s' is not a TrueType font", path.c_str());
        return false;
    }
    out = std::move(*bytes);
    return true;
}

void font_state_setup() {
    if(font_state.ready)
        return;
    hashtable_setup(font_state.cache, 8);
    // 4096 values per buffer at 12 per glyph hold 341 glyphs, the upper limit for
    // FONT_GLYPHS_PER_BATCH.
    font_state.positions.assign(8192 / sizeof(int16_t), 0);
    font_state.coords.assign(8192 / sizeof(int16_t), 0);
    font_state.ready = true;
}

int16_t to_short(float v) {
    // Pins far-off text to the edge of the range, so 40000 becomes 32767; casting such a float
    // without the clamp is undefined.
    return static_cast<int16_t>(std::clamp(v, -32768.0F, 32767.0F));
}

// Calls glyph(index, pen_x, baseline) for every drawable character of text,
// and line_end(pen_x) after each line. Newline starts a new line `size` lower;
// other bytes below 31 and every byte of 128 or more are skipped.
template <class Glyph, class LineEnd>
void font_walk(std::string_view text, float start_x, float size, Glyph glyph, LineEnd line_end) {
    // The walk itself does not advance the pen within a line; the glyph callback has to take it by
    // reference and move it on.
    float pen = start_x;
    float baseline = 0.75F * size;
    for(char ch : text) {
        // As a signed char, a byte of 128 or more turns negative and fails the FONT_FIRST_CHAR
        // test, so the index passed on is never negative.
        auto c = static_cast<signed char>(ch);
        if(c == '\n') {
            line_end(pen);
            pen = start_x;
            baseline += size;
            continue;
        }
        if(c < FONT_FIRST_CHAR)
            continue;
        glyph(c - FONT_FIRST_CHAR, pen, baseline);
    }
    line_end(pen);
}

void font_draw_batch(int glyph_count) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, font_state.positions.data());
    glTexCoordPointer(2, GL_SHORT, 0, font_state.coords.data());
    glDrawArrays(GL_TRIANGLES, 0, glyph_count * 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The rim: the batch drawn four times, shifted by the rim width left, right,
// up and down through the model-view matrix, in the rim colour; the caller's
// colour is restored for the glyphs themselves. (The four diagonal shifts
// would fill only the outer corners of a stroke, at twice the fill.)
void font_draw_rim(int glyph_count, float width) {
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    float rim[3];
    font_rim_color(color[0], color[1], color[2], rim);
    glColor4f(rim[0], rim[1], rim[2], color[3]);
    glMatrixMode(GL_MODELVIEW);
    static constexpr int SHIFTS[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for(const auto& shift : SHIFTS) {
        glPushMatrix();
        glTranslatef(static_cast<float>(shift[0]) * width, static_cast<float>(shift[1]) * width, 0.0F);
        font_draw_batch(glyph_count);
        glPopMatrix();
    }
    glColor4fv(color);
    glMatrixMode(GL_TEXTURE);
}

void font_flush_batch(const FontAtlas& atlas, int glyph_count, float rim_width = 0.0F) {
    if(glyph_count == 0)
        return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0F / 8192.0F, 1.0F / 8192.0F, 1.0F);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlas.texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if(rim_width > 0.0F)
        font_draw_rim(glyph_count, rim_width);
    font_draw_batch(glyph_count);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

bool font_init_from(const char* dir) {
    font_state_setup();
    bool ok = true;
    for(int i = 0; i < 2; i++)
        ok = font_load_file(std::string(dir) + "/" + font_file_names[i], font_state.files[i]) && ok;
    return ok;
}

void font_init() {
    font_state_setup();
    for(int i = 0; i < 2; i++) {
        std::string path = std::string("fonts/") + font_file_names[i];
        if(!file_exists(path.c_str()))
            file_load(path.c_str()); // a missing font file ends the program
        if(!font_load_file(path, font_state.files[i]))
            log_error("Text in font %i is not drawn", i);
    }
}

bool font_bake(std::span<const uint8_t> ttf, float size, int width, int height, std::vector<uint8_t>& bitmap,
               std::array<BakedGlyph, FONT_GLYPH_COUNT>& glyphs) {
    bitmap.assign(static_cast<size_t>(width) * height, 0);
    glyphs = {};
    stbtt_fontinfo info;
    int offset = ttf.empty() ? -1 : stbtt_GetFontOffsetForIndex(ttf.data(), 0);
    if(offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset))
        return false;
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    // Glyphs are packed left to right in rows, and bottom is the first free line below everything
    // placed so far. The one-pixel gaps keep linear filtering from picking up a neighbouring
    // glyph.
    int x = 1, y = 1, bottom = 1;
    for(int i = 0; i < FONT_GLYPH_COUNT; i++) {
        int g = stbtt_FindGlyphIndex(&info, FONT_FIRST_CHAR + i);
        int advance, lsb, bx0, by0, bx1, by1;
        stbtt_GetGlyphHMetrics(&info, g, &advance, &lsb);
        stbtt_GetGlyphBitmapBox(&info, g, scale, scale, &bx0, &by0, &bx1, &by1);
        int gw = bx1 - bx0, gh = by1 - by0;
        // At width 64, a glyph 13 wide no longer fits at x 50, as 50 + 13 + 1 reaches 64, and
        // opens a new row.
        if(x + gw + 1 >= width) {
            y = bottom;
            x = 1;
        }
        // A glyph wider than the atlas does not fit in any row.
        if(y + gh + 1 >= height || x + gw + 1 >= width)
            return false;
        stbtt_MakeGlyphBitmap(&info, &bitmap[static_cast<size_t>(y) * width + x], gw, gh, width, scale, scale, g);
        glyphs[i] =
            BakedGlyph{static_cast<uint16_t>(x),           static_cast<uint16_t>(y), static_cast<uint16_t>(x + gw),
                       static_cast<uint16_t>(y + gh),      static_cast<float>(bx0),  static_cast<float>(by0),
                       scale * static_cast<float>(advance)};
        x += gw + 1;
        bottom = std::max(bottom, y + gh + 1);
    }
    return true;
}

void font_bake_grow(std::span<const uint8_t> ttf, float size, int max_size, std::vector<uint8_t>& bitmap,
                    std::array<BakedGlyph, FONT_GLYPH_COUNT>& glyphs, int& width, int& height) {
    width = 64;
    height = 64;
    // Height doubles first: 64x64, 64x128, 128x128, 128x256. If the largest size still fails, the
    // glyphs packed in that last try stay, and the rest keep zero size and advance.
    while(!font_bake(ttf, size, width, height, bitmap, glyphs) && (width < max_size || height < max_size)) {
        if(width < height)
            width *= 2;
        else
            height *= 2;
    }
}

FontAtlas* font_find(float size) {
    font_state_setup();
    if(font_type != FONT_FIXEDSYS && font_type != FONT_TERMINAL)
        return nullptr;
    if(font_state.files[font_type].empty())
        return nullptr; // the font file could not be read: its text is not drawn
    // Only the baked size grows: a request for 16 bakes at 24, while font_walk still spaces lines
    // by the caller's 16.
    if(font_type == FONT_TERMINAL)
        size *= 1.5F;
    FontKey key{font_type, size};
    if(FontAtlas* found = hashtable_lookup(font_state.cache, key))
        return found;

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    FontAtlas atlas{};
    std::vector<uint8_t> bitmap;
    int width = 0, height = 0;
    font_bake_grow(font_state.files[font_type], size, std::max(max_size, 64), bitmap, atlas.glyphs, width, height);
    atlas.width = width;
    atlas.height = height;
    log_info("font texsize: %i:%ipx [size %f] type: %i", width, height, size, font_type);

    glGenTextures(1, &atlas.texture_id);
    glBindTexture(GL_TEXTURE_2D, atlas.texture_id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bitmap.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    hashtable_insert(font_state.cache, key, atlas);
    // atlas is a local, so the pointer handed out has to come from the table.
    return hashtable_lookup(font_state.cache, key);
}

GlyphQuad font_glyph_quad(std::span<const BakedGlyph> glyphs, int atlas_width, int atlas_height, int index,
                          float& pen_x, float baseline_y) {
    const BakedGlyph& g = glyphs[static_cast<size_t>(index)];
    GlyphQuad q;
    // The quad snaps to whole pixels but the pen keeps its fraction, so rounding does not add up
    // along a line: pen 10.3 with xoff 1 lands on 11, and the advance is still added to 10.3.
    q.x0 = std::floor(pen_x + g.xoff + 0.5F);
    q.y0 = std::floor(baseline_y + g.yoff + 0.5F);
    q.x1 = q.x0 + static_cast<float>(g.x1 - g.x0);
    q.y1 = q.y0 + static_cast<float>(g.y1 - g.y0);
    const float iw = 1.0F / static_cast<float>(atlas_width), ih = 1.0F / static_cast<float>(atlas_height);
    q.s0 = g.x0 * iw;
    q.t0 = g.y0 * ih;
    q.s1 = g.x1 * iw;
    q.t1 = g.y1 * ih;
    pen_x += g.xadvance;
    return q;
}

float font_text_width(std::string_view text, float size) {
    FontAtlas* atlas = font_find(size);
    if(!atlas)
        return 0.0F;
    float widest = 0.0F;
    font_walk(
        text, 0.0F, size,
        [&](int index, float& pen, float) { pen += atlas->glyphs[static_cast<size_t>(index)].xadvance; },
        [&](float pen) { widest = std::max(widest, pen); });
    // The margin of an eighth is added to empty text too: at size 16 its width is 2.
    return widest + size / 8.0F;
}

void font_draw_text(std::string_view text, float x, float y, float size) {
    const FontText one{text, x, y};
    font_draw_texts(std::span(&one, 1), size);
}

void font_draw_texts(std::span<const FontText> texts, float size) {
    font_draw_texts_outlined(texts, size, FontOutline{});
}

float font_luminance(float r, float g, float b) {
    const auto linear = [](float c) {
        c = std::clamp(c, 0.0F, 1.0F);
        return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
    };
    return 0.2126F * linear(r) + 0.7152F * linear(g) + 0.0722F * linear(b);
}

void font_rim_color(float r, float g, float b, float rim[3]) {
    // Contrast against black is (L + 0.05) / 0.05 and against white
    // 1.05 / (L + 0.05): the rim takes the stronger, equal at L = 0.179.
    const float v = font_luminance(r, g, b) < 0.179F ? 1.0F : 0.0F;
    rim[0] = rim[1] = rim[2] = v;
}

float font_rim_width(int window_height) {
    return std::max(1.0F, std::round(static_cast<float>(window_height) / 600.0F));
}

void font_draw_texts_outlined(std::span<const FontText> texts, float size, FontOutline outline) {
    FontAtlas* atlas = font_find(size);
    if(!atlas)
        return;
    int count = 0;
    for(const FontText& t : texts) {
        const float y = t.y;
        font_walk(
            t.text, t.x, size,
            [&](int index, float& pen, float baseline) {
                GlyphQuad q = font_glyph_quad(atlas->glyphs, atlas->width, atlas->height, index, pen, baseline);
                const int16_t px0 = to_short(q.x0), px1 = to_short(q.x1);
                const int16_t py0 = to_short(y - q.y0), py1 = to_short(y - q.y1);
                const int16_t s0 = to_short(8192 * q.s0), s1 = to_short(8192 * q.s1);
                const int16_t t0 = to_short(8192 * q.t0), t1 = to_short(8192 * q.t1);
                const int16_t pos[12] = {px0, py1, px1, py1, px1, py0, px0, py1, px1, py0, px0, py0};
                const int16_t tex[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
                std::memcpy(&font_state.positions[static_cast<size_t>(count) * 12], pos, sizeof(pos));
                std::memcpy(&font_state.coords[static_cast<size_t>(count) * 12], tex, sizeof(tex));
                if(++count == FONT_GLYPHS_PER_BATCH) {
                    font_flush_batch(*atlas, count, outline.width);
                    count = 0;
                }
            },
            [](float) {});
    }
    font_flush_batch(*atlas, count, outline.width);
}

void font_cache_clear() {
    font_state_setup();
    // Returning true drops the entry once its texture is deleted, so pointers from font_find are
    // dead afterwards. The font files stay loaded, and the next font_find bakes again.
    hashtable_remove_if(font_state.cache, [](const FontKey&, const FontAtlas& atlas) {
        glDeleteTextures(1, &atlas.texture_id);
        return true;
    });
}

int font_cache_count() {
    return static_cast<int>(font_state.cache.size);
}
