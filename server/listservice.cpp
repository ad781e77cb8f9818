// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server list service: the HTTP thread (libmicrohttpd) serving the
// server browser's documents and taking announces, and the list it keeps.
#include "server/listservice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include <microhttpd.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/log.h"
#include "server/server.h"

namespace {

using Json = nlohmann::json;

constexpr unsigned LISTSERVICE_CONNECTIONS = 64; // open HTTP connections at once
// One address can hold at most 16 of the 64 connections, a quarter, so a single busy client leaves
// room for others.
constexpr unsigned LISTSERVICE_CONNECTIONS_PER_IP = 16;
constexpr unsigned LISTSERVICE_TIMEOUT = 10; // seconds an idle or trickling connection lives
constexpr uint32_t NEWS_COLOUR = 0x00FFFFFF; // white caption (0x00BBGGRR)

// Seconds on the monotonic clock, so a change of the wall clock can't expire entries early or keep
// them late. The values are only good for comparing with one another.
double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The body of one POST while it arrives; owned through the connection's slot.
struct Upload {
    // Stays within LISTSERVICE_MAX_BODY, because post_step checks the sum before each append.
    std::string body;
};

// Text fields of an announce: 1..max bytes, no control characters.
bool text_ok(const Json& j, const char* key, size_t max, std::string& out) {
    auto it = j.find(key);
    if(it == j.end() || !it->is_string())
        return false;
    const std::string& s = it->get_ref<const std::string&>();
    if(s.empty() || s.size() > max)
        return false;
    // Read as unsigned so that bytes from 0x80 up, the parts of multi-byte UTF-8 characters, don't
    // turn negative where char is signed and fail the < 0x20 test.
    for(unsigned char c : s)
        if(c < 0x20 || c == 0x7f)
            return false;
    out = s;
    return true;
}

// Takes whole numbers only; 5.0 is refused. `max` must not be negative, since it is cast to
// unsigned below. `out` may be written even when the result is false, so callers use it only after
// true.
bool int_ok(const Json& j, const char* key, long min, long max, long& out) {
    auto it = j.find(key);
    if(it == j.end() || !it->is_number_integer())
        return false;
    // The parser keeps non-negative integers as uint64_t, so a huge one is compared unsigned here,
    // before a narrowing get could wrap it into range. The lower bound for unsigned values is left
    // to the last line: port 0 passes here and fails there against min 1.
    if(it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t(max)
                                : (it->get<int64_t>() < min || it->get<int64_t>() > max))
        return false;
    out = it->get<long>();
    return out >= min && out <= max;
}

// The longest start of `text` of at most `max` bytes that ends on a UTF-8
// character boundary (a cut inside a character would be refused as bad text).
std::string utf8_cut(const std::string& text, size_t max) {
    if(text.size() <= max)
        return text;
    // text[n] is the first byte dropped; while it is a continuation byte (10xxxxxx) the cut lies
    // inside a character and moves back. With max 20 and a two-byte character at bytes 19 and 20,
    // n goes from 20 to 19 and the whole character is left out.
    size_t n = max;
    while(n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    return text.substr(0, n);
}

// The public form of an entry; `expires` stays internal, as it is a steady-clock value that means
// nothing to another machine.
Json entry_json(const ListEntry& e) {
    return Json{{"name", e.name},
                {"map", e.map},
                {"game_mode", e.game_mode},
                {"identifier", e.identifier},
                {"country", e.country},
                {"players_current", e.players_current},
                {"players_max", e.players_max}};
}

MHD_Result send_text(MHD_Connection* connection, unsigned status, std::string_view body, const char* type) {
    // MUST_COPY makes the library take its own copy, so callers may pass a local string that dies
    // on return.
    MHD_Response* r =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if(!r)
        return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_Result result = MHD_queue_response(connection, status, r);
    // Drops only this function's reference; a queued response is kept alive by the connection
    // until it is sent.
    MHD_destroy_response(r);
    return result;
}

// Dotted IPv4 address of the peer, or an empty string if it is unknown or not IPv4. Callers have
// to handle the empty case.
std::string sender_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if(!info || !info->client_addr || info->client_addr->sa_family != AF_INET)
        return {};
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* a = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    if(!inet_ntop(AF_INET, &a->sin_addr, text.data(), text.size()))
        return {};
    return text.data();
}

// Answers a complete announce: 400 if it can't be read, 503 if the list has no room, 200 once
// stored. The listed address is taken from the connection and not from the body, so a sender can't
// announce another host.
MHD_Result take_announce(ListServiceState& state, MHD_Connection* connection, const std::string& body) {
    std::string why;
    std::string from = sender_of(connection);
    std::optional<ListEntry> entry = from.empty() ? std::nullopt : listservice_read_announce(body, from, why);
    if(!entry) {
        listservice_log_refusal(state, from.empty() ? "?" : from, from.empty() ? "not an IPv4 sender" : why,
                                steady_now());
        return send_text(connection, MHD_HTTP_BAD_REQUEST, "bad announce\n", "text/plain");
    }
    bool ok;
    {
        // Held for the list update alone. It must be released before the refusal below, because
        // listservice_log_refusal takes the same lock.
        std::lock_guard guard(state.lock);
        ok = listservice_accept(state, std::move(*entry), steady_now(), why);
    }
    if(!ok) {
        listservice_log_refusal(state, from, why, steady_now());
        return send_text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "list full\n", "text/plain");
    }
    return send_text(connection, MHD_HTTP_OK, "ok\n", "text/plain");
}

// Collects the POST body (refusing it past LISTSERVICE_MAX_BODY), then answers.
MHD_Result post_step(ListServiceState& state, MHD_Connection* connection, const char* upload, size_t* upload_size,
                     void** slot) {
    // The library calls the handler several times per request: first with the headers and an empty
    // slot, then for each piece of the body, and at last with *upload_size 0. The slot tells the
    // first call from the later ones.
    if(!*slot) {
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // The length test comes first: nine digits at most keeps the number within what strtoul
        // can hold. A request without Content-Length passes here and is held to the limit by the
        // running total below.
        if(length && (std::strlen(length) > 9 || std::strtoul(length, nullptr, 10) > LISTSERVICE_MAX_BODY)) {
            listservice_log_refusal(state, sender_of(connection),
                                    "a declared body past " + std::to_string(LISTSERVICE_MAX_BODY) + " bytes",
                                    steady_now());
            return send_text(connection, MHD_HTTP_CONTENT_TOO_LARGE, "too large\n", "text/plain");
        }
        *slot = std::make_unique<Upload>().release(); // owned by the slot; freed in request_done
        return MHD_YES;
    }
    auto* u = static_cast<Upload*>(*slot);
    if(*upload_size) {
        if(u->body.size() + *upload_size > LISTSERVICE_MAX_BODY) {
            listservice_log_refusal(
                state, sender_of(connection),
                "a body past " + std::to_string(LISTSERVICE_MAX_BODY) + " bytes (connection closed)", steady_now());
            // MHD_NO drops the connection without a reply, which is why the log text says so.
            return MHD_NO;
        }
        // The piece is copied because the library's buffer is valid only during this call. Setting
        // *upload_size to 0 then reports all of it as consumed; otherwise the same bytes would be
        // offered again.
        u->body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    return take_announce(state, connection, u->body);
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload, size_t* upload_size, void** slot) {
    // `cls` is the state pointer that listservice_start gave the daemon; it must outlive the
    // daemon.
    auto& state = *static_cast<ListServiceState*>(cls);
    std::string_view path = url ? url : "";
    std::string_view verb = method ? method : "";
    if(path == LISTSERVICE_ANNOUNCE_PATH) {
        if(verb != MHD_HTTP_METHOD_POST)
            return send_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "POST only\n", "text/plain");
        return post_step(state, connection, upload, upload_size, slot);
    }
    if(verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
        return send_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only\n", "text/plain");
    if(path == "/serverlist.json") {
        std::string body;
        {
            // The document is built under the lock and sent after it, so the reply doesn't hold up
            // other users of the list.
            std::lock_guard guard(state.lock);
            body = listservice_list_json(state, steady_now());
        }
        return send_text(connection, MHD_HTTP_OK, body, "application/json");
    }
    if(path == "/kd/version/")
        return send_text(connection, MHD_HTTP_OK, LISTSERVICE_VERSION, "text/plain");
    if(path == "/kd/news/")
        return send_text(connection, MHD_HTTP_OK, state.news, "application/json"); // fixed after start
    return send_text(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

// Called by the library when a request ends, whether completed or broken off, so a half-received
// body is freed too. For requests that never filled the slot it is null and nothing is freed.
void request_done(void*, MHD_Connection*, void** slot, MHD_RequestTerminationCode) {
    std::unique_ptr<Upload> owned(static_cast<Upload*>(*slot));
    *slot = nullptr;
}

} // namespace

void MhdDaemonDeleter::operator()(MHD_Daemon* daemon) const {
    // Waits for the HTTP thread to finish, so no handler runs once this returns.
    MHD_stop_daemon(daemon);
}

// Turns an announce body into an entry, or returns nullopt with the reason in `why`. `from` is the
// sender's address and becomes part of the identifier. The expiry is left for listservice_accept
// to set.
std::optional<ListEntry> listservice_read_announce(std::string_view body, const std::string& from, std::string& why) {
    // With exceptions off, bad JSON gives a discarded value instead of a throw, which must not
    // escape into the C library's callback.
    Json j = Json::parse(body, nullptr, false);
    if(j.is_discarded() || !j.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    ListEntry e;
    long port = 0, current = 0, max = 0;
    if(!text_ok(j, "name", 31, e.name) || !text_ok(j, "map", 20, e.map) || !text_ok(j, "game_mode", 7, e.game_mode)) {
        why = "name, map or game_mode missing, too long or not text";
        return std::nullopt;
    }
    // players_max has to be read before players_current, as it is the latter's upper bound: with
    // players_max 16, a players_current of 17 is refused. The || guarantees that order.
    if(!int_ok(j, "port", 1, 65535, port) || !int_ok(j, "players_max", 1, LISTSERVICE_MAX_PLAYERS, max) ||
       !int_ok(j, "players_current", 0, max, current)) {
        why = "port, players_max or players_current missing or out of range";
        return std::nullopt;
    }
    e.players_current = int(current);
    e.players_max = int(max);
    // Address and port together are the key for replacing an entry, so two servers on one host
    // with different ports are listed separately.
    e.identifier = "zev://" + from + ":" + std::to_string(port);
    return e;
}

// Logs at most one refusal a second and counts the rest, so a flood of bad announces can't fill
// the log. Takes state.lock itself; the caller must not hold it.
void listservice_log_refusal(ListServiceState& state, const std::string& from, const std::string& why, double now) {
    size_t untold;
    {
        std::lock_guard guard(state.lock);
        // A negative refusal_logged lets the next refusal through at once. Refusals at 10.0, 10.2,
        // 10.9 and 11.3 give two lines: the first alone, and the last with "2 more refused before
        // it".
        if(state.refusal_logged >= 0 && now - state.refusal_logged < 1) {
            state.refusals_unlogged++;
            return;
        }
        state.refusal_logged = now;
        untold = std::exchange(state.refusals_unlogged, 0);
    }
    if(untold)
        log_warn("list service: refused an announce from %s: %s (and %zu more refused before it)", from.c_str(),
                 why.c_str(), untold);
    else
        log_warn("list service: refused an announce from %s: %s", from.c_str(), why.c_str());
}

// Adds or renews an entry; the caller must hold state.lock. Returns false and fills `why` only
// when the list is full.
bool listservice_accept(ListServiceState& state, ListEntry entry, double now, std::string& why) {
    // Expired entries go first, so their places count as free in the size check below.
    std::erase_if(state.announced, [&](const ListEntry& e) { return e.expires <= now; });
    entry.expires = now + state.expiry;
    for(ListEntry& e : state.announced)
        if(e.identifier == entry.identifier) {
            // Renewal overwrites in place, before the size check, so servers already listed can
            // keep announcing while the list is full.
            e = std::move(entry);
            return true;
        }
    if(state.announced.size() >= LISTSERVICE_MAX_ENTRIES) {
        why = "the list holds " + std::to_string(LISTSERVICE_MAX_ENTRIES) + " servers already";
        return false;
    }
    state.announced.push_back(std::move(entry));
    return true;
}

// The caller must hold state.lock. Expired entries are skipped here and not erased, as the state
// is const; the next listservice_accept removes them.
std::string listservice_list_json(const ListServiceState& state, double now) {
    Json list = Json::array();
    if(state.self)
        list.push_back(entry_json(*state.self));
    // An announce carrying this server's own identifier is left out, since its entry already
    // stands first.
    for(const ListEntry& e : state.announced)
        if(e.expires > now && (!state.self || e.identifier != state.self->identifier))
            list.push_back(entry_json(e));
    // Invalid UTF-8 is replaced on output; the default handler would throw.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string listservice_base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for(size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        // Packs three bytes into 24 bits, with zeros for missing ones. The cast to uint8_t keeps
        // bytes from 0x80 up from sign-extending over the others.
        for(size_t k = 0; k < 3; k++)
            v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        // n bytes give n + 1 digits, then '=' up to four. "Ma" packs to 0x4D6100, whose six-bit
        // groups start 19, 22, 4, giving "TWE=".
        for(size_t k = 0; k < 4; k++)
            out.push_back(k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// A JSON array with one tile. Without a picture the "image" key is missing altogether, not empty.
std::string listservice_news_json(std::string_view png, const std::string& join_url) {
    Json tile = {{"caption", "Play on this server"}, {"url", join_url}, {"tilesize", 1.0}, {"color", NEWS_COLOUR}};
    if(!png.empty())
        tile["image"] = listservice_base64(png);
    return Json::array({tile}).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// This server's own entry, cut to the same 31 and 20 bytes that announces are held to. Modes other
// than GAME_MODE_TC are listed as "ctf".
ListEntry listservice_entry_of(const Server& server, const std::string& host) {
    ListEntry e;
    e.name = utf8_cut(server.options.name, 31);
    e.map = utf8_cut(server.map.name, 20);
    e.game_mode = server.options.mode == GAME_MODE_TC ? "tc" : "ctf";
    e.identifier = "zev://" + host + ":" + std::to_string(server.bound_port);
    e.players_current = server_player_count(server);
    e.players_max = server.options.max_players;
    return e;
}

// Starts from the server's LAN answer and overwrites name, map and port, cutting the texts to the
// limits listservice_read_announce enforces, since it refuses longer ones outright.
std::string listservice_announce_body(const Server& server) {
    Json j = Json::parse(server_lan_answer(server), nullptr, false);
    // Setting a key on a value that isn't an object would throw, so a failed parse is replaced by
    // an empty object.
    if(!j.is_object())
        j = Json::object();
    j["name"] = utf8_cut(server.options.name, 31);
    j["map"] = utf8_cut(server.map.name, 20);
    j["port"] = server.bound_port;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Stops a running service first, so a restart begins with a fresh state, and a failed start leaves
// the service stopped with no state.
bool listservice_start(ListService& service, const ListServiceOptions& options) {
    listservice_stop(service);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if(inet_pton(AF_INET, options.bind_address.c_str(), &address.sin_addr) != 1) {
        log_error("list service: '%s' is not an IPv4 address", options.bind_address.c_str());
        return false;
    }
    // State and news must be complete before the daemon starts: its thread gets the raw pointer
    // and reads the news without a lock.
    service.state = std::make_unique<ListServiceState>();
    service.state->expiry = options.expiry;
    std::string png;
    if(!options.news_picture.empty()) {
        if(auto bytes = file_read_all(options.news_picture.c_str()))
            png.assign(bytes->begin(), bytes->end());
        else
            log_warn("list service: cannot read %s; the news tile has no picture", options.news_picture.c_str());
    }
    service.state->news = listservice_news_json(png, options.join_url);
    MHD_Daemon* d = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, options.port, nullptr,
                                     nullptr, on_request, service.state.get(), MHD_OPTION_SOCK_ADDR,
                                     reinterpret_cast<const sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT,
                                     LISTSERVICE_CONNECTIONS, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                                     LISTSERVICE_CONNECTIONS_PER_IP, MHD_OPTION_CONNECTION_TIMEOUT, LISTSERVICE_TIMEOUT,
                                     MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr, MHD_OPTION_END);
    if(!d) {
        log_error("list service: cannot listen on %s:%u", options.bind_address.c_str(), unsigned(options.port));
        service.state.reset();
        return false;
    }
    service.daemon.reset(d);
    log_info("list service on %s:%u", options.bind_address.c_str(), unsigned(options.port));
    return true;
}

void listservice_stop(ListService& service) {
    // Daemon before state, because its thread uses the state until it has stopped. Harmless when
    // nothing is running.
    service.daemon.reset();
    service.state.reset();
}

// Ignored while the service is stopped, so it has to be called after listservice_start, and again
// after a restart. The lock covers the entry but not the state pointer, so this must not overlap
// with start or stop.
void listservice_set_self(ListService& service, ListEntry self) {
    if(!service.state)
        return;
    std::lock_guard guard(service.state->lock);
    service.state->self = std::move(self);
}
