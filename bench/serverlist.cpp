// SPDX-License-Identifier: GPL-3.0-or-later
// Server list benchmarks with 4,096 rows: the default re-sort the ping thread
// runs after every result, a header re-sort, one ping result under the lock,
// and reading a 4,096-entry list document. Prints each against the 2 ms CPU
// budget of a browser frame after the runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "services/serverlist.h"

namespace {

// Row count of every list built here. BM_DefaultResort also draws its row index modulo this, so
// the vectors must stay exactly this long.
constexpr size_t ROWS = SERVERLIST_MAX_ENTRIES;
constexpr double FRAME_BUDGET_SECONDS = 0.002;

// The fixed seed makes each call return identical rows, so every benchmark and every repeated run
// starts from the same unsorted data.
std::vector<ServerEntry> make_rows() {
    std::mt19937 rng(7);
    std::vector<ServerEntry> rows(ROWS);
    for(size_t i = 0; i < ROWS; i++) {
        ServerEntry& e = rows[i];
        e.players_current = static_cast<int>(rng() % 33);
        e.players_max = 32;
        // Ranges from -1 to 398, so the sorts also meet negative pings.
        e.ping = static_cast<int>(rng() % 400) - 1;
        serverlist_copy_text(e.name, "server " + std::to_string(rng() % 100000));
        serverlist_copy_text(e.map, "map" + std::to_string(rng() % 50));
        serverlist_copy_text(e.country, i % 50 == 0 ? "LAN" : "DE");
        // Splitting the index keeps identifiers unique: row 300 gets 1 and 44, the last row 15 and
        // 255. BM_PingResult looks rows up by this text.
        serverlist_copy_text(e.identifier,
                             "zev://10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":32887");
    }
    return rows;
}

std::string make_document() {
    std::string doc = "[";
    for(const ServerEntry& e : make_rows()) {
        // The opening bracket alone has size 1, so only the first entry goes without a comma.
        if(doc.size() > 1)
            doc += ",";
        // Texts go in unescaped, which holds only while make_rows produces no quotes or
        // backslashes.
        doc += "{\"name\":\"" + std::string(serverlist_text(e.name)) + "\",\"map\":\"" +
               std::string(serverlist_text(e.map)) +
               "\",\"game_mode\":\"ctf\",\"players_current\":" + std::to_string(e.players_current) +
               ",\"players_max\":32,\"identifier\":\"" + std::string(serverlist_text(e.identifier)) +
               "\",\"country\":\"DE\"}";
    }
    return doc + "]";
}

// Filled by timed() and read by main() after the runs. The library may call a benchmark several
// times while settling its iteration count; each call overwrites its entry, so the last run's mean
// stays.
std::map<std::string, double> seconds_per_iteration;

template <class Body>
void timed(benchmark::State& state, const char* name, Body body) {
    std::chrono::steady_clock::duration total{};
    for(auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body(state);
        total += std::chrono::steady_clock::now() - t0;
    }
    seconds_per_iteration[name] =
        std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

void BM_DefaultResort(benchmark::State& state) {
    std::vector<ServerEntry> rows = make_rows();
    std::mt19937 rng(3);
    timed(state, "default re-sort", [&](benchmark::State&) {
        // Rows stay sorted between iterations, so after the first one each sort gets a list with a
        // single changed ping.
        rows[rng() % ROWS].ping = static_cast<int>(rng() % 400); // one new result, as the ping thread sees it
        serverlist_sort_entries(rows, ServerSort::Default);
        benchmark::DoNotOptimize(rows.data());
    });
}

void BM_HeaderResort(benchmark::State& state) {
    std::vector<ServerEntry> base = make_rows();
    std::vector<ServerEntry> rows;
    timed(state, "name header sort (from random order)", [&](benchmark::State& s) {
        s.PauseTiming();
        // Sorting leaves the rows in order, so each iteration needs a fresh copy of the unsorted
        // ones.
        rows = base;
        s.ResumeTiming();
        serverlist_sort_entries(rows, ServerSort::Name);
        benchmark::DoNotOptimize(rows.data());
    });
}

void BM_PingResult(benchmark::State& state) {
    ServerList list;
    serverlist_install(list, make_rows());
    std::vector<std::string> ids;
    for(const ServerEntry& e : list.entries)
        ids.emplace_back(serverlist_text(e.identifier));
    size_t i = 0;
    timed(state, "ping result under the lock", [&](benchmark::State&) {
        // 4,096 is no multiple of 1,000, so a row gets a new value on the next pass: the first row
        // gets 0.05, then 0.0596.
        serverlist_set_ping(list, ids[i % ids.size()], 0.05f + 0.0001f * static_cast<float>(i % 1000));
        i++;
    });
}

void BM_ReadDocument(benchmark::State& state) {
    const std::string doc = make_document();
    std::vector<ServerEntry> rows;
    timed(state, "read a 4096-entry document", [&](benchmark::State&) {
        serverlist_parse(doc, rows);
        benchmark::DoNotOptimize(rows.data());
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_DefaultResort);
BENCHMARK(BM_HeaderResort);
BENCHMARK(BM_PingResult);
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n== server list (%zu rows) against a %.1f ms frame budget ==\n", ROWS, FRAME_BUDGET_SECONDS * 1e3);
    // Printed in name order; a benchmark left out by a filter has no line. A mean of 500 us shows
    // as 0.250 of the budget.
    for(const auto& [name, seconds] : seconds_per_iteration)
        std::printf("%-40s %9.1f us  %6.3f of the budget\n", name.c_str(), seconds * 1e6,
                    seconds / FRAME_BUDGET_SECONDS);
    return 0;
}
