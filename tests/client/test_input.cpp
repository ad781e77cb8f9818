// SPDX-License-Identifier: GPL-3.0-or-later
// Input routing and key actions without a window: key events to key_state,
// the key-action handler and the active screen; mouse, scroll and character
// routing to the screen and its real UI toolkit context; toggles cleared by
// screen_change.
#include "base/config.h"
#include "client/app.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/screens.h"
#include "microui/microui.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// What the recording screen and the recording UI context saw, in order.
std::vector<std::string> events;

std::string fmt(const char* name, std::initializer_list<long> args) {
    std::string s = name;
    s += "(";
    bool first = true;
    for(long a : args) {
        if(!first)
            s += ",";
        s += std::to_string(a);
        first = false;
    }
    return s + ")";
}

// The toolkit context of the screen with a context; its input fields show
// what the routing handed to the toolkit.
std::unique_ptr<mu_Context> ui_ctx;

// The input state of the context as text: held buttons and keys, position,
// scroll and typed text.
std::string ui_state() {
    const mu_Context& c = *ui_ctx;
    return fmt("mouse", {c.mouse_down, c.mouse_pos.x, c.mouse_pos.y}) +
           fmt(" scroll", {c.scroll_delta.x, c.scroll_delta.y}) + fmt(" keys", {c.key_down, c.key_pressed}) + " text(" +
           c.input_text.data() + ")";
}

Screen recording_screen(bool with_ctx) {
    Screen h;
    h.init = [](App&) { events.push_back("init"); };
    h.input_keyboard = [](App&, int action, int lib_action, int ctrl, int key) {
        // key_state is already updated when the screen sees the key.
        events.push_back(fmt("kbd", {action, lib_action, ctrl, key}) +
                         " state=" + std::to_string(action > 0 ? key_state[static_cast<size_t>(action)] : -1));
    };
    h.input_mouselocation = [](App&, double x, double y) { events.push_back(fmt("loc", {long(x), long(y)})); };
    h.input_mouseclick = [](App&, double, double, int button, int action, int ctrl) {
        events.push_back(fmt("click", {button, action, ctrl}));
    };
    h.input_mousescroll = [](App&, double y) { events.push_back(fmt("scroll", {long(y)})); };
    h.ctx = with_ctx ? ui_ctx.get() : nullptr;
    return h;
}

class Input : public testing::Test {
  protected:
    void SetUp() override {
        config_defaults(settings);
        config_reload_from("");
        key_state = {};
        app.chat.mode = 0;
        app.chat.input[0] = 0;
        ui_ctx = std::make_unique<mu_Context>();
        mu_init(ui_ctx.get());
        plain = recording_screen(false);
        with_ctx = recording_screen(true);
        screen_change(app, &plain);
        events.clear();
    }
    void TearDown() override {
        screen_change(app, &screen_ingame); // the fixture's screens end with the test
        ui_ctx.reset();
    }
    Screen plain, with_ctx;
};

} // namespace

TEST_F(Input, KeyEventsReachHandlerThenScreenInBindingOrder) {
    struct Case {
        int key, action, mods;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {GLFW_KEY_W, GLFW_PRESS, 0, {"kbd(1,1,0,87) state=1"}},
        {GLFW_KEY_W, GLFW_REPEAT, 0, {"kbd(1,2,0,87) state=1"}},
        {GLFW_KEY_W, GLFW_RELEASE, 0, {"kbd(1,0,0,87) state=0"}},
        {GLFW_KEY_K, GLFW_PRESS, 0, {"kbd(0,1,0,75) state=-1"}},
        {GLFW_KEY_K, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, {"kbd(0,1,2,75) state=-1"}},
        // Left shift is both shift (unnamed, sorted first) and sprint.
        {GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, 0, {"kbd(42,1,0,340) state=1", "kbd(7,1,0,340) state=1"}},
        // V is sneak and paste; 1 is tool_spade and select_1.
        {GLFW_KEY_V, GLFW_PRESS, 0, {"kbd(35,1,0,86) state=1", "kbd(5,1,0,86) state=1"}},
        {GLFW_KEY_1, GLFW_PRESS, 0, {"kbd(44,1,0,49) state=1", "kbd(18,1,0,49) state=1"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.key);
        events.clear();
        window_on_key(app, c.key, 0, c.action, c.mods);
        EXPECT_EQ(events, c.seen);
    }
}

TEST_F(Input, HeldAndToggledKeyStates) {
    window_on_key(app, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);
    window_on_key(app, GLFW_KEY_M, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1) << "a release leaves a toggle alone";
    window_on_key(app, GLFW_KEY_M, 0, GLFW_REPEAT, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);
    window_on_key(app, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);

    // Every screen change clears the toggles, but not held keys.
    window_on_key(app, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    window_on_key(app, GLFW_KEY_F6, 0, GLFW_PRESS, 0);
    window_on_key(app, GLFW_KEY_F12, 0, GLFW_PRESS, 0);
    window_on_key(app, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    screen_change(app, &with_ctx);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(key_state[ACTION_HIDE_HUD], 0);
    EXPECT_EQ(key_state[ACTION_NETWORK_STATS], 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);

    // With chat input open a toggle stays as it is.
    app.chat.mode = 1;
    window_on_key(app, GLFW_KEY_F6, 0, GLFW_PRESS, 0);
    EXPECT_EQ(key_state[ACTION_HIDE_HUD], 0);
}

TEST_F(Input, RebindingMovesTheKeyOfOneBindingOnly) {
    for(KeyBinding& b : key_bindings.items)
        if(b.action == ACTION_TOOL_SPADE)
            b.key = GLFW_KEY_G;
    window_on_key(app, GLFW_KEY_1, 0, GLFW_PRESS, 0);
    EXPECT_EQ(events, std::vector<std::string>{"kbd(44,1,0,49) state=1"});
    events.clear();
    window_on_key(app, GLFW_KEY_G, 0, GLFW_PRESS, 0);
    EXPECT_EQ(events, std::vector<std::string>{"kbd(18,1,0,71) state=1"});
}

TEST_F(Input, HudChangeResetsTheContextThenCallsInit) {
    // Leftovers of an earlier visit: a held button, focus, a dark panel colour.
    ui_ctx->mouse_down = MU_MOUSE_LEFT;
    ui_ctx->focus = 1234;
    ui_ctx->style.colors[static_cast<int>(MuColor::PanelBg)] = {1, 2, 3, 4};
    settings.window_height = 1200;
    screen_change(app, &with_ctx);
    EXPECT_EQ(app.screen, &with_ctx);
    EXPECT_EQ(events, std::vector<std::string>{"init"});
    EXPECT_EQ(ui_ctx->mouse_down, 0);
    EXPECT_EQ(ui_ctx->focus, 0U);
    const mu_Color panel = ui_ctx->style.colors[static_cast<int>(MuColor::PanelBg)];
    EXPECT_EQ((std::vector<int>{panel.r, panel.g, panel.b, panel.a}), (std::vector<int>{10, 10, 10, 192}));
    ASSERT_NE(ui_ctx->text_height, nullptr) << "the client's text measuring is installed";
    EXPECT_EQ(ui_ctx->text_height(ui_ctx->measure_user, 0), 32) << "text height follows the window height";
    events.clear();
    screen_change(app, &plain);
    EXPECT_EQ(events, std::vector<std::string>{"init"});
}

TEST_F(Input, UiKeysReachTheContext) {
    screen_change(app, &with_ctx);
    struct Case {
        int key, action, mods;
        std::vector<std::string> seen;
        std::string ui; // the context's input state afterwards
    };
    const Case cases[] = {
        {GLFW_KEY_ENTER, GLFW_PRESS, 0, {"kbd(30,1,0,257) state=1"}, "mouse(0,0,0) scroll(0,0) keys(16,16) text()"},
        {GLFW_KEY_ENTER, GLFW_REPEAT, 0, {"kbd(30,2,0,257) state=1"}, "mouse(0,0,0) scroll(0,0) keys(16,16) text()"},
        {GLFW_KEY_ENTER, GLFW_RELEASE, 0, {"kbd(30,0,0,257) state=0"}, "mouse(0,0,0) scroll(0,0) keys(0,16) text()"},
        {GLFW_KEY_BACKSPACE, GLFW_PRESS, 0, {"kbd(31,1,0,259) state=1"}, "mouse(0,0,0) scroll(0,0) keys(8,24) text()"},
        {GLFW_KEY_LEFT_SHIFT,
         GLFW_PRESS,
         0,
         {"kbd(42,1,0,340) state=1", "kbd(7,1,0,340) state=1"},
         "mouse(0,0,0) scroll(0,0) keys(9,25) text()"},
        // V without ctrl pastes nothing (no clipboard without a window either way).
        {GLFW_KEY_V,
         GLFW_PRESS,
         0,
         {"kbd(35,1,0,86) state=1", "kbd(5,1,0,86) state=1"},
         "mouse(0,0,0) scroll(0,0) keys(9,25) text()"},
        // Escape is not a UI key.
        {GLFW_KEY_ESCAPE, GLFW_PRESS, 0, {"kbd(14,1,0,256) state=1"}, "mouse(0,0,0) scroll(0,0) keys(9,25) text()"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.key);
        events.clear();
        window_on_key(app, c.key, 0, c.action, c.mods);
        EXPECT_EQ(events, c.seen);
        EXPECT_EQ(ui_state(), c.ui);
    }
    // Without a context the same keys touch no context.
    screen_change(app, &plain);
    mu_init(ui_ctx.get());
    events.clear();
    window_on_key(app, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    EXPECT_EQ(events, std::vector<std::string>{"kbd(30,1,0,257) state=1"});
    EXPECT_EQ(ui_ctx->key_down, 0);
}

TEST_F(Input, MouseButtonsScrollAndCursor) {
    screen_change(app, &with_ctx);
    struct Case {
        int button, action, mods;
        std::vector<std::string> seen;
        int held; // the context's held buttons afterwards
    };
    // Without a window the cursor reads as (0, 0).
    const Case cases[] = {
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, {"click(0,0,0)"}, MU_MOUSE_LEFT},
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_CONTROL, {"click(0,1,2)"}, 0},
        {GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, {"click(2,0,0)"}, MU_MOUSE_RIGHT},
        {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0, {"click(1,0,0)"}, MU_MOUSE_RIGHT | MU_MOUSE_MIDDLE},
        {GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0, {"click(0,0,0)"}, MU_MOUSE_RIGHT | MU_MOUSE_MIDDLE | MU_MOUSE_LEFT},
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_REPEAT, 0, {}, MU_MOUSE_RIGHT | MU_MOUSE_MIDDLE | MU_MOUSE_LEFT},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.button);
        events.clear();
        window_on_mouse_button(app, c.button, c.action, c.mods);
        EXPECT_EQ(events, c.seen);
        EXPECT_EQ(ui_ctx->mouse_down, c.held);
    }
    events.clear();
    window_on_scroll(app, 0.0, -1.0);
    EXPECT_EQ(ui_ctx->scroll_delta, (mu_Vec2{0, 50}));
    window_on_scroll(app, 0.5, 2.0);
    EXPECT_EQ(ui_ctx->scroll_delta, (mu_Vec2{-25, -50})) << "scroll adds up within a frame";
    window_on_cursor(app, 12.9, 40.2);
    EXPECT_EQ(ui_ctx->mouse_pos, (mu_Vec2{12, 40}));
    EXPECT_EQ(events, (std::vector<std::string>{"scroll(-1)", "scroll(2)", "loc(12,40)"}));
}

TEST_F(Input, CharactersGoToContextAndOpenChat) {
    screen_change(app, &with_ctx);
    events.clear();
    window_on_char(app, 'a');
    window_on_char(app, 0x263A); // low byte 0x3A ':'
    window_on_char(app, 0x100);  // low byte 0: nothing
    EXPECT_STREQ(ui_ctx->input_text.data(), "a:");
    EXPECT_STREQ(app.chat.input, "") << "chat closed: nothing typed into it";

    app.chat.mode = 1;
    for(int i = 0; i < 200; i++)
        window_on_char(app, 'x');
    EXPECT_EQ(std::string(app.chat.input), std::string(128, 'x')) << "typing stops at 128 characters";
    EXPECT_EQ(std::string(ui_ctx->input_text.data()).size(), size_t(MU_INPUT_TEXT_MAX))
        << "the toolkit keeps what fits in one frame";
}

TEST_F(Input, FramebufferSizeUpdatesSettings) {
    window_on_framebuffer_size(1280, 720);
    EXPECT_EQ(settings.window_width, 1280);
    EXPECT_EQ(settings.window_height, 720);
}

TEST_F(Input, FullscreenKeyFlipsTheSetting) {
    // Without a window only the setting changes; the window path is tested under Xvfb.
    window_on_key(app, GLFW_KEY_F11, 0, GLFW_PRESS, 0);
    EXPECT_EQ(settings.fullscreen, 1);
    window_on_key(app, GLFW_KEY_F11, 0, GLFW_RELEASE, 0);
    window_on_key(app, GLFW_KEY_F11, 0, GLFW_PRESS, 0);
    EXPECT_EQ(settings.fullscreen, 0);
}
