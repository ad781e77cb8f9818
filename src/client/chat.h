// SPDX-License-Identifier: GPL-3.0-or-later
// Chat: the in-game text input (global, team and "/" commands), its editing
// keys, paste and TAB completion, and the two message lists the rest of the
// client fills (the message history and the kill feed). Pure: no GL, no
// window; "now" and the clipboard are passed in. The client's composition
// root owns the one Chat record (App::chat, client/app.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct App;

// Chat modes.
inline constexpr int32_t CHAT_MODE_CLOSED = 0;
inline constexpr int32_t CHAT_MODE_GLOBAL = 1;
inline constexpr int32_t CHAT_MODE_TEAM = 2;

// Typing and completion stop at this many characters; a paste may go on to
// CHAT_INPUT_SIZE - 1.
inline constexpr size_t CHAT_TYPE_LIMIT = 128;
inline constexpr size_t CHAT_INPUT_SIZE = 256;
inline constexpr size_t CHAT_LIST_LINES = 9;      // lines kept per list
inline constexpr size_t CHAT_SHOWN_LINES = 6;     // lines drawn per list
inline constexpr float CHAT_LINE_SECONDS = 10.0F; // a line is drawn while younger

// One message line: text (at most 255 characters), colour 0x00BBGGRR, the
// time it was added (window_time seconds; 0 for a line never filled).
struct ChatLine {
    char text[256] = {};
    uint32_t color = 0;
    float time = 0.0F;
};

// Index 0 is the newest line ("line 1").
using ChatList = std::array<ChatLine, CHAT_LIST_LINES>;

struct Chat {
    int32_t mode = CHAT_MODE_CLOSED;  // CHAT_MODE_CLOSED, CHAT_MODE_GLOBAL or CHAT_MODE_TEAM
    char input[CHAT_INPUT_SIZE] = {}; // what has been typed, zero-terminated
    ChatList lines;                   // the message history
    ChatList killfeed;                // the kill feed
};

// The command names offered for completion, in their order.
inline constexpr std::array<const char*, 12> CHAT_COMMANDS = {"/help",  "/medkit",    "/squad",  "/votekick",
                                                              "/login", "/airstrike", "/streak", "/ratio",
                                                              "/intel", "/time",      "/admin",  "/ping"};

// Moves lines 1..8 one place on (the 9th is lost) and puts text (cut to 255
// characters) with colour and time `now` at line 1.
void chat_list_add(ChatList& list, std::string_view text, uint32_t color, float now);

// Opens the input in `mode` with `initial` as its text.
void chat_open(Chat& chat, int32_t mode, std::string_view initial);

// A typed character: appended while the input holds at most 127 characters.
void chat_type(Chat& chat, char c);

// Appends clipboard text, cut so that the input keeps its terminator. Nothing
// for a null or empty text.
void chat_paste(Chat& chat, const char* clipboard);

// The score of `candidate` for `word`: 2 per equal character, 1 for a '*' in
// the word or a case-only difference, 0 at the first other character; only
// positions below both lengths are compared.
int chat_score(std::string_view candidate, std::string_view word);

// The best candidate for `word` among `candidates` (in their order), or none
// when the best one is empty or scores 0.
std::optional<std::string> chat_complete(std::string_view word, std::span<const std::string> candidates);

// TAB on the input: completes the text after the last space when the result
// stays within 127 characters. True when the input changed.
bool chat_complete_input(Chat& chat, std::span<const std::string> candidates);

// What an editing key asks of the caller.
struct ChatKeyResult {
    bool handled = false;             // the key belonged to the open input
    std::optional<uint8_t> send_type; // send the input as chat of this type (0 global, 1 team)
    std::string message;              // the text to send
};

// The world an editing key sees: connection, clipboard, completion candidates.
struct ChatKeyContext {
    bool connected = false;
    const char* clipboard = nullptr;              // read only for paste
    std::span<const std::string> candidates = {}; // read only for TAB
};

// One key while the input is open: `action` a key action id (base/config.h),
// `lib_action` 0 release, 1 press, 2 repeat, `ctrl` 2 when control is down.
// Presses do nothing; enter, escape, backspace, TAB (on release) and paste act.
ChatKeyResult chat_key(Chat& chat, int action, int lib_action, int ctrl, const ChatKeyContext& context);

// PacketChatMessage payload bytes for an input sent from `player_id`: the id,
// the type and the text with its NUL.
std::vector<uint8_t> chat_message_payload(uint8_t player_id, uint8_t chat_type, std::string_view text);

// --- the client's own lists (App::chat, now = window_time) ---

// Adds a line to the message history and logs it at INFO ("%s").
void chat_add(App& app, const char* text, uint32_t color);
// Adds a line to the kill feed (not logged).
void killfeed_add(App& app, const char* text, uint32_t color);

struct Players;
struct GameState;
// Completion candidates in their order: every connected player's name by id,
// team 0's and team 1's names, the command names.
std::vector<std::string> chat_candidates(const Players& players, const GameState& game);
