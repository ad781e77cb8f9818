// SPDX-License-Identifier: GPL-3.0-or-later
// Chat rules: the message lists, typing, paste cut to fit, TAB completion and
// its scoring, the editing keys with press, release and repeat, and the chat
// message payload that enter sends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/config.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "protocol/protocol.h"
#include "sim/player.h"

namespace {

// Calls the chat functions on values built in each test and checks the text, mode and results they
// leave behind. Most input tests start with chat_open, which sets the mode and the starting text,
// then feed in characters, a clipboard string or key actions and read chat.input back. The key
// tests also pass a context holding the candidates, the clipboard or the connection state, and
// chat_key returns what is to be sent. Two length limits recur: typing stops at 128 characters,
// while a paste may fill the input to 255.
constexpr int RELEASE = 0;
constexpr int PRESS = 1;
constexpr int REPEAT = 2;

std::vector<std::string> names(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

TEST(ChatList, NewestFirstNineKeptTimesAndColours) {
    ChatList list;
    // Text, colour and time all carry the same number, so an entry that moved without its colour
    // or time would show.
    for(int i = 1; i <= 10; i++)
        chat_list_add(list, "line " + std::to_string(i), static_cast<uint32_t>(i), static_cast<float>(i));
    EXPECT_STREQ(list[0].text, "line 10");
    EXPECT_EQ(list[0].color, 10u);
    EXPECT_EQ(list[0].time, 10.0F);
    EXPECT_STREQ(list[8].text, "line 2") << "the tenth line pushed the first one out";
    EXPECT_EQ(list[8].time, 2.0F);
}

TEST(ChatList, LongTextIsCutTo255Characters) {
    ChatList list;
    chat_list_add(list, std::string(400, 'a'), 0, 1.0F);
    EXPECT_EQ(std::string(list[0].text), std::string(255, 'a'));
}

TEST(ChatInput, TypingStopsAt128AndPasteFillsTheRest) {
    Chat chat;
    chat_open(chat, CHAT_MODE_GLOBAL, "/");
    // The opening slash counts towards the limit, so only 127 of the 200 characters get in.
    for(int i = 0; i < 200; i++)
        chat_type(chat, 'x');
    EXPECT_EQ(std::string(chat.input), "/" + std::string(127, 'x'));
    // A zero character must neither lengthen the text nor cut it short.
    chat_type(chat, 0);
    EXPECT_EQ(std::string(chat.input).size(), 128u);
}

TEST(ChatInput, PasteIsCutToTheInputsRoom) {
    struct Case {
        std::string before;
        const char* clipboard;
        std::string after;
    };
    // The cases keep raw pointers into this string, so it has to outlive them and stay unchanged.
    const std::string big(1000, 'p');
    const std::vector<Case> cases = {
        {"hi ", "there", "hi there"},
        {"", big.c_str(), std::string(255, 'p')},
        {std::string(100, 'a'), big.c_str(), std::string(100, 'a') + std::string(155, 'p')},
        {"keep", nullptr, "keep"},
        {"keep", "", "keep"},
    };
    for(const Case& c : cases) {
        Chat chat;
        chat_open(chat, CHAT_MODE_GLOBAL, c.before);
        chat_paste(chat, c.clipboard);
        EXPECT_EQ(std::string(chat.input), c.after) << "before " << c.before.size();
        // The last byte must stay zero even after an oversized paste, or reading the input as a C
        // string would run past the buffer.
        EXPECT_EQ(chat.input[CHAT_INPUT_SIZE - 1], 0);
    }
    Chat full;
    chat_open(full, CHAT_MODE_GLOBAL, std::string(255, 'f'));
    chat_paste(full, "more");
    EXPECT_EQ(std::string(full.input), std::string(255, 'f')) << "a full input takes nothing";
}

TEST(ChatComplete, ScoresAndChoices) {
    struct Case {
        const char* word;
        std::vector<std::string> candidates;
        // Holds std::nullopt where no candidate scores above zero.
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"de", names({"Deuce", "dean"}), "dean"}, // 4 points against 3
        {"/h", names({"/help", "/medkit"}), "/help"},
        {"/helpme", names({"/help", "/medkit"}), "/help"}, // compared over the candidate's length
        {"d*an", names({"dean", "bob"}), "dean"},
        {"zz", names({"dean", "Deuce", "/help"}), std::nullopt},
        {"", names({"dean"}), std::nullopt},
        {"x", names({""}), std::nullopt},
        {"X", names({"abc", "xyz"}), "xyz"}, // case-only difference scores 1
    };
    for(const Case& c : cases)
        EXPECT_EQ(chat_complete(c.word, c.candidates), c.expected) << c.word;
    // An exact character counts 2 and a case-only match 1, so "de" gets 2 + 2 from dean but 1 + 2
    // from Deuce. Here the three exact letters give 6 and the star adds the seventh point.
    EXPECT_EQ(chat_score("dean", "d*an"), 7);
    EXPECT_EQ(chat_score("Deuce", "de"), 3);
    // One mismatch brings the whole score to 0; the 2 points for the d are not kept.
    EXPECT_EQ(chat_score("dean", "dx"), 0);
}

TEST(ChatComplete, InputReplacesTheLastWordWithinTheLimit) {
    const std::vector<std::string> candidates = names({"dean", "/help"});
    struct Case {
        std::string before;
        std::string after;
        bool changed;
    };
    // The limit check adds the candidate's length to the whole input, with the partial word still
    // counted. 121 letters, a space and "de" make 124, so dean is refused even though the finished
    // text would have only 126 characters.
    const std::vector<Case> cases = {
        {"hello de", "hello dean", true},
        {"/h", "/help", true},
        {"hello ", "hello ", false}, // empty word after a trailing space
        {"", "", false},
        {std::string(121, 'a') + " de", std::string(121, 'a') + " de", false},  // 4 + 124 > 127
        {std::string(120, 'a') + " de", std::string(120, 'a') + " dean", true}, // 4 + 123 = 127
    };
    for(const Case& c : cases) {
        Chat chat;
        chat_open(chat, CHAT_MODE_GLOBAL, c.before);
        EXPECT_EQ(chat_complete_input(chat, candidates), c.changed) << c.before;
        EXPECT_EQ(std::string(chat.input), c.after);
    }
}

TEST(ChatComplete, CandidatesAreConnectedNamesTeamsThenCommands) {
    Players players;
    // Slot 7 is filled before slot 3, yet amy from slot 3 is expected first, so the order of
    // filling does not decide the result.
    player_set_name(players.slot[7], "zed");
    players.slot[7].connected = 1;
    player_set_name(players.slot[3], "amy");
    players.slot[3].connected = 1;
    // This slot has a name but is never marked connected, so it must not appear.
    player_set_name(players.slot[5], "gone");
    GameState game;
    std::snprintf(game.teams[0].name, sizeof(game.teams[0].name), "Blue");
    std::snprintf(game.teams[1].name, sizeof(game.teams[1].name), "Green");
    const std::vector<std::string> got = chat_candidates(players, game);
    // Two players and two teams come before the commands. The assertion stops the test here on a
    // wrong size, because the lines below index into the result.
    ASSERT_EQ(got.size(), 4u + CHAT_COMMANDS.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), names({"amy", "zed", "Blue", "Green"}));
    EXPECT_EQ(got[4], "/help");
    EXPECT_EQ(got.back(), "/ping");
}

TEST(ChatKeys, PressesIgnoredRepeatsAndReleasesAct) {
    Chat chat;
    chat_open(chat, CHAT_MODE_GLOBAL, "abcd");
    const ChatKeyContext context;
    chat_key(chat, ACTION_BACKSPACE, PRESS, 0, context);
    EXPECT_STREQ(chat.input, "abcd");
    // Two repeats and one release each take a character, turning "abcd" into "a".
    chat_key(chat, ACTION_BACKSPACE, REPEAT, 0, context);
    chat_key(chat, ACTION_BACKSPACE, REPEAT, 0, context);
    chat_key(chat, ACTION_BACKSPACE, RELEASE, 0, context);
    EXPECT_STREQ(chat.input, "a");
    chat_key(chat, ACTION_BACKSPACE, RELEASE, 0, context);
    // The text is already empty here, and a further backspace must leave it so.
    chat_key(chat, ACTION_BACKSPACE, RELEASE, 0, context);
    EXPECT_STREQ(chat.input, "");

    const std::vector<std::string> candidates = names({"dean"});
    chat_open(chat, CHAT_MODE_GLOBAL, "de");
    ChatKeyContext with_names;
    with_names.candidates = candidates;
    chat_key(chat, ACTION_VIEW_SCORE, PRESS, 0, with_names);
    chat_key(chat, ACTION_VIEW_SCORE, REPEAT, 0, with_names);
    EXPECT_STREQ(chat.input, "de") << "TAB completes on its release only";
    chat_key(chat, ACTION_VIEW_SCORE, RELEASE, 0, with_names);
    EXPECT_STREQ(chat.input, "dean");

    ChatKeyContext clip;
    clip.clipboard = "!!";
    chat_key(chat, ACTION_PASTE, RELEASE, 0, clip);
    EXPECT_STREQ(chat.input, "dean") << "paste needs ctrl";
    // The same call as before except for the modifier argument, where 2 stands for ctrl.
    chat_key(chat, ACTION_PASTE, RELEASE, 2, clip);
    EXPECT_STREQ(chat.input, "dean!!");
    chat_key(chat, ACTION_MOVE_FORWARD, RELEASE, 0, clip);
    EXPECT_STREQ(chat.input, "dean!!") << "other keys do nothing";
    EXPECT_EQ(chat.mode, CHAT_MODE_GLOBAL);
}

TEST(ChatKeys, EnterSendsWhenConnectedAndNotEmptyEscapeDrops) {
    struct Case {
        int32_t mode;
        const char* text;
        bool connected;
        // Holds std::nullopt where enter must send nothing.
        std::optional<uint8_t> type;
    };
    const std::vector<Case> cases = {
        {CHAT_MODE_GLOBAL, "hello", true, CHAT_ALL},
        {CHAT_MODE_TEAM, "hello", true, CHAT_TEAM},
        {CHAT_MODE_GLOBAL, "", true, std::nullopt},
        {CHAT_MODE_TEAM, "hello", false, std::nullopt},
    };
    for(const Case& c : cases) {
        Chat chat;
        chat_open(chat, c.mode, c.text);
        ChatKeyContext context;
        context.connected = c.connected;
        // The press must also leave the text and mode alone, since the release that follows still
        // has to send them.
        EXPECT_FALSE(chat_key(chat, ACTION_ENTER, PRESS, 0, context).send_type);
        const ChatKeyResult r = chat_key(chat, ACTION_ENTER, RELEASE, 0, context);
        EXPECT_EQ(r.send_type, c.type) << c.text << " " << c.connected;
        if(c.type) {
            EXPECT_EQ(r.message, c.text);
        }
        // The input closes in all four cases, so text entered while disconnected is dropped rather
        // than kept for later.
        EXPECT_EQ(chat.mode, CHAT_MODE_CLOSED);
        EXPECT_STREQ(chat.lines[0].text, "") << "sending adds no line";
    }
    Chat chat;
    chat_open(chat, CHAT_MODE_TEAM, "draft");
    // Leaving this way clears the draft as well as closing the input.
    chat_key(chat, ACTION_QUIT_GAME, RELEASE, 0, {});
    EXPECT_EQ(chat.mode, CHAT_MODE_CLOSED);
    EXPECT_STREQ(chat.input, "");
}

TEST(ChatKeys, TeamMessagePayloadHasIdTypeTextAndNul) {
    const std::vector<uint8_t> payload = chat_message_payload(12, CHAT_TEAM, "hello");
    // Eight bytes: the id 12, CHAT_TEAM as 1, five letters and the closing zero.
    EXPECT_EQ(payload, (std::vector<uint8_t>{12, 1, 'h', 'e', 'l', 'l', 'o', 0}));
}

} // namespace
