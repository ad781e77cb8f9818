// korvid-server entry: the command line, the console log, the service loop
// with the admin commands on standard input, and a clean stop on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curl/curl.h>
#include <enet/enet.h>
#include <unistd.h>

#include "base/log.h"
#include "server/listservice.h"
#include "server/server.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

// The list service and announcer options (the HTTP side of the server).
struct ListOptions {
    int list_port = -1;   // --list-service PORT; -1: off
    std::string announce; // --announce URL (checked)
    double expiry = LISTSERVICE_EXPIRY;
    double interval = ANNOUNCE_INTERVAL;
};

void usage() {
    log_info("Usage: korvid-server [--port N] [--map FILE.vxl | --seed N] [--mode ctf|tc] [--name TEXT] "
             "[--max-players N] [--bind ADDRESS]");
    log_info("  --port N           UDP port of the game and of the discovery answers (default 32887)");
    log_info("  --map FILE.vxl     play on this 512 x 512 x 64 VXL map");
    log_info("  --seed N           generate the map from this seed (default 0)");
    log_info("  --mode ctf|tc      capture the intel (default) or territory control");
    log_info("  --name TEXT        server name shown by the server browser");
    log_info("  --max-players N    1 to 32 (default 32)");
    log_info("  --bind ADDRESS     listen on one local IPv4 address only (default: all)");
    log_info("  --list-service PORT  serve the server list, version and news over HTTP on this TCP port");
    log_info("  --announce URL     list this server on the list service at URL (e.g. http://127.0.0.1:32880)");
    log_info("Console: commands on standard input (status, say TEXT, kick ID [REASON], help)");
    log_info("Test options (for the client's tests; never on a real game):");
    log_info("  --refuse-revision N      refuse connects of protocol revision N with code 3");
    log_info("  --kick-after SECONDS     kick every player this long after it connected (code 10)");
    log_info("  --kick-reason TEXT       reason announced before the kick");
    log_info("  --send-unknown-packet    send a packet with an unassigned id after the game state");
    log_info("  --map-bomb               send a map stream inflating past the largest possible map");
    log_info("  --list-expiry SECONDS    announced servers stay listed this long (default 30)");
    log_info("  --announce-interval SECONDS  time between two announces (default 10)");
}

bool parse_number(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if(!end || *end || end == text || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool parse_seconds(const char* text, double& out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if(!end || *end || end == text || !(v >= 0 && v <= 86400))
        return false;
    out = v;
    return true;
}

// 0 to run, 1 for a bad command line, 2 after --help.
int parse_args(int argc, char** argv, ServerOptions& o, ListOptions& l) {
    for(int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if(a == "--help" || a == "-h") {
            usage();
            return 2;
        }
        bool flag = a == "--send-unknown-packet" || a == "--map-bomb";
        if(!flag && i + 1 >= argc) {
            log_error("%s needs a value (use --help for instructions)", a.c_str());
            return 1;
        }
        const char* v = flag ? "" : argv[++i];
        long n = 0;
        bool ok = true;
        if(a == "--port")
            ok = parse_number(v, 0, 65535, n), o.port = static_cast<uint16_t>(n);
        else if(a == "--map")
            o.map_path = v;
        else if(a == "--seed")
            ok = parse_number(v, 0, 4294967295L, n), o.seed = static_cast<uint32_t>(n), o.seed_given = true;
        else if(a == "--mode")
            ok = (!std::strcmp(v, "ctf") || !std::strcmp(v, "tc")),
            o.mode = !std::strcmp(v, "tc") ? GAME_MODE_TC : GAME_MODE_CTF;
        else if(a == "--name")
            o.name = v;
        else if(a == "--max-players")
            ok = parse_number(v, 1, SERVER_MAX_PLAYERS, n), o.max_players = static_cast<int>(n);
        else if(a == "--bind")
            o.bind_address = v;
        else if(a == "--refuse-revision")
            ok = parse_number(v, 0, 255, n), o.refuse_revision = static_cast<int>(n);
        else if(a == "--kick-after")
            ok = parse_seconds(v, o.kick_after);
        else if(a == "--kick-reason")
            o.kick_reason = v;
        else if(a == "--list-service")
            ok = parse_number(v, 1, 65535, n), l.list_port = static_cast<int>(n);
        else if(a == "--announce") {
            auto url = announce_url(v);
            ok = url.has_value();
            l.announce = url.value_or("");
        } else if(a == "--list-expiry")
            ok = parse_seconds(v, l.expiry) && l.expiry > 0;
        else if(a == "--announce-interval")
            ok = parse_seconds(v, l.interval) && l.interval > 0;
        else if(a == "--send-unknown-packet")
            o.send_unknown_packet = true;
        else if(a == "--map-bomb")
            o.map_bomb = true;
        else {
            log_error("unknown option '%s' (use --help for instructions)", a.c_str());
            return 1;
        }
        if(!ok) {
            log_error("bad value '%s' for %s (use --help for instructions)", v, a.c_str());
            return 1;
        }
    }
    if(!o.map_path.empty() && o.seed_given) {
        log_error("--map and --seed exclude each other");
        return 1;
    }
    return 0;
}

// The folder of this program (the runtime directory with png/news.png).
std::string program_dir() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if(n <= 0)
        return ".";
    path.resize(size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The address other programs reach this server at, for its list row.
std::string public_host(const ServerOptions& o) {
    return o.bind_address.empty() || o.bind_address == "0.0.0.0" ? "127.0.0.1" : o.bind_address;
}

bool start_list_service(ListService& service, const Server& server, const ListOptions& l) {
    if(l.list_port < 0)
        return true;
    ListServiceOptions lo;
    lo.bind_address = server.options.bind_address.empty() ? "127.0.0.1" : server.options.bind_address;
    lo.port = static_cast<uint16_t>(l.list_port);
    lo.expiry = l.expiry;
    lo.news_picture = program_dir() + "/png/news.png";
    lo.join_url = listservice_entry_of(server, public_host(server.options)).identifier;
    return listservice_start(service, lo);
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    ListOptions list_options;
    int r = parse_args(argc, argv, options, list_options);
    if(r)
        return r == 2 ? 0 : 1;
    if(enet_initialize() != 0) {
        log_fatal("cannot initialise ENet");
        return 1;
    }
    std::atexit(enet_deinitialize);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(curl_global_cleanup);
    Server server;
    if(!server_prepare(server, options) || !server_listen(server))
        return 1;
    ListService list_service;
    if(!start_list_service(list_service, server, list_options))
        return 1;
    Announcer announcer;
    announcer.url = list_options.announce;
    announcer.interval = list_options.interval;
    double next_self = 0;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    ConsoleInput console;
    while(!stop_requested) {
        server_service(server, 10);
        double now = server_clock();
        announce_poll(announcer, server, now);
        if(list_service.daemon && now >= next_self) {
            listservice_set_self(list_service, listservice_entry_of(server, public_host(server.options)));
            next_self = now + 1;
        }
        for(const std::string& line : console_poll(console)) {
            for(const std::string& reply : server_console_command(server, line))
                std::printf("%s\n", reply.c_str());
            std::fflush(stdout);
        }
    }
    log_info("stopping on signal");
    announcer.transfer.reset();
    listservice_stop(list_service);
    server_shutdown(server);
    return 0;
}
