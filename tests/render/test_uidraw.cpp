// SPDX-License-Identifier: GPL-3.0-or-later
// UI command drawing on a real window: a small fixed toolkit frame drawn with
// the client's 2D helpers, checked pixel by pixel (frames, text inside its
// clip and nothing outside it, icons and flags, window order by jumps).
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "microui/microui.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/uidraw.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// The tests' toolkit coordinates, projection and viewport all use this size, so one toolkit unit
// is one pixel.
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
// Without title bar, resize handle and scrollbars, a window shows just its frame and the widgets a
// test puts in it.
constexpr int FLAT = MU_OPT_NOTITLE | MU_OPT_NORESIZE | MU_OPT_NOSCROLL;

// The client fonts from the runtime directory, or the Debian originals.
const char* font_dir() {
    // The static makes the search and the copying happen once per process, and keeps the string
    // alive for the pointer returned below.
    static const std::string dir = [] {
        const fs::path runtime = fs::path(KORVID_RUNTIME_DIR) / "fonts";
        // Both fonts must be there; with only one of them the system fonts are used for both.
        if(fs::exists(runtime / "Fixedsys.ttf") && fs::exists(runtime / "Terminal.ttf"))
            return runtime.string();
        // The process id in the name keeps test processes running side by side from writing to the
        // same directory.
        const std::string own = "uidraw_fonts_" + std::to_string(getpid());
        fs::create_directories(own);
        // The copies take the file names of the client fonts, so font_init_from finds them under
        // the names it would meet in the runtime directory.
        fs::copy_file("/usr/share/fonts/truetype/terminus/TerminusTTF-4.46.0.ttf", fs::path(own) / "Fixedsys.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fs::path(own) / "Terminal.ttf",
                      fs::copy_options::overwrite_existing);
        return own;
    }();
    return dir.c_str();
}

// Solid-colour textures for the icon mapping and the flag atlas.
Texture icon_texture;
// Both textures live at file scope and are filled by the first SetUp, since creating them needs a
// GL context that does not exist during static initialisation.
Texture flag_texture;

void fill_texture(Texture& t, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for(int i = 0; i < 16 * 16; i++)
        pixels.insert(pixels.end(), {r, g, b, 255});
    texture_create(t, 16, 16, pixels.data());
}

// Covers the three answers an icon lookup can give: id 2 is stretched, id 16 is kept square and
// other ids have no picture. square is written only for 16, so its initial value comes from the
// caller.
Texture* icon_mapping(int id, bool* square) {
    if(id == 2)
        return &icon_texture;
    if(id == 16) {
        *square = true;
        return &icon_texture;
    }
    return nullptr;
}

// Toolkit y (down from the top) to the back buffer's row (up from the bottom).
std::array<uint8_t, 4> pixel_at(int x, int y) {
    // Toolkit row 0 is the top of the window and becomes buffer row 599.
    return render_pixel(x, HEIGHT - 1 - y);
}

// Allows a difference of 2 per channel for rounding in blending and in the frame buffer.
bool is_color(std::array<uint8_t, 4> p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

// Pixels of the toolkit rectangle r that are mostly red.
int red_pixels(mu_Rect r) {
    // The read starts at the rectangle's lowest row, so the height is subtracted as well: y = 100
    // and h = 40 start at 600 - 100 - 40 = 460.
    auto pixels = render_read_pixels(r.x, HEIGHT - r.y - r.h, r.w, r.h);
    int n = 0;
    for(size_t i = 0; i < pixels.size(); i += 4)
        if(pixels[i] > 100 && pixels[i + 1] < 60 && pixels[i + 2] < 60)
            n++;
    return n;
}

class UiDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        ASSERT_TRUE(font_init_from(font_dir()));
        font_type = FONT_FIXEDSYS;
        // The textures outlast the fixture, so they are made only once per process.
        if(!icon_texture.texture_id)
            fill_texture(icon_texture, 0, 255, 0);
        if(!flag_texture.texture_id)
            fill_texture(flag_texture, 0, 0, 255);
        // A new context for each test, so no windows, focus or stacking order carry over from the
        // one before.
        ctx = std::make_unique<mu_Context>();
        mu_init(ctx.get());
        // The height is set before a frame is built, because the toolkit measures text through
        // these metrics while laying out widgets.
        metrics.height = uidraw_text_height(HEIGHT);
        uidraw_install_metrics(ctx.get(), &metrics);
        // Red text lets red_pixels tell glyphs from window and button colours.
        ctx->style.colors[static_cast<size_t>(MuColor::Text)] = {255, 0, 0, 255};
    }

    // Builds one frame and draws it over a black 800 x 600 2D pass.
    void draw(const std::function<void()>& build) {
        mu_begin(ctx.get());
        build();
        // mu_end returns false when a frame leaves a toolkit stack unbalanced; such a frame is not
        // drawn.
        ASSERT_TRUE(mu_end(ctx.get()));
        begin_2d();
        UiDrawTarget target;
        target.window_height = HEIGHT;
        // The drawn size equals the measured height, so glyphs fit the rectangles laid out for
        // them.
        target.text_size = static_cast<float>(metrics.height);
        target.icons = icon_mapping;
        target.flags = &flag_texture;
        uidraw_commands(*ctx, target);
        glFinish();
    }
    // The 2D pass's state: an 800 x 600 pixel projection over a black back buffer.
    static void begin_2d() {
        glViewport(0, 0, WIDTH, HEIGHT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, WIDTH, 0, HEIGHT, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // glClear obeys the scissor box, so a scissor test left on would clear only part of the
        // buffer.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    std::unique_ptr<mu_Context> ctx;
    // The context holds the address of this member through uidraw_install_metrics, so it must live
    // as long as ctx is in use.
    UiTextMetrics metrics;
};

TEST_F(UiDraw, TextHeightFollowsTheWindowHeight) {
    // The height scales as 16 per 600 pixels and is rounded to the nearest whole number: 720 gives
    // 19.2 and so 19, 480 gives 12.8 and so 13.
    struct Case {
        int height, text;
    };
    for(Case c : {Case{600, 16}, Case{1200, 32}, Case{720, 19}, Case{480, 13}})
        EXPECT_EQ(uidraw_text_height(c.height), c.text) << c.height;
}

TEST_F(UiDraw, ResetClearsTheContextAndInstallsTheClientLook) {
    // Leave state behind: an expanded header, a moved window, a focus.
    draw([&] {
        if(mu_begin_window_ex(ctx.get(), "W", {100, 100, 300, 200}, FLAT)) {
            mu_header(ctx.get(), "Movement");
            mu_end_window(ctx.get());
        }
    });
    // Arbitrary values that a reset must overwrite; a partial reset would leave one of them in
    // place.
    ctx->focus = 1234;
    ctx->style.padding = 40;
    uidraw_reset_context(ctx.get(), &metrics, 1200);
    EXPECT_EQ(ctx->focus, 0U);
    EXPECT_EQ(ctx->style.padding, 5);
    // An id of 0 marks a free slot, so no window or header state from the frame above is
    // remembered.
    for(const mu_PoolItem& item : ctx->container_pool)
        EXPECT_EQ(item.id, 0U);
    auto color = [&](MuColor c) { return ctx->style.colors[static_cast<size_t>(c)]; };
    struct Case {
        MuColor slot;
        int r, g, b, a;
    };
    for(Case c : {Case{MuColor::PanelBg, 10, 10, 10, 192}, Case{MuColor::ButtonHover, 95, 95, 70, 255},
                  Case{MuColor::ScrollThumb, 128, 128, 128, 255}, Case{MuColor::Text, 230, 230, 230, 255}}) {
        mu_Color got = color(c.slot);
        EXPECT_EQ((std::array<int, 4>{got.r, got.g, got.b, got.a}), (std::array<int, 4>{c.r, c.g, c.b, c.a}));
    }
    EXPECT_EQ(metrics.height, 32);
    // Asks through the installed callback, the way the toolkit does, which shows that the reset
    // connected it to metrics again.
    EXPECT_EQ(ctx->text_height(ctx->measure_user, 0), 32);
    // Widths come from the font at that height, rounded up to whole pixels.
    int w = ctx->text_width(ctx->measure_user, 0, "Servers", 7);
    EXPECT_EQ(w, static_cast<int>(std::ceil(font_text_width("Servers", 32.0F))));
    EXPECT_GT(w, 0);
    EXPECT_EQ(ctx->text_width(ctx->measure_user, 0, "Servers", 0), 0);
}

TEST_F(UiDraw, WindowAndButtonFramesInTheirColours) {
    mu_Rect button;
    draw([&] {
        if(mu_begin_window_ex(ctx.get(), "W", {100, 100, 300, 200}, FLAT)) {
            // The first cell is 200 pixels wide, and -1 gives the second one the rest of the row.
            // No widget is placed there, so the background shows through.
            int w[2] = {200, -1};
            mu_layout_row(ctx.get(), 2, w, 40);
            mu_button_ex(ctx.get(), "Go", 0, 0); // label on the left, centre free
            // last_rect belongs to the latest widget laid out, so it is saved right after the
            // button.
            button = ctx->last_rect;
            mu_end_window(ctx.get());
        }
    });
    const mu_Color b = ctx->style.colors[static_cast<size_t>(MuColor::Button)];
    const mu_Color bg = ctx->style.colors[static_cast<size_t>(MuColor::WindowBg)];
    EXPECT_TRUE(is_color(pixel_at(button.x + button.w / 2, button.y + button.h / 2), b.r, b.g, b.b));
    EXPECT_TRUE(is_color(pixel_at(button.x + button.w + 20, button.y + button.h / 2), bg.r, bg.g, bg.b))
        << "the empty second cell shows the window background";
    EXPECT_TRUE(is_color(pixel_at(50, 50), 0, 0, 0)) << "outside the window nothing is drawn";
    EXPECT_GT(red_pixels(button), 0) << "the label is drawn in the text colour";
}

TEST_F(UiDraw, TextStaysInsideItsClip) {
    mu_Rect cell;
    draw([&] {
        if(mu_begin_window_ex(ctx.get(), "W", {100, 100, 500, 200}, FLAT | MU_OPT_NOFRAME)) {
            int w = 60;
            mu_layout_row(ctx.get(), 1, &w, 30);
            mu_label(ctx.get(), "WWWWWWWWWWWWWWWWWWWW"); // far wider than its 60-pixel cell
            cell = ctx->last_rect;
            mu_end_window(ctx.get());
        }
    });
    // Shows first that text was drawn at all; otherwise the zero count to the right of the cell
    // would prove nothing.
    EXPECT_GT(red_pixels(cell), 20);
    mu_Rect right_of_cell = {cell.x + cell.w, cell.y, 200, cell.h};
    EXPECT_EQ(red_pixels(right_of_cell), 0) << "the text is cut at its cell";
}

TEST_F(UiDraw, IconsStretchedSquaredAndFlags) {
    draw([&] {
        if(mu_begin_window_ex(ctx.get(), "W", {0, 0, 800, 600}, FLAT | MU_OPT_NOFRAME)) {
            const mu_Color white{255, 255, 255, 255};
            mu_draw_icon(ctx.get(), 2, {100, 100, 80, 40}, white);  // stretched
            mu_draw_icon(ctx.get(), 16, {300, 100, 80, 40}, white); // 40 x 40 square
            mu_draw_icon(ctx.get(), 5, {500, 100, 80, 40}, white);  // no picture
            mu_draw_icon(ctx.get(), 70, {100, 300, 60, 60}, white); // flag, 60 x 40 from y = 310
            mu_end_window(ctx.get());
        }
    });
    // x = 170 is painted only when the icon is stretched over 100 to 180; a centred 40-pixel
    // square would end at 160.
    EXPECT_TRUE(is_color(pixel_at(170, 130), 0, 255, 0));
    // The square icon is centred in its 80 x 40 rectangle and covers x 320 to 359, so 330 is
    // inside and 360 is the first column outside.
    EXPECT_TRUE(is_color(pixel_at(330, 130), 0, 255, 0));
    EXPECT_TRUE(is_color(pixel_at(360, 130), 0, 0, 0)) << "a square icon keeps to the smaller side";
    EXPECT_TRUE(is_color(pixel_at(540, 120), 0, 0, 0));
    EXPECT_TRUE(is_color(pixel_at(130, 330), 0, 0, 255));
    // A 60 x 40 flag leaves (60 - 40) / 2 = 10 empty rows above and below, so rows 304 and 356
    // stay black.
    EXPECT_TRUE(is_color(pixel_at(130, 304), 0, 0, 0)) << "the flag is centred in its square";
    EXPECT_TRUE(is_color(pixel_at(130, 356), 0, 0, 0));
}

TEST_F(UiDraw, WindowInFrontCoversTheOneBehind) {
    // A is built first, B second; each fills itself with a colour of its own.
    auto build = [&] {
        if(mu_begin_window_ex(ctx.get(), "A", {100, 100, 200, 200}, FLAT)) {
            mu_draw_rect(ctx.get(), {100, 100, 200, 200}, {255, 0, 255, 255});
            mu_end_window(ctx.get());
        }
        if(mu_begin_window_ex(ctx.get(), "B", {200, 200, 200, 200}, FLAT)) {
            mu_draw_rect(ctx.get(), {200, 200, 200, 200}, {0, 255, 255, 255});
            mu_end_window(ctx.get());
        }
    };
    draw(build);
    // The windows overlap from 200 to 300 on both axes; (250, 250) lies in that area and shows
    // whichever was drawn last.
    EXPECT_TRUE(is_color(pixel_at(250, 250), 0, 255, 255)) << "the newer window is in front";
    // Only the stacking order changes. The same build function runs again, so a different picture
    // can come only from the drawing order.
    mu_bring_to_front(ctx.get(), mu_get_container(ctx.get(), "A"));
    draw(build);
    EXPECT_TRUE(is_color(pixel_at(250, 250), 255, 0, 255)) << "A raised: drawn last although built first";
    // Outside the overlap both windows keep their own colour, so raising A does not hide the rest
    // of B.
    EXPECT_TRUE(is_color(pixel_at(350, 350), 0, 255, 255));
    EXPECT_TRUE(is_color(pixel_at(150, 150), 255, 0, 255));
}

void build_one_button(mu_Context* ctx, float, float) {
    if(mu_begin_window_ex(ctx, "Main", {0, 0, 800, 600}, FLAT)) {
        mu_button(ctx, "Join");
        mu_end_window(ctx);
    }
}

void build_unbalanced(mu_Context* ctx, float, float) {
    if(mu_begin_window_ex(ctx, "Main", {0, 0, 800, 600}, FLAT)) {
        // The missing pop leaves an entry on the id stack at the end of the frame, which is what
        // the unbalanced-frame test needs.
        mu_push_id(ctx, "never popped");
        mu_end_window(ctx);
    }
}

TEST_F(UiDraw, FrameSizesTheStyleForTheWindowAndDrawsTheScreen) {
    struct Case {
        int width, height;
        int padding, spacing, title, scrollbar, thumb, text;
    };
    // Not all sizes grow by one factor. From 800 x 600 to 1600 x 1200, scrollbar, thumb and text
    // double, while padding, spacing and title height triple.
    const std::vector<Case> cases = {{800, 600, 5, 4, 24, 12, 8, 16}, {1600, 1200, 15, 12, 72, 24, 16, 32}};
    for(const Case& c : cases) {
        uidraw_frame(ctx.get(), {c.width, c.height, build_one_button, icon_mapping, &flag_texture});
        EXPECT_EQ(ctx->style.padding, c.padding);
        EXPECT_EQ(ctx->style.spacing, c.spacing);
        EXPECT_EQ(ctx->style.title_height, c.title);
        EXPECT_EQ(ctx->style.scrollbar_size, c.scrollbar);
        EXPECT_EQ(ctx->style.thumb_size, c.thumb);
        EXPECT_EQ(metrics.height, c.text);
    }
    // At 800 x 600 the button is on screen in its colour.
    begin_2d();
    // Drawn again after a clean 2D pass, because the loop's last frame was laid out for a window
    // of 1600 x 1200.
    uidraw_frame(ctx.get(), {WIDTH, HEIGHT, build_one_button, icon_mapping, &flag_texture});
    glFinish();
    const mu_Rect r = ctx->last_rect;
    const mu_Color b = ctx->style.colors[static_cast<size_t>(MuColor::Button)];
    // Two pixels from the left edge the button is free of its label, so its plain colour shows.
    EXPECT_TRUE(is_color(pixel_at(r.x + 2, r.y + r.h / 2), b.r, b.g, b.b));
    // The text is still red, so fitting the style to the window changes the sizes and leaves the
    // text colour from SetUp alone.
    EXPECT_GT(red_pixels(r), 0);
}

TEST_F(UiDraw, UnbalancedFrameIsLoggedAndTheNextFrameIsClean) {
    LogCapture log("uidraw_unbalanced");
    // Neither callback nor flag texture is needed here, as the frame contains no icons.
    uidraw_frame(ctx.get(), {WIDTH, HEIGHT, build_unbalanced, nullptr, nullptr});
    EXPECT_TRUE(log.contains("UI frame left a toolkit stack unbalanced or overfull"));
    uidraw_frame(ctx.get(), {WIDTH, HEIGHT, build_one_button, nullptr, nullptr});
    // The count stays at 1 after the second frame, so the leftover id did not reach it and the
    // message was not logged again.
    EXPECT_EQ(log.count("UI frame left a toolkit stack"), 1);
}

TEST_F(UiDraw, DrawingLeavesBlendingAndScissorOff) {
    draw([&] {
        if(mu_begin_window_ex(ctx.get(), "W", {100, 100, 300, 200}, FLAT)) {
            mu_label(ctx.get(), "text");
            // The frame holds a label as well as an icon, so both drawing paths run before the
            // state is checked.
            mu_draw_icon(ctx.get(), 2, {120, 150, 20, 20}, {255, 255, 255, 255});
            mu_end_window(ctx.get());
        }
    });
    // Code that draws after the UI can count on blending and the scissor test being disabled.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

} // namespace
