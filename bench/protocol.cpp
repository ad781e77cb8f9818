// SPDX-License-Identifier: GPL-3.0-or-later
// Packet codec speed: decoding a full world update and a chat line, against
// copying the same bytes (the floor any decoder is measured from).
#include <benchmark/benchmark.h>

#include <cstring>

#include "protocol/protocol.h"

namespace {

// Encodes the input before the timed loop, so encoding cost stays out of the results. The 32
// entries carry ids 0 to 31, and the field after the id runs from 0 to 46.5 in steps of 1.5.
std::vector<uint8_t> world_update_payload(bool long_form) {
    PacketWorldUpdate u;
    u.long_form = long_form;
    for(int i = 0; i < 32; i++)
        u.players.push_back({static_cast<uint8_t>(i), i * 1.5f, 200.0f, 30.0f, 1.0f, 0.0f, 0.0f});
    return protocol_payload(u);
}

void BM_WorldUpdateCopy(benchmark::State& state) {
    std::vector<uint8_t> payload = world_update_payload(state.range(0));
    std::vector<uint8_t> out(payload.size());
    for(auto _ : state) {
        std::memcpy(out.data(), payload.data(), payload.size());
        benchmark::DoNotOptimize(out.data());
        // Together with the escaped pointer above, this makes the compiler assume the copied bytes
        // are read; without it the memcpy could be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_WorldUpdateCopy)->Arg(0)->Arg(1);

void BM_WorldUpdateDecode(benchmark::State& state) {
    std::vector<uint8_t> payload = world_update_payload(state.range(0));
    // Lives outside the loop, so its construction is not timed and each pass decodes into the
    // object the previous one filled.
    PacketWorldUpdate u;
    for(auto _ : state) {
        bool ok = protocol_decode(payload, u);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(u.players.data());
    }
    // Counts encoded bytes, as the copy does, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * payload.size());
}
// 0 becomes long_form false and 1 true, matching the copy's runs.
BENCHMARK(BM_WorldUpdateDecode)->Arg(0)->Arg(1);

void BM_ChatDecode(benchmark::State& state) {
    std::vector<uint8_t> payload = protocol_payload(PacketChatMessage{3, CHAT_ALL, std::string(200, 'x')});
    PacketChatMessage m;
    for(auto _ : state) {
        bool ok = protocol_decode(payload, m);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.message.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_ChatDecode);

} // namespace

BENCHMARK_MAIN();
