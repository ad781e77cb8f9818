// SPDX-License-Identifier: GPL-3.0-or-later
// Chat: input editing, paste, TAB completion, the message history and the
// kill feed (see chat.h).
#include "client/chat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/config.h"
#include "base/log.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "platform/window.h"
#include "protocol/protocol.h"
#include "sim/player.h"

namespace {

size_t input_length(const Chat& chat) {
    // The scan is bounded by the array, so it cannot run past the end even if no terminator is
    // found.
    return strnlen(chat.input, sizeof(chat.input));
}

// These match GLFW_RELEASE, GLFW_PRESS and GLFW_REPEAT; chat_key compares its lib_action with
// them.
constexpr int LIB_RELEASE = 0;
constexpr int LIB_PRESS = 1;
constexpr int LIB_REPEAT = 2;

} // namespace

void chat_list_add(ChatList& list, std::string_view text, uint32_t color, float now) {
    for(size_t k = CHAT_LIST_LINES - 1; k > 0; k--)
        list[k] = list[k - 1];
    ChatLine& line = list[0];
    const size_t n = std::min(text.size(), sizeof(line.text) - 1);
    memcpy(line.text, text.data(), n);
    line.text[n] = 0;
    line.color = color;
    line.time = now;
}

void chat_open(Chat& chat, int32_t mode, std::string_view initial) {
    chat.mode = mode;
    // One byte is kept for the terminator. `initial` must not point into chat.input, because
    // memcpy does not allow overlapping ranges.
    const size_t n = std::min(initial.size(), sizeof(chat.input) - 1);
    memcpy(chat.input, initial.data(), n);
    chat.input[n] = 0;
}

void chat_type(Chat& chat, char c) {
    if(c == 0)
        return; // a NUL would end the text, not add to it
    const size_t len = input_length(chat);
    // At length 127 the character goes to index 127 and the NUL to 128, well inside the array. A
    // longer text left by a paste accepts no more typing.
    if(len >= CHAT_TYPE_LIMIT)
        return;
    chat.input[len] = c;
    chat.input[len + 1] = 0;
}

void chat_paste(Chat& chat, const char* clipboard) {
    if(!clipboard || !clipboard[0])
        return;
    const size_t len = input_length(chat);
    // With 250 characters present, room is 5: the paste fills indexes 250 to 254 and the NUL takes
    // 255. With 255 present, room is 0 and only the terminator is rewritten.
    const size_t room = sizeof(chat.input) - 1 - len;
    const size_t n = strnlen(clipboard, room);
    memcpy(chat.input + len, clipboard, n);
    chat.input[len + n] = 0;
}

// For the word "/ME", "/medkit" scores 2 + 1 + 1 = 4. A mismatch discards the points gathered so
// far, so a candidate that differs anywhere in the compared part scores 0.
int chat_score(std::string_view candidate, std::string_view word) {
    int score = 0;
    const size_t n = std::min(candidate.size(), word.size());
    for(size_t j = 0; j < n; j++) {
        // std::tolower is undefined for negative values other than EOF, so bytes above 127 must
        // become unsigned first.
        const unsigned char c = static_cast<unsigned char>(candidate[j]);
        const unsigned char w = static_cast<unsigned char>(word[j]);
        if(c == w)
            score += 2;
        else if(w == '*' || std::tolower(c) == std::tolower(w))
            score += 1;
        else
            return 0;
    }
    return score;
}

std::optional<std::string> chat_complete(std::string_view word, std::span<const std::string> candidates) {
    if(candidates.empty())
        return std::nullopt;
    // Pairing scores with indexes lets the sort leave the candidates themselves in place.
    std::vector<std::pair<int, size_t>> scored;
    scored.reserve(candidates.size());
    for(size_t i = 0; i < candidates.size(); i++)
        scored.emplace_back(chat_score(candidates[i], word), i);
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto& [score, index] = scored.front();
    // An empty word scores 0 against every candidate, so TAB right after a space completes
    // nothing.
    if(candidates[index].empty() || score <= 0)
        return std::nullopt;
    return candidates[index];
}

bool chat_complete_input(Chat& chat, std::span<const std::string> candidates) {
    const size_t len = input_length(chat);
    if(len == 0)
        return false;
    const std::string_view text(chat.input, len);
    const size_t space = text.rfind(' ');
    // For "hi /me" the last space is at 2, so start is 3 and only "/me" is completed. Without a
    // space the whole input is the word.
    const size_t start = space == std::string_view::npos ? 0 : space + 1;
    const std::optional<std::string> found = chat_complete(text.substr(start), candidates);
    // The sum also counts the word about to be replaced: "hi /me" with "/medkit" gives 6 + 7 = 13
    // for a result of 10 characters. The copy below therefore stays within the array.
    if(!found || found->size() + len > CHAT_TYPE_LIMIT - 1)
        return false;
    // The extra byte copies the NUL, which cuts off the rest of the old word if the candidate is
    // shorter.
    memcpy(chat.input + start, found->c_str(), found->size() + 1);
    return true;
}

ChatKeyResult chat_key(Chat& chat, int action, int lib_action, int ctrl, const ChatKeyContext& context) {
    ChatKeyResult result;
    result.handled = true;
    // Past this point the action is a release or a repeat. Ignored events still count as handled.
    if(lib_action == LIB_PRESS || (lib_action != LIB_RELEASE && lib_action != LIB_REPEAT))
        return result;
    switch(action) {
    case ACTION_VIEW_SCORE:
        // A held TAB also sends repeats; acting on release alone gives one completion per
        // keystroke.
        if(lib_action == LIB_RELEASE)
            chat_complete_input(chat, context.candidates);
        break;
    case ACTION_PASTE:
        if(ctrl == 2)
            chat_paste(chat, context.clipboard);
        break;
    case ACTION_ENTER:
        // The type is taken from chat.mode, so this must come before the mode is closed. An empty
        // text or a missing connection sends nothing, yet the input closes all the same.
        if(chat.input[0] && context.connected) {
            result.send_type = chat.mode == CHAT_MODE_TEAM ? CHAT_TEAM : CHAT_ALL;
            result.message.assign(chat.input, input_length(chat));
        }
        chat.mode = CHAT_MODE_CLOSED;
        break;
    case ACTION_QUIT_GAME:
        chat.mode = CHAT_MODE_CLOSED;
        chat.input[0] = 0;
        break;
    case ACTION_BACKSPACE: {
        const size_t len = input_length(chat);
        if(len > 0)
            chat.input[len - 1] = 0;
        break;
    }
    default: break;
    }
    return result;
}

std::vector<uint8_t> chat_message_payload(uint8_t player_id, uint8_t chat_type, std::string_view text) {
    PacketChatMessage packet;
    packet.player_id = player_id;
    packet.chat_type = chat_type;
    packet.message = std::string(text);
    return protocol_payload(packet);
}

// Names are copied with a length bounded by their arrays, so the list does not depend on the
// player and team records afterwards.
std::vector<std::string> chat_candidates(const Players& players, const GameState& game) {
    std::vector<std::string> out;
    for(const Player& p : players.slot)
        if(p.connected)
            out.emplace_back(p.name, strnlen(p.name, sizeof(p.name)));
    for(const TeamInfo& team : game.teams)
        out.emplace_back(team.name, strnlen(team.name, sizeof(team.name)));
    for(const char* command : CHAT_COMMANDS)
        out.emplace_back(command);
    return out;
}

void chat_add(App& app, const char* text, uint32_t color) {
    const char* t = text ? text : "";
    chat_list_add(app.chat.lines, t, color, window_time());
    log_info("%s", t);
}

void killfeed_add(App& app, const char* text, uint32_t color) {
    chat_list_add(app.chat.killfeed, text ? text : "", color, window_time());
}
