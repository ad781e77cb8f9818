// SPDX-License-Identifier: GPL-3.0-or-later
// Peak resident memory of the real client in game: korvid-server serves a
// map, korvid joins it on 127.0.0.1 under the current display (run under
// xvfb-run with LIBGL_ALWAYS_SOFTWARE=1), and once the map is meshed and the
// client's memory has settled, its peak (VmHWM) and settled resident set are
// read from /proc. Four maps: a generated one (the typical case), caves, dense
// noise, and the worst a server can send (the 3-D checker: every cell
// alternates solid and air along x, y and z, the most faces a map can have).
// Each join runs with the faces of enclosed air left out (the default) and,
// paired with it, with every face meshed. Ports are picked free at run time.
// The summary gives medians over the repetitions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/child_process.h"
#include "base/log.h"
#include "bench_stats.h"
#include "world/mapstore.h"
#include "bench_net.h"
#include "bench_maps.h"

namespace {

namespace fs = std::filesystem;

// Made-up colours for the maps built in code (store order, fourth byte 0x7F).
uint32_t shade(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return 0x7F000000u | ((x * 7 + z * 13) & 0xFFu) << 16 | ((y * 5 + z * 3) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
}

bool write_columns(const std::string& path, const std::vector<uint64_t>& columns) {
    Map m;
    const bool ok = mapstore_create_columns(m, 512, 512, 64, columns, shade, nullptr) == 1 &&
                    mapstore_write_file(m, path.c_str()) > 0;
    mapstore_free(m);
    return ok;
}

// Rolling land from z = 22..38 down, hollowed by 12,000 spheres of air below it.
std::vector<uint64_t> caves() {
    std::vector<uint64_t> c(512 * 512);
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++) {
            const int top = 30 + static_cast<int>(8 * std::sin(x * 0.02) + 8 * std::cos(y * 0.025));
            c[static_cast<size_t>(y) * 512 + x] = ~0ull << top;
        }
    std::mt19937 rng(1);
    bench_carve_caves(c, rng);
    return c;
}

// Voxels solid at random (55 %) below z = 24 over a solid floor.
std::vector<uint64_t> noise() {
    std::vector<uint64_t> c(512 * 512);
    std::mt19937 rng(1);
    std::bernoulli_distribution solid(0.55);
    for(uint64_t& v : c) {
        v = 1ull << 63;
        for(int z = 24; z < 63; z++)
            if(solid(rng))
                v |= 1ull << z;
    }
    return c;
}

struct Sample {
    double peak_mb = 0, settled_mb = 0, seconds = 0;
};

double status_mb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while(std::getline(in, line))
        if(line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

// A scratch runtime folder for the client: the build's asset folders linked,
// its own config.ini with LAN discovery on loopback.
std::string client_folder(const std::string& name, bool hide_enclosed) {
    const fs::path dir = fs::current_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"})
        if(fs::exists(fs::path(KORVID_RUNTIME_DIR) / assets))
            fs::create_directory_symlink(fs::path(KORVID_RUNTIME_DIR) / assets, dir / assets);
    const std::string cmd =
        "bash '" KORVID_SOURCE_DIR "/scripts/loopback-config.sh' '" + (dir / "config.ini").string() + "'";
    if(std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not point LAN discovery at loopback\n");
    std::ofstream(dir / "config.ini", std::ios::app)
        << "hide_enclosed_faces            = " << (hide_enclosed ? 1 : 0) << "\r\n";
    return dir.string();
}

// One join: the server on `port` serves `map`, the client joins; returns the
// client's memory once the map has arrived and the resident set has grown
// by less than 1 MiB in 3 s (at most 120 s).
bool measure(const std::string& map, bool hide_enclosed, Sample& out) {
    const int port = bench_free_port();
    if(port == 0)
        return false;
    const std::string dir = client_folder("clientmemory_run", hide_enclosed);
    ChildProcess server, client;
    const std::string server_log = dir + "/server.log", client_log = dir + "/client.log";
    if(!server.start({std::string(KORVID_RUNTIME_DIR) + "/korvid-server", "--port", std::to_string(port), "--bind",
                      "127.0.0.1", "--map", map, "--bots", "0"},
                     dir, server_log))
        return false;
    if(!test_wait_until([&] { return test_read_text(server_log).find("listening on port") != std::string::npos; },
                        30.0))
        return false;
    const auto start = std::chrono::steady_clock::now();
    if(!client.start({std::string(KORVID_RUNTIME_DIR) + "/korvid", "-zev://127.0.0.1:" + std::to_string(port)}, dir,
                     client_log, {"ALSOFT_DRIVERS=null"}))
        return false;
    std::vector<double> resident;
    bool arrived = false;
    for(int i = 0; i < 480 && client.running(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        resident.push_back(status_mb(client.pid, "VmRSS:"));
        if(!arrived) {
            std::error_code none;
            for(const auto& f : fs::directory_iterator(dir + "/logs", none))
                arrived = arrived || test_read_text(f.path().string()).find("map data was") != std::string::npos;
            continue;
        }
        if(resident.size() > 12 && resident.back() - resident[resident.size() - 13] < 1.0)
            break;
    }
    if(!client.running() || !arrived)
        return false;
    out.peak_mb = status_mb(client.pid, "VmHWM:");
    out.settled_mb = status_mb(client.pid, "VmRSS:");
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.stop();
    server.stop();
    fs::remove_all(dir);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Warn);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if(!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    const fs::path maps = fs::current_path() / "clientmemory_maps";
    fs::create_directories(maps);
    struct Case {
        const char* name;
        std::string path;
        const char* goal;
    };
    std::vector<Case> cases = {{"generated (seed 7)", (maps / "generated.vxl").string(), "at most 200 MB (typical)"},
                               {"caves", (maps / "caves.vxl").string(), ""},
                               {"noise", (maps / "noise.vxl").string(), ""},
                               {"worst (3-D checker)", (maps / "worst.vxl").string(), "at most 1 GB"}};
    const std::string generate =
        std::string(KORVID_RUNTIME_DIR) + "/korvid-map generate --seed 7 '" + cases[0].path + "' > /dev/null";
    if(std::system(generate.c_str()) != 0 || !write_columns(cases[1].path, caves()) ||
       !write_columns(cases[2].path, noise()) || !write_columns(cases[3].path, bench_checker_columns())) {
        std::fprintf(stderr, "could not write the maps\n");
        return 1;
    }
    std::printf("== client memory in game (medians over %d joins each, MB = MiB) ==\n", repetitions);
    const char* only = std::getenv("KORVID_BENCH_MAP"); // a part of a map's name: that map alone
    for(const Case& c : cases) {
        if(only && !std::strstr(c.name, only))
            continue;
        std::vector<double> peak[2], settled[2], seconds[2];
        for(int r = 0; r < repetitions; r++)
            for(int hide = 1; hide >= 0; hide--) { // paired: hidden faces left out, then every face
                Sample s;
                if(!measure(c.path, hide != 0, s)) {
                    std::fprintf(stderr, "%s: the join failed\n", c.name);
                    continue;
                }
                peak[hide].push_back(s.peak_mb);
                settled[hide].push_back(s.settled_mb);
                seconds[hide].push_back(s.seconds);
            }
        for(int hide = 1; hide >= 0; hide--)
            std::printf("%-28s %5.1f MB file, %-17s peak %7.1f MB, settled %7.1f MB after %5.1f s  %s\n", c.name,
                        static_cast<double>(fs::file_size(c.path)) / (1 << 20),
                        hide ? "enclosed left out" : "every face", bench_median(peak[hide]),
                        bench_median(settled[hide]), bench_median(seconds[hide]), hide ? c.goal : "");
    }
    fs::remove_all(maps);
    return 0;
}
