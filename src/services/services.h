// SPDX-License-Identifier: GPL-3.0-or-later
// Browser services: the one record the client owns for the server list, the
// newest-version check and the news, with their three HTTP fetches (polled once
// per frame, never blocking it) and the ping thread that fills in round trips
// and local-network servers.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "base/version.h"
#include "services/news.h"
#include "services/ping.h"
#include "services/serverlist.h"
#include "services/webrequest.h"

constexpr char SERVICES_GAME_VERSION[] = "v" KORVID_VERSION;
constexpr const char* SERVICES_LIST_PATH = "/serverlist.json";
constexpr const char* SERVICES_VERSION_PATH = "/kd/version/";
constexpr const char* SERVICES_NEWS_PATH = "/kd/news/";
// The list service of a korvid-server started on this machine.
constexpr const char* SERVICES_DEFAULT_HOST = "http://127.0.0.1:32880";

// A run of failed fetches of one endpoint. The first failure is logged; the
// repeats of the same reason (a list service that is down fails every retry)
// are counted and told in one summary line when the run ends (a success,
// another reason, the browser's exit) and every
// SERVICES_FAILURE_SUMMARY_SECONDS while it lasts.
struct FetchFailures {
    std::string reason;   // empty: the last fetch did not fail
    unsigned repeats = 0; // failures since the last line written
    float since = 0;      // clock time of the last line written
};
constexpr float SERVICES_FAILURE_SUMMARY_SECONDS = 300.0f;

// Where the list fetch is, for the browser's status line.
enum class ListFetch { Running, Fetched, Failed };

struct ServicesConfig {
    std::string list_host = SERVICES_DEFAULT_HOST; // server-list service, scheme and host[:port]
    std::string website = SERVICES_DEFAULT_HOST;   // project website: version and news
    WebLimits limits;
    float list_retry_seconds = 5.0f; // a failed list fetch starts all fetches again after this
    PingConfig ping;                 // its on_result is installed by services_start
};

struct Services {
    ServicesConfig config;
    ServerList list; // rows for the browser; read them under list.lock
    Ping ping;
    std::unique_ptr<WebRequest> list_request;
    std::unique_ptr<WebRequest> version_request;
    std::unique_ptr<WebRequest> news_request;
    bool update_available = false;
    std::vector<NewsItem> news;   // set once, when the news arrive
    bool news_fetched = false;    // stays set for the rest of the run
    unsigned news_generation = 0; // counts news arrivals: the picture textures are made again when it moves
    float reopen_time = -1;       // clock time of a pending restart after a failed list fetch, -1 none
    ListFetch list_state = ListFetch::Running;
    std::string list_error; // why the last list fetch failed
    FetchFailures list_failures, version_failures, news_failures;
};

// The endpoint URL: a host setting ("http://host:port", a trailing '/' allowed)
// and one of the fixed paths.
std::string services_url(std::string_view host, const char* path);

// Reads the [client] keys of config.ini that name the endpoints:
// "serverlist_host" and "website_host" (a scheme and host[:port], e.g.
// "http://127.0.0.1:32880") and "lan_address" (the dotted IPv4 address the
// discovery datagrams go to). A value that does not read as one is logged and
// the default kept.
void services_config_read(ServicesConfig& config, std::span<const ConfigEntry> entries);

// Start-up: the ping thread (with the list as its result target). False when
// the ping sockets could not be opened; the fetches work regardless.
bool services_start(Services& s, ServicesConfig config);

// The browser's opening: drops queued pings, empties the rows (local servers
// stay), clears the update flag and starts the list, version and (until they
// arrived once) news fetches.
void services_open(Services& s);

// "Refresh": opens again unless a list fetch is running.
void services_refresh(Services& s);

// Once per frame while the browser shows: advances the fetches (news, version,
// list) and handles the ones that ended.
void services_poll(Services& s);

// The browser's status line while it shows no rows: "Fetching servers...",
// or that the list could not be fetched, why, and when it is asked again.
std::string services_list_status(const Services& s);

// Logs a failed fetch of `url` at clock time `now` by the rule of
// FetchFailures, and the end of a run when a fetch succeeds.
void services_fetch_failed(FetchFailures& f, const std::string& url, const std::string& reason, float now);
void services_fetch_succeeded(FetchFailures& f, const std::string& url, float now);

// Exit: ends the fetches, stops the ping thread and closes its sockets.
void services_stop(Services& s);

// True when the version text is not exactly SERVICES_GAME_VERSION (its first
// seven bytes with the terminator compared), so "v0.1.5\n" counts as newer.
bool services_version_is_newer(std::string_view body);

// Turns a fetched list into rows and pings every row that has an address.
void services_take_list(Services& s, std::string_view body);
