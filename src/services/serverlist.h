// SPDX-License-Identifier: GPL-3.0-or-later
// Server list: the `ServerEntry` records the browser shows, read from the list
// service's JSON and from local-network answers, their sort orders, and the
// one `ServerList` record shared by the main thread and the ping thread under
// its lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Entries taken from one list document; elements past it are dropped (logged).
constexpr size_t SERVERLIST_MAX_ENTRIES = 4096;

// One listed game server. Texts are NUL-terminated and cut at their bound.
struct ServerEntry {
    int players_current = 0;
    int players_max = 0;
    std::array<char, 32> name{};       // 31 characters
    std::array<char, 21> map{};        // 20 characters
    std::array<char, 8> game_mode{};   // 7 characters
    int ping = -1;                     // round trip in milliseconds, -1 = not answered
    std::array<char, 32> identifier{}; // "zev://host:port", 31 characters
    std::array<char, 4> country{};     // country code, "LAN" for local servers
};

// The browser's list. `lock` guards every field; the ping thread takes it in
// its result handler, the main thread while filling, sorting and drawing.
struct ServerList {
    std::mutex lock;
    std::vector<ServerEntry> entries; // the rows, in display order
    std::vector<ServerEntry> lan;     // local servers found this run, kept across refreshes
    int total_players = 0;            // sum of players_current over `entries`, saturated
};

enum class ServerSort { Default, Players, Name, Map, Mode, Ping };

// Copies `text` into a fixed field, cut to the field's room, NUL-terminated.
template <size_t N>
void serverlist_copy_text(std::array<char, N>& field, std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for(size_t i = 0; i < n; i++)
        field[i] = text[i];
    for(size_t i = n; i < N; i++)
        field[i] = 0;
}

template <size_t N>
std::string_view serverlist_text(const std::array<char, N>& field) {
    size_t n = 0;
    while(n < N && field[n])
        n++;
    return {field.data(), n};
}

// Reads a list document (a JSON array of server objects; a leading UTF-8 byte
// order mark is skipped). False, with `out` empty, when it is not a JSON array.
// Non-object elements give empty entries; at most SERVERLIST_MAX_ENTRIES.
bool serverlist_parse(std::string_view body, std::vector<ServerEntry>& out);

// Reads one local-network answer (a JSON object) from the sender at `ipv4`
// (first octet in the lowest byte) and `port`; the entry is named
// "zev://<ipv4 as a number>:<port>" with country "LAN" and the given ping.
bool serverlist_lan_entry(std::string_view datagram, uint32_t ipv4, uint16_t port, int ping_ms, ServerEntry& out);

// The IPv4 address (first octet in the lowest byte) and port an identifier
// names, read as the connection reads addresses; none for identifiers without
// "zev://" or with a host that is not a numeric IPv4 address.
struct ServerAddress {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    bool operator==(const ServerAddress&) const = default;
};
std::optional<ServerAddress> serverlist_address(std::string_view identifier);

// Sorts rows in place (callers hold the list lock when sorting a shared list).
void serverlist_sort_entries(std::span<ServerEntry> entries, ServerSort order);

// Sorts the shared list under its lock.
void serverlist_sort(ServerList& list, ServerSort order);

// Installs a fetched list under the lock: the fetched rows (one per address),
// then the local servers found so far merged in; default order; new total.
void serverlist_install(ServerList& list, std::vector<ServerEntry> fetched);

// Empties the rows under the lock, keeping the local servers found so far.
void serverlist_reset(ServerList& list);

// Ping result handlers (ping thread). A local server: its row is added or, when
// a row names the same address, that row takes its fields and keeps its
// identifier. An answered ping: the row whose identifier equals `identifier`
// gets ceil(seconds x 1000) ms. Both re-sort in the default order.
void serverlist_add_local(ServerList& list, const ServerEntry& entry);
void serverlist_set_ping(ServerList& list, std::string_view identifier, float seconds);

// ceil(seconds x 1000) as milliseconds, clamped to 0 .. 999999.
int serverlist_ping_ms(float seconds);
