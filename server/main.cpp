// korvid-server entry: the command line, the console log, the service loop
// with the admin commands on standard input, and a clean stop on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <enet/enet.h>

#include "base/log.h"
#include "server/server.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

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
    log_info("Console: commands on standard input (status, say TEXT, kick ID [REASON], help)");
    log_info("Test options (for the client's tests; never on a real game):");
    log_info("  --refuse-revision N      refuse connects of protocol revision N with code 3");
    log_info("  --kick-after SECONDS     kick every player this long after it connected (code 10)");
    log_info("  --kick-reason TEXT       reason announced before the kick");
    log_info("  --send-unknown-packet    send a packet with an unassigned id after the game state");
    log_info("  --map-bomb               send a map stream inflating past the largest possible map");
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
int parse_args(int argc, char** argv, ServerOptions& o) {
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
            ok = (!std::strcmp(v, "ctf") || !std::strcmp(v, "tc")), o.mode = !std::strcmp(v, "tc") ? GAME_MODE_TC : GAME_MODE_CTF;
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

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    int r = parse_args(argc, argv, options);
    if(r)
        return r == 2 ? 0 : 1;
    if(enet_initialize() != 0) {
        log_fatal("cannot initialise ENet");
        return 1;
    }
    std::atexit(enet_deinitialize);
    Server server;
    if(!server_prepare(server, options) || !server_listen(server))
        return 1;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    ConsoleInput console;
    while(!stop_requested) {
        server_service(server, 10);
        for(const std::string& line : console_poll(console)) {
            for(const std::string& reply : server_console_command(server, line))
                std::printf("%s\n", reply.c_str());
            std::fflush(stdout);
        }
    }
    log_info("stopping on signal");
    server_shutdown(server);
    return 0;
}
