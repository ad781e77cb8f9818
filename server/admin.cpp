// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server admin commands: one table of commands run from the console
// (plain reply lines) and from chat (system chat lines to the admin alone),
// the /login step with its slow-down, and the address bans, kept in the ban
// file across restarts.
#include "server/admin.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/file.h"
#include "base/log.h"
#include "server/bots.h"
#include "server/match.h"
#include "server/server.h"

static_assert(SERVER_MAX_PLAYERS <= 255, "player ids are one byte");

namespace {

using Replies = std::vector<std::string>;

// Who runs a command: the console (no player) or a player in chat.
struct Caller {
    ServerPlayer* player = nullptr;
    double now = 0;
    const char* slash = ""; // commands are shown as "kick" on the console, "/kick" in chat
};

std::string_view trim_front(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim(std::string_view text) {
    text = trim_front(text);
    return text.substr(0, text.find_last_not_of(" \t") + 1);
}

// Text from a command for other players and the log: control bytes dropped,
// bytes past ASCII written as \xNN, at most `max` characters (an escape is never cut).
std::string clean(std::string_view text, size_t max) {
    std::string out;
    for(char c : text) {
        auto b = static_cast<unsigned char>(c);
        char piece[5] = {c, 0};
        if(b < 0x20 || b == 0x7F)
            continue;
        if(b >= 0x80)
            std::snprintf(piece, sizeof piece, "\\x%02X", b);
        if(out.size() + std::char_traits<char>::length(piece) > max)
            break;
        out += piece;
    }
    return out;
}

std::string address_text(const ServerPlayer& p) {
    char text[64] = "?";
    if(p.peer)
        enet_address_get_host_ip(&p.peer->address, text, sizeof text);
    return text;
}

std::string who(const ServerPlayer& p) {
    return "#" + std::to_string(p.id) + " (" + p.name + ")";
}

// The connected player an ID argument names (with `bots`, a bot too), or
// null with `why` set.
ServerPlayer* target(Server& server, std::string_view id_text, std::string& why, const Caller& c, const char* use,
                     bool bots = false) {
    long id = -1;
    bool digits = !id_text.empty() && id_text.size() <= 3 &&
                  std::all_of(id_text.begin(), id_text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if(digits)
        id = std::stol(std::string(id_text));
    if(id < 0 || id >= SERVER_MAX_PLAYERS) {
        why = std::string("usage: ") + c.slash + use;
        return nullptr;
    }
    ServerPlayer& p = server.players[id];
    if(p.state == SlotState::Free || (!p.peer && !(bots && server_bots_is_bot(server, static_cast<int>(id))))) {
        why = "no player #" + std::to_string(id);
        return nullptr;
    }
    return &p;
}

// Splits "ID REASON": the ID, and the reason cleaned for the kicked player.
std::pair<std::string_view, std::string> id_and_reason(std::string_view args) {
    args = trim_front(args);
    size_t blank = args.find_first_of(" \t");
    std::string_view id = args.substr(0, blank);
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : trim_front(args.substr(blank));
    return {id, clean(rest, SERVER_CHAT_MAX)};
}

Replies cmd_kick(Server& server, Caller& c, std::string_view args) {
    auto [id, reason] = id_and_reason(args);
    std::string why;
    ServerPlayer* p = target(server, id, why, c, "kick ID [REASON]", true);
    if(!p)
        return {why};
    if(!p->peer) {
        log_info("kicking bot #%i: %s", p->id, reason.empty() ? "(no reason)" : reason.c_str());
        int slot = p->id;
        server_bots_remove_slot(server, slot);
        return {"kicked #" + std::to_string(slot) + (reason.empty() ? "" : ": " + reason)};
    }
    server_kick(server, *p, reason);
    return {"kicked #" + std::to_string(p->id) + (reason.empty() ? "" : ": " + reason)};
}

// The address is refused from now on (across restarts when the server keeps
// a ban file); the player leaves with code 1 ("Banned"), its reason
// announced first as a kick does.
Replies cmd_ban(Server& server, Caller& c, std::string_view args) {
    auto [id, reason] = id_and_reason(args);
    std::string why;
    ServerPlayer* p = target(server, id, why, c, "ban ID [REASON]");
    if(!p)
        return {why};
    uint32_t host = p->peer->address.host;
    std::vector<uint32_t>& banned = server.admin.banned;
    if(std::find(banned.begin(), banned.end(), host) == banned.end()) {
        banned.push_back(host);
        server_admin_save_bans(server);
    }
    std::string address = address_text(*p);
    log_info("banning player %s at %s: %s", who(*p).c_str(), address.c_str(),
             reason.empty() ? "(no reason)" : reason.c_str());
    if(!p->kicked) {
        p->kicked = true;
        if(!reason.empty() && p->ext_kick_reason)
            server_send(server, *p, protocol_packet(PacketChatMessage{PLAYER_ID_SERVER, CHAT_SYSTEM, reason}));
        enet_peer_disconnect_later(p->peer, static_cast<uint32_t>(DisconnectCode::Banned));
    }
    return {"banned #" + std::to_string(p->id) + " at " + address + (reason.empty() ? "" : ": " + reason)};
}

// The rotation's names as one line, cut to fit a chat line.
std::string rotation_list(const Server& server) {
    std::string list;
    for(const std::string& name : server_rotation_names(server))
        list += (list.empty() ? "" : ", ") + clean(name, 32);
    return list.size() > 120 ? list.substr(0, 117) + "..." : list;
}

// Only names of the rotation are taken, so no path from chat reaches a file.
Replies cmd_map(Server& server, Caller&, std::string_view args) {
    std::string_view name = trim(args);
    int index = -1;
    if(!name.empty()) {
        index = server_rotation_find(server, std::string(name));
        if(index < 0)
            return {"no map '" + clean(name, 32) + "' in the rotation (maps: " + rotation_list(server) + ")"};
    }
    if(!server_match_change_map(server, index))
        return {"cannot change the map: play goes on on '" + server.map.name + "'"};
    return {"map changed to '" + server.map.name + "'"};
}

Replies cmd_say(Server& server, Caller& c, std::string_view args) {
    std::string text = clean(trim_front(args), SERVER_CHAT_MAX);
    if(text.empty())
        return {std::string("usage: ") + c.slash + "say TEXT"};
    server_broadcast(server, protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, text}));
    if(c.player)
        return {}; // the admin sees the line with everyone else
    return {"said: " + text};
}

Replies cmd_bots(Server& server, Caller& c, std::string_view args) {
    std::string_view what = trim(args);
    if(what == "remove")
        return {server_bots_remove(server) ? "removed a bot" : "no bot to remove"};
    if(what == "add 0" || what == "add 1") {
        auto team = static_cast<int8_t>(what.back() - '0');
        return {server_bots_add(server, team) ? "added a bot to team " + std::string(1, what.back())
                                              : "no free slot for a bot"};
    }
    return {std::string("usage: ") + c.slash + "bots add TEAM (0 or 1) | " + c.slash + "bots remove"};
}

Replies cmd_help(Server& server, Caller& c, std::string_view) {
    if(!c.player)
        return {"commands:",
                "  status            players: id, team, weapon, health, position, kills, ping, name",
                "  say TEXT          sends TEXT to every player",
                "  kick ID [REASON]  disconnects a player or removes a bot",
                "  ban ID [REASON]   disconnects a player and refuses its address from now on",
                "  map [NAME]        the next map of the rotation, or the one named NAME",
                "  bots add TEAM     adds a bot to team 0 or 1",
                "  bots remove       removes a bot",
                "  help              this list"};
    if(c.player->login.admin)
        return {"admin commands: /kick ID [REASON], /ban ID [REASON], /map [NAME], /say TEXT, /bots add TEAM, "
                "/bots remove, /help"};
    if(server.options.admin_password.empty())
        return {"commands: /help (admin login is disabled on this server)"};
    return {"commands: /login PASSWORD (for admins), /help"};
}

double wait_after(int wrong) {
    if(wrong < ADMIN_FREE_TRIES)
        return 0;
    return std::min(ADMIN_WAIT_MAX, std::ldexp(ADMIN_FIRST_WAIT, std::min(wrong - ADMIN_FREE_TRIES, 16)));
}

// The record of wrong tries of an address; the oldest records without a
// running wait make room when the table is full.
AdminTries& address_tries(AdminState& admin, uint32_t host, double now) {
    if(admin.tries.size() >= ADMIN_ADDRESSES_MAX && !admin.tries.count(host)) {
        std::erase_if(admin.tries, [now](const auto& entry) { return entry.second.wait_until <= now; });
        if(admin.tries.size() >= ADMIN_ADDRESSES_MAX)
            admin.tries.erase(admin.tries.begin());
    }
    return admin.tries[host];
}

std::string seconds_text(double seconds) {
    return std::to_string(static_cast<long>(std::ceil(seconds))) + " s";
}

// The password is compared only when neither the player nor its address
// waits; it is never logged, not even a wrong one.
Replies cmd_login(Server& server, Caller& c, std::string_view args) {
    ServerPlayer& p = *c.player;
    const std::string& expected = server.options.admin_password;
    if(expected.empty())
        return {"admin login is disabled on this server"};
    if(p.login.admin)
        return {"you are already logged in as admin"};
    uint32_t host = p.peer ? p.peer->address.host : 0;
    AdminTries& mine = p.login.tries;
    AdminTries& address = address_tries(server.admin, host, c.now);
    double wait = std::max(mine.wait_until, address.wait_until) - c.now;
    if(wait > 0)
        return {"too many wrong passwords: try again in " + seconds_text(wait)};
    std::string_view given = trim(args);
    if(given.empty())
        return {"usage: /login PASSWORD"};
    if(server_admin_password_equal(given, expected)) {
        p.login = AdminLogin{true, {}};
        server.admin.tries.erase(host);
        log_info("player %s logged in as admin", who(p).c_str());
        return {"logged in as admin (/help lists the commands)"};
    }
    for(AdminTries* t : {&mine, &address}) {
        t->wrong++;
        t->wait_until = c.now + wait_after(t->wrong);
    }
    log_info("player %s from %s: wrong admin password", who(p).c_str(), address_text(p).c_str());
    double next = std::max(mine.wait_until, address.wait_until) - c.now;
    if(next > 0)
        return {"wrong password: wait " + seconds_text(next) + " before the next try"};
    return {"wrong password"};
}

struct Command {
    std::string_view name;
    bool admin; // chat players need the login
    Replies (*run)(Server&, Caller&, std::string_view);
};

constexpr std::array<Command, 7> COMMANDS{{
    {"login", false, cmd_login},
    {"help", false, cmd_help},
    {"kick", true, cmd_kick},
    {"ban", true, cmd_ban},
    {"map", true, cmd_map},
    {"say", true, cmd_say},
    {"bots", true, cmd_bots},
}};

Replies run_command(Server& server, Caller& c, std::string_view line) {
    line = trim_front(line);
    if(!line.empty() && line[0] == '/')
        line.remove_prefix(1);
    size_t blank = line.find_first_of(" \t");
    std::string word(line.substr(0, blank));
    std::string_view args = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    for(char& ch : word)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const Command* command = nullptr;
    for(const Command& k : COMMANDS)
        if(k.name == word)
            command = &k;
    if(!command)
        return {"unknown command '" + std::string(c.slash) + clean(word, 64) + "' (try " + c.slash + "help)"};
    if(!c.player && command->name == "login")
        return {"the console needs no login"};
    if(c.player && command->admin) {
        if(!c.player->login.admin)
            return {"/" + word + " needs admin rights: " +
                    (server.options.admin_password.empty() ? "admin login is disabled on this server"
                                                           : "/login PASSWORD first")};
        log_info("admin %s: /%s", who(*c.player).c_str(), clean(line, SERVER_CHAT_MAX).c_str());
    }
    return command->run(server, c, args);
}

} // namespace

namespace {

// A host (ENet's byte order: the first octet first in memory) as dotted text.
std::string dotted(uint32_t host) {
    uint8_t b[4];
    std::memcpy(b, &host, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// Reads "a.b.c.d" (each 0..255, nothing else) into ENet's byte order.
std::optional<uint32_t> host_of(std::string_view text) {
    uint8_t b[4];
    for(int i = 0; i < 4; i++) {
        size_t n = 0;
        unsigned v = 0;
        while(n < text.size() && n < 4 && std::isdigit(static_cast<unsigned char>(text[n])))
            v = v * 10 + static_cast<unsigned>(text[n++] - '0');
        if(n == 0 || n > 3 || v > 255)
            return std::nullopt;
        b[i] = static_cast<uint8_t>(v);
        text.remove_prefix(n);
        if(i < 3) {
            if(text.empty() || text[0] != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if(!text.empty())
        return std::nullopt;
    uint32_t host;
    std::memcpy(&host, b, 4);
    return host;
}

} // namespace

bool server_admin_load_bans(Server& server, const std::string& path) {
    server.admin.ban_file = path;
    if(!file_exists(path.c_str()))
        return true;
    FileError error{};
    const auto bytes = file_read_all(path.c_str(), ADMIN_BAN_FILE_MAX, &error);
    if(!bytes) {
        log_error("cannot read the ban file %s: %s", path.c_str(), file_error_text(error));
        return false;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    int line_number = 0;
    size_t read = 0;
    while(!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line_number++;
        if(!line.empty() && line.back() == '\r')
            line = trim(line.substr(0, line.size() - 1));
        if(line.empty() || line[0] == '#')
            continue;
        const auto host = host_of(line);
        if(!host) {
            log_warn("%s:%i: not an IPv4 address, skipped", path.c_str(), line_number);
            continue;
        }
        std::vector<uint32_t>& banned = server.admin.banned;
        if(std::find(banned.begin(), banned.end(), *host) == banned.end())
            banned.push_back(*host);
        read++;
    }
    log_info("%zu banned address%s from %s", read, read == 1 ? "" : "es", path.c_str());
    return true;
}

bool server_admin_save_bans(const Server& server) {
    const std::string& path = server.admin.ban_file;
    if(path.empty())
        return true;
    std::string text = "# Addresses korvid-server refuses, one a line (written by the ban command).\n";
    for(uint32_t host : server.admin.banned)
        text += dotted(host) + "\n";
    if(!file_write_atomic(path.c_str(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
        log_error("cannot write the ban file %s: the ban holds until the server stops", path.c_str());
        return false;
    }
    return true;
}

bool server_admin_banned(const Server& server, uint32_t host) {
    const std::vector<uint32_t>& banned = server.admin.banned;
    return std::find(banned.begin(), banned.end(), host) != banned.end();
}

bool server_admin_is_command(std::string_view chat) {
    chat = trim_front(chat);
    return !chat.empty() && chat[0] == '/';
}

std::vector<std::string> server_admin_chat(Server& server, ServerPlayer& player, std::string_view line, double now) {
    Caller c{&player, now, "/"};
    Replies replies = run_command(server, c, line);
    for(const std::string& reply : replies)
        server_send(server, player, protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, reply}));
    return replies;
}

std::vector<std::string> server_admin_console(Server& server, std::string_view line) {
    Caller c{nullptr, server_clock(), ""};
    return run_command(server, c, line);
}

// Every byte of the longer text is read whatever the others hold, so the
// time depends on the lengths only.
bool server_admin_password_equal(std::string_view given, std::string_view expected) {
    size_t n = std::max(given.size(), expected.size());
    unsigned diff = given.size() != expected.size() ? 1U : 0U;
    for(size_t i = 0; i < n; i++) {
        auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        diff |= static_cast<unsigned>(a ^ b);
    }
    return diff == 0;
}
