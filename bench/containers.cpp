// SPDX-License-Identifier: GPL-3.0-or-later
// Container costs against the standard library doing the same work: a Channel
// against a mutex-guarded std::deque, HashTable against std::unordered_map,
// List against std::vector push_back. Compare the pairs within one run.
#include "base/channel.h"
#include "base/hashtable.h"
#include "base/list.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Job {
    int32_t x, y, z; // a 12-byte element, like a chunk job or a collapse request
};

// Bursts of n pushes then n pops: the ring grows, then shrinks back.
void BM_ChannelBurst(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Channel<Job> ch;
    channel_setup(ch, 16);
    for(auto _ : state) {
        for(int i = 0; i < n; i++)
            channel_push(ch, Job{i, i, i});
        Job j;
        for(int i = 0; i < n; i++)
            channel_pop(ch, j);
        benchmark::DoNotOptimize(j);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DequeBurst(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::deque<Job> q;
    std::mutex m;
    for(auto _ : state) {
        for(int i = 0; i < n; i++) {
            std::lock_guard lock(m);
            q.push_back(Job{i, i, i});
        }
        Job j{};
        for(int i = 0; i < n; i++) {
            std::lock_guard lock(m);
            j = q.front();
            q.pop_front();
        }
        benchmark::DoNotOptimize(j);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Lookups in a table of n 4-byte keys with 12-byte values (the block-damage shape).
void BM_HashTableLookup(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    HashTable<uint32_t, Job> table;
    hashtable_setup(table, 16);
    for(uint32_t k = 0; k < n; k++)
        hashtable_insert(table, k * 2654435761u, Job{1, 2, 3});
    uint32_t k = 0;
    for(auto _ : state) {
        benchmark::DoNotOptimize(hashtable_lookup(table, (k % n) * 2654435761u));
        k++;
    }
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::unordered_map<uint32_t, Job> table;
    for(uint32_t k = 0; k < n; k++)
        table[k * 2654435761u] = Job{1, 2, 3};
    uint32_t k = 0;
    for(auto _ : state) {
        benchmark::DoNotOptimize(table.find((k % n) * 2654435761u));
        k++;
    }
}

void BM_ListAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for(auto _ : state) {
        List<Job> list;
        list_create(list);
        for(int i = 0; i < n; i++)
            list_add(list, Job{i, i, i});
        benchmark::DoNotOptimize(list.items.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VectorPushBack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for(auto _ : state) {
        std::vector<Job> v;
        for(int i = 0; i < n; i++)
            v.push_back(Job{i, i, i});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_ChannelBurst)->Arg(1024);
BENCHMARK(BM_DequeBurst)->Arg(1024);
BENCHMARK(BM_HashTableLookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_UnorderedMapLookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_ListAdd)->Arg(64)->Arg(4096);
BENCHMARK(BM_VectorPushBack)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
