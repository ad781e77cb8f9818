// SPDX-License-Identifier: GPL-3.0-or-later
// Browser services: the opening, the per-frame fetch handling, the list's pings
// and the version check.
#include "services/services.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/log.h"

namespace {

// A bounded, printable copy of outside text for a log line.
std::string printable(std::string_view text, size_t max) {
    while(!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string out(text.substr(0, max));
    for(char& c : out)
        if(static_cast<unsigned char>(c) < ' ' || c == 127)
            c = '?';
    return out;
}

void take_version(Services& s, const WebRequest& r) {
    // The text up to its first NUL, as a C string reads it, bounded and printable.
    std::string_view body = r.body;
    std::string newest = printable(body.substr(0, body.find('\0')), 64);
    log_info("newest game version: %s", newest.c_str());
    log_info("current game version: %s", SERVICES_GAME_VERSION);
    s.update_available = services_version_is_newer(r.body);
}

void take_news(Services& s, const WebRequest& r) {
    news_parse(r.body, s.news);
    s.news_fetched = true;
    s.news_generation++;
}

// Writes the summary of a run of repeated failures, if it has any.
void summarise(FetchFailures& f, const std::string& url, float now, const char* end) {
    if(f.repeats > 0)
        log_warn("Fetch of %s failed %u more time%s in %.0f s (%s)%s", url.c_str(), f.repeats,
                 f.repeats == 1 ? "" : "s", static_cast<double>(now - f.since), f.reason.c_str(), end);
    f.repeats = 0;
    f.since = now;
}

// Polls one request; returns the finished request (then released by the
// caller) or none while it runs.
std::unique_ptr<WebRequest> poll_one(std::unique_ptr<WebRequest>& slot) {
    if(!slot || web_request_poll(*slot) == WebStatus::Pending)
        return nullptr;
    return std::move(slot);
}

// Starts a fetch and steps its transfer once; a completed or failed one
// keeps its status for the next poll.
std::unique_ptr<WebRequest> web_request_begin(std::string_view url, const WebLimits& limits) {
    std::unique_ptr<WebRequest> request = web_request_start(url, limits);
    if(request)
        web_request_poll(*request);
    return request;
}

} // namespace

std::string services_url(std::string_view host, const char* path) {
    while(!host.empty() && host.back() == '/')
        host.remove_suffix(1);
    return std::string(host) + path;
}

void services_config_read(ServicesConfig& config, std::span<const ConfigEntry> entries) {
    for(const ConfigEntry& e : entries) {
        std::string_view section(e.section, strnlen(e.section, sizeof e.section));
        std::string_view key(e.key, strnlen(e.key, sizeof e.key));
        std::string value(e.value, strnlen(e.value, sizeof e.value));
        if(section != "client")
            continue;
        WebUrl url;
        in_addr address{};
        if(key == "serverlist_host" || key == "website_host") {
            if(!web_parse_url(value, url) || (!url.path.empty() && url.path != "/")) {
                log_warn("config.ini: %s '%s' is not an http:// or https:// host; keeping %s", e.key,
                         printable(value, 64).c_str(),
                         key == "serverlist_host" ? config.list_host.c_str() : config.website.c_str());
                continue;
            }
            (key == "serverlist_host" ? config.list_host : config.website) = value;
        } else if(key == "lan_address") {
            if(inet_pton(AF_INET, value.c_str(), &address) != 1) {
                log_warn("config.ini: lan_address '%s' is not an IPv4 address; keeping %s",
                         printable(value, 64).c_str(), config.ping.lan_address.c_str());
                continue;
            }
            config.ping.lan_address = value;
        }
    }
}

bool services_start(Services& s, ServicesConfig config) {
    s.config = std::move(config);
    PingConfig ping = s.config.ping;
    ServerList* list = &s.list;
    ping.on_result = [list](const ServerEntry* entry, float seconds, const char* identifier) {
        if(entry)
            serverlist_add_local(*list, *entry);
        else if(identifier)
            serverlist_set_ping(*list, identifier, seconds);
    };
    return ping_init(s.ping, std::move(ping));
}

void services_fetch_failed(FetchFailures& f, const std::string& url, const std::string& reason, float now) {
    if(f.reason == reason) {
        f.repeats++;
        if(now - f.since >= SERVICES_FAILURE_SUMMARY_SECONDS)
            summarise(f, url, now, "; still retrying");
        return;
    }
    summarise(f, url, now, "");
    f.reason = reason;
    log_warn("Fetch of %s failed: %s", url.c_str(), reason.c_str());
}

void services_fetch_succeeded(FetchFailures& f, const std::string& url, float now) {
    if(f.reason.empty())
        return;
    summarise(f, url, now, "");
    log_info("Fetch of %s works again", url.c_str());
    f.reason.clear();
}

std::string services_list_status(const Services& s) {
    if(s.list_state != ListFetch::Failed)
        return "Fetching servers...";
    std::string text = "Could not fetch the server list (" + s.list_error + ")";
    if(s.reopen_time >= 0) {
        const float left = std::max(0.0f, s.reopen_time - ping_now(s.ping));
        const int seconds = static_cast<int>(std::ceil(left));
        text += seconds > 0 ? "; retrying in " + std::to_string(seconds) + " s" : "; retrying now";
    }
    return text;
}

void services_open(Services& s) {
    ping_clear_queue(s.ping);
    serverlist_reset(s.list);
    s.update_available = false;
    s.reopen_time = -1;
    // Each transfer is stepped once as it starts, so that the requests go out
    // in this order (list, version, news) and not in the order of the polls.
    s.list_request = web_request_begin(services_url(s.config.list_host, SERVICES_LIST_PATH), s.config.limits);
    if(s.list_request) {
        s.list_state = ListFetch::Running;
    } else {
        // No request could start (the address is unusable, logged): nothing to retry.
        s.list_state = ListFetch::Failed;
        s.list_error = "the list service's address cannot be used";
    }
    s.version_request = web_request_begin(services_url(s.config.website, SERVICES_VERSION_PATH), s.config.limits);
    if(!s.news_fetched)
        s.news_request = web_request_begin(services_url(s.config.website, SERVICES_NEWS_PATH), s.config.limits);
}

void services_refresh(Services& s) {
    if(!s.list_request)
        services_open(s);
}

void services_take_list(Services& s, std::string_view body) {
    std::vector<ServerEntry> rows;
    serverlist_parse(body, rows);
    ping_clear_queue(s.ping);
    serverlist_install(s.list, rows);
    float now = ping_now(s.ping);
    std::unordered_set<uint64_t> asked;
    for(const ServerEntry& e : rows) {
        auto address = serverlist_address(serverlist_text(e.identifier));
        if(!address || !asked.insert((uint64_t{address->ipv4} << 16) | address->port).second)
            continue;
        PingRecord r;
        r.ipv4 = address->ipv4;
        r.port = address->port;
        std::string_view id = serverlist_text(e.identifier);
        std::memcpy(r.text, id.data(), id.size()); // at most 31 bytes into 64
        r.sent_time = now;
        ping_request(s.ping, r);
    }
}

void services_poll(Services& s) {
    const float now = ping_now(s.ping);
    // Each ended fetch: its failure logged by the rule of FetchFailures.
    auto ended = [&](const WebRequest& r, FetchFailures& f) {
        if(r.status == WebStatus::Completed)
            services_fetch_succeeded(f, r.url, now);
        else
            services_fetch_failed(f, r.url, r.error, now);
        return r.status == WebStatus::Completed;
    };
    if(auto r = poll_one(s.news_request); r && ended(*r, s.news_failures))
        take_news(s, *r);
    if(auto r = poll_one(s.version_request); r && ended(*r, s.version_failures))
        take_version(s, *r);
    if(auto r = poll_one(s.list_request)) {
        if(ended(*r, s.list_failures)) {
            s.list_state = ListFetch::Fetched;
            services_take_list(s, r->body);
        } else {
            s.list_state = ListFetch::Failed;
            s.list_error = r->error;
            s.reopen_time = now + s.config.list_retry_seconds;
        }
    }
    // A failed list fetch starts all fetches again, after a pause so that a
    // service that refuses at once is not asked every frame.
    if(s.reopen_time >= 0 && !s.list_request && ping_now(s.ping) >= s.reopen_time)
        services_open(s);
}

void services_stop(Services& s) {
    const float now = ping_now(s.ping);
    summarise(s.list_failures, services_url(s.config.list_host, SERVICES_LIST_PATH), now, "");
    summarise(s.version_failures, services_url(s.config.website, SERVICES_VERSION_PATH), now, "");
    summarise(s.news_failures, services_url(s.config.website, SERVICES_NEWS_PATH), now, "");
    s.list_request.reset();
    s.version_request.reset();
    s.news_request.reset();
    ping_stop(s.ping);
}

bool services_version_is_newer(std::string_view body) {
    // As many bytes of the body as our version and its NUL, read as a
    // NUL-terminated text ("v0.1.5": seven bytes).
    constexpr size_t n = sizeof(SERVICES_GAME_VERSION);
    char got[n] = {}; // a shorter body reads as its bytes and then NULs
    std::memcpy(got, body.data(), body.size() < n ? body.size() : n);
    return std::memcmp(got, SERVICES_GAME_VERSION, n) != 0;
}
