// SPDX-License-Identifier: GPL-3.0-or-later
// Map store arena: the one mapping a VXL load packs its colour lists into,
// kept across loads, and the growth of a list while a load fills it.
#include "world/mapstore_internal.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
// A kept mapping larger than this many times a new load's need (and larger
// than FAR_TOO_LARGE_FLOOR bytes) is given back and a smaller one made.
constexpr size_t FAR_TOO_LARGE = 4;
constexpr size_t FAR_TOO_LARGE_FLOOR = size_t{64} << 20;

size_t round_up(size_t v, size_t to) {
    return (v + to - 1) / to * to;
}

} // namespace

MapArena::MapArena(MapArena&& other) noexcept
    : base(std::exchange(other.base, nullptr)), capacity(std::exchange(other.capacity, 0)),
      used(std::exchange(other.used, 0)), touched(std::exchange(other.touched, 0)) {}

MapArena& MapArena::operator=(MapArena&& other) noexcept {
    if(this != &other) {
        mapstore_arena_release(*this);
        base = std::exchange(other.base, nullptr);
        capacity = std::exchange(other.capacity, 0);
        used = std::exchange(other.used, 0);
        touched = std::exchange(other.touched, 0);
    }
    return *this;
}

MapArena::~MapArena() {
    mapstore_arena_release(*this);
}

void mapstore_arena_release(MapArena& arena) {
    if(arena.base)
        mapstore_pages_unmap(arena.base, arena.capacity * sizeof(MapColorEntry));
    arena.base = nullptr;
    arena.capacity = 0;
    arena.used = 0;
    arena.touched = 0;
}

bool mapstore_arena_reset(MapArena& arena, size_t entries) {
    arena.used = 0;
    const size_t bytes = round_up(std::max<size_t>(entries, 1) * sizeof(MapColorEntry), HUGE_PAGE);
    const size_t held = arena.capacity * sizeof(MapColorEntry);
    if(arena.base && held >= bytes && (held <= FAR_TOO_LARGE * bytes || held <= FAR_TOO_LARGE_FLOOR))
        return true;
    mapstore_arena_release(arena);
    void* at = mapstore_pages_map(bytes);
    if(!at) {
        log_warn("map store: cannot map %zu bytes for colour lists, using separate arrays", bytes);
        return false;
    }
    arena.base = static_cast<MapColorEntry*>(at);
    arena.capacity = bytes / sizeof(MapColorEntry);
    return true;
}

void* mapstore_pages_map(size_t bytes) {
    bytes = round_up(bytes, HUGE_PAGE);
    // Mapped one huge page larger and trimmed to a huge-page boundary, so that
    // every 2 MiB of it can be backed by one huge page. The pages are only
    // committed where they are written (no reservation of swap for the rest).
    const size_t span = bytes + HUGE_PAGE;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if(raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = round_up(start, HUGE_PAGE);
    if(aligned > start)
        munmap(raw, aligned - start);
    const size_t tail = span - (aligned - start) - bytes;
    if(tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    void* at = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(at, bytes, MADV_HUGEPAGE); // a hint: without huge pages the memory works the same
#endif
    return at;
}

void mapstore_pages_unmap(void* pages, size_t bytes) {
    if(pages)
        munmap(pages, round_up(bytes, HUGE_PAGE));
}

MapColorEntry* mapstore_arena_take(MapArena& arena, size_t count) {
    if(!arena.base || arena.capacity - arena.used < count)
        return nullptr;
    MapColorEntry* at = arena.base + arena.used;
    arena.used += count;
    arena.touched = std::max(arena.touched, arena.used);
    return at;
}

void mapstore_arena_trim(MapArena& arena) {
    const size_t keep = round_up(arena.used * sizeof(MapColorEntry), HUGE_PAGE);
    const size_t touched = round_up(arena.touched * sizeof(MapColorEntry), HUGE_PAGE);
    if(!arena.base || touched <= keep)
        return;
    madvise(reinterpret_cast<uint8_t*>(arena.base) + keep, touched - keep, MADV_DONTNEED);
    arena.touched = arena.used;
}

void mapstore_list_grow(MapArena& arena, MapColorList& list, uint32_t extra) {
    const size_t need = static_cast<size_t>(list.count) + extra;
    if(need <= list.capacity)
        return;
    const bool at_top = list.entries && arena.base && list.entries + list.capacity == arena.base + arena.used;
    if(at_top && mapstore_arena_take(arena, need - list.capacity)) {
        list.capacity = static_cast<uint32_t>(need);
        return;
    }
    const size_t capacity = std::max(need, static_cast<size_t>(list.capacity) * 2);
    if(MapColorEntry* fresh = mapstore_arena_take(arena, capacity)) {
        if(list.count > 0)
            std::memcpy(fresh, list.entries, static_cast<size_t>(list.count) * sizeof(MapColorEntry));
        list.owned.reset();
        list.entries = fresh;
        list.capacity = static_cast<uint32_t>(capacity);
        return;
    }
    mapstore_list_reallocate(list, static_cast<uint32_t>(capacity));
}
