// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server list service and announcer. The list service is an HTTP
// server (libmicrohttpd, on its own thread) for the server browser's three
// documents: "/serverlist.json" (this server and every server announcing to
// it), "/kd/version/" and "/kd/news/"; announcers POST their description to
// "/kd/announce" and are dropped when they stop refreshing. The announcer is
// the other side: it posts this server's description to a list service from
// the service loop, without blocking it (libcurl's multi interface).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"

struct Server;
struct MHD_Daemon;

inline constexpr const char* LISTSERVICE_VERSION = "v" KORVID_VERSION; // the "/kd/version/" body
inline constexpr const char* LISTSERVICE_ANNOUNCE_PATH = "/kd/announce";
inline constexpr size_t LISTSERVICE_MAX_ENTRIES = 256; // announced servers kept at once
inline constexpr size_t LISTSERVICE_MAX_BODY = 4096;   // bytes of one announce body
inline constexpr double LISTSERVICE_EXPIRY = 30;       // seconds an announce stays listed
inline constexpr double ANNOUNCE_INTERVAL = 10;        // seconds between two announces
inline constexpr int LISTSERVICE_MAX_PLAYERS = 256;    // players_max an announce may claim

// One row of the list document, in the fields the browser reads.
struct ListEntry {
    std::string name;       // 1..31 bytes
    std::string map;        // 1..20 bytes
    std::string game_mode;  // 1..7 bytes
    std::string identifier; // "zev://a.b.c.d:port"
    std::string country;    // empty: no flag
    int players_current = 0;
    int players_max = 0;
    double expires = 0; // steady clock (seconds) after which an announced row goes
};

// Everything the HTTP thread reads, under `lock`.
struct ListServiceState {
    std::mutex lock;
    std::optional<ListEntry> self;    // this server, refreshed by the service loop
    std::vector<ListEntry> announced; // other servers, by identifier
    double expiry = LISTSERVICE_EXPIRY;
    std::string news;             // the news document, made at start
    double refusal_logged = -1;   // steady clock of the last refusal log line
    size_t refusals_unlogged = 0; // refusals since then, told in the next line
};

struct ListServiceOptions {
    std::string bind_address = "127.0.0.1";
    uint16_t port = 0;
    double expiry = LISTSERVICE_EXPIRY;
    std::string news_picture; // PNG file sent in the news tile; missing: no picture
    std::string join_url;     // the news tile's link ("zev://host:port" of this server)
};

struct MhdDaemonDeleter {
    void operator()(MHD_Daemon* daemon) const;
};

struct ListService {
    std::unique_ptr<ListServiceState> state;
    std::unique_ptr<MHD_Daemon, MhdDaemonDeleter> daemon; // stopped (thread joined) before `state` goes
};

// Starts the HTTP server on bind_address:port. False (logged) when the
// address is not IPv4 or the port cannot be bound.
bool listservice_start(ListService& service, const ListServiceOptions& options);
// Stops the HTTP thread; the service can be started again.
void listservice_stop(ListService& service);
// Replaces this server's own row.
void listservice_set_self(ListService& service, ListEntry self);

// ---- Pure steps (also used by the tests) ----

// Reads one announce body from the sender at `from` (dotted IPv4). The row's
// identifier is made from the sender's address and the announced port, so an
// announcer can list only itself. None, with `why` set, for a bad body.
std::optional<ListEntry> listservice_read_announce(std::string_view body, const std::string& from, std::string& why);
// Drops expired rows, then stores `entry` (replacing the row of the same
// identifier). False, with `why` set, when the list is full.
bool listservice_accept(ListServiceState& state, ListEntry entry, double now, std::string& why);
// Logs one refused announce, at most one line a second (a flood of bad
// announces cannot fill the log); the line counts the refusals left untold.
void listservice_log_refusal(ListServiceState& state, const std::string& from, const std::string& why, double now);
// The list document: this server first, then the announced rows not expired.
// The caller holds `state.lock`.
std::string listservice_list_json(const ListServiceState& state, double now);
// The news document: one square tile linking to `join_url`, with the PNG
// bytes base64-encoded (no "image" when `png` is empty).
std::string listservice_news_json(std::string_view png, const std::string& join_url);
// Standard base64 with '=' padding.
std::string listservice_base64(std::string_view bytes);

// This server's row and announce body.
ListEntry listservice_entry_of(const Server& server, const std::string& host);
std::string listservice_announce_body(const Server& server);

// ---- Announcer ----

struct AnnounceTransfer; // a running POST (libcurl easy and multi handles)
struct AnnounceTransferDeleter {
    void operator()(AnnounceTransfer* transfer) const;
};

struct Announcer {
    std::string url; // the list service's announce URL
    double interval = ANNOUNCE_INTERVAL;
    double next = 0;      // server clock of the next announce
    bool last_ok = false; // for logging only changes
    bool reported = false;
    std::unique_ptr<AnnounceTransfer, AnnounceTransferDeleter> transfer;
};

// The announce URL for a --announce value: "http://" or "https://" with a
// host; a value without a path gets LISTSERVICE_ANNOUNCE_PATH. None for
// anything else.
std::optional<std::string> announce_url(std::string_view value);
// Runs from the service loop: finishes a running POST without blocking and
// starts the next one when its time has come.
void announce_poll(Announcer& announcer, const Server& server, double now);
