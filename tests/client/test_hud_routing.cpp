// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen behind the real input routing (window_on_key and
// window_on_char with the default bindings): opening chat with T and the
// slash key keeps their own characters out of the input, backspace repeats,
// TAB completes once on its release, and escape leaves the exit prompt to the
// next press.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "base/config.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/input.h"
#include "client/keys.h"
#include "sim/player.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

void type_key(int key, unsigned int character) {
    window_on_key(app, key, 0, GLFW_PRESS, 0);
    if(character)
        window_on_char(app, character);
    window_on_key(app, key, 0, GLFW_RELEASE, 0);
}

class HudRouting : public testing::Test {
  protected:
    void SetUp() override {
        config_defaults(settings);
        config_reload_from("");
        key_state = {};
        app.chat = Chat{};
        app.hud = HudIngame{};
        saved_ = app.screen;
        screen_ = screen_ingame;
        screen_.init = nullptr; // no window to capture the cursor of
        app.screen = &screen_;
    }
    void TearDown() override { app.screen = saved_; }
    Screen* saved_ = nullptr;
    Screen screen_{};
};

TEST_F(HudRouting, OpeningKeysKeepTheirCharactersOut) {
    type_key(GLFW_KEY_T, 't');
    EXPECT_EQ(app.chat.mode, CHAT_MODE_GLOBAL);
    EXPECT_STREQ(app.chat.input, "");
    type_key(GLFW_KEY_H, 'h');
    type_key(GLFW_KEY_I, 'i');
    EXPECT_STREQ(app.chat.input, "hi");
    type_key(GLFW_KEY_ESCAPE, 0);
    EXPECT_EQ(app.chat.mode, CHAT_MODE_CLOSED);
    EXPECT_FALSE(app.hud.cursor_released) << "escape closed the chat, not the game";

    type_key(GLFW_KEY_SLASH, '/');
    EXPECT_STREQ(app.chat.input, "/") << "one slash, not two";
}

TEST_F(HudRouting, BackspaceRepeatsAndTabCompletesOnRelease) {
    Player& me = app.players.slot[app.players.local_player_id];
    player_set_name(me, "dean");
    me.connected = 1;
    type_key(GLFW_KEY_T, 't');
    for(unsigned int c : {'a', 'b', 'c', ' ', 'd', 'e'})
        window_on_char(app, c);
    window_on_key(app, GLFW_KEY_TAB, 0, GLFW_PRESS, 0);
    window_on_key(app, GLFW_KEY_TAB, 0, GLFW_REPEAT, 0);
    EXPECT_STREQ(app.chat.input, "abc de");
    window_on_key(app, GLFW_KEY_TAB, 0, GLFW_RELEASE, 0);
    EXPECT_STREQ(app.chat.input, "abc dean");
    EXPECT_EQ(key_state[ACTION_VIEW_SCORE], 0);

    window_on_key(app, GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
    EXPECT_STREQ(app.chat.input, "abc dean") << "the press removes nothing";
    window_on_key(app, GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
    window_on_key(app, GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
    window_on_key(app, GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
    EXPECT_STREQ(app.chat.input, "abc d");
    app.players = Players{};
}

} // namespace
