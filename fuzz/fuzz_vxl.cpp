// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes through the map store's VXL reader. The input is
// [depth - 1][width - 1][height - 1] (each taken modulo the store's limits used
// here) followed by the VXL bytes. Whatever is read must encode into a file
// that reads back cleanly and encodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/log.h"
#include "world/mapstore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_threshold(LogLevel::Fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 3)
        return 0;
    const uint32_t depth = 1 + data[0] % 64;
    const uint32_t width = 1 + data[1] % 32;
    const uint32_t height = 1 + data[2] % 32;
    std::span<const uint8_t> vxl(data + 3, size - 3);

    Map map;
    mapstore_create(map, width, height, depth, vxl);
    // Queries and edits on whatever was read, at the edges and beyond them.
    for(int32_t i = -1; i <= static_cast<int32_t>(depth); i++) {
        int32_t x = i % static_cast<int32_t>(width + 1), y = (i * 7) % static_cast<int32_t>(height + 1);
        (void)mapstore_is_solid(map, x, y, i);
        (void)mapstore_get_color(map, x, y, i);
    }
    MapSnapshot snapshot;
    mapstore_snapshot_region(map, snapshot, 0, 0, -1, -9, 18, 26);
    (void)mapstore_snapshot_get_color(snapshot, 0, 0, 0);
    if(width > 2 && height > 2)
        (void)mapstore_snapshot_is_solid(snapshot, width - 1, height - 1, depth - 1);
    mapstore_snapshot_free(snapshot);

    std::vector<uint8_t> once = mapstore_encode(map);
    Map again;
    if(mapstore_create(again, width, height, depth, std::span<const uint8_t>(once)) != 1)
        abort(); // the writer produced a file its own reader rejects
    if(mapstore_encode(again) != once)
        abort(); // reading and writing is not stable
    mapstore_remove(again, 0, 0, static_cast<int32_t>(depth) - 1);
    mapstore_set(again, static_cast<int32_t>(width) - 1, 0, 0, 0x123456);
    mapstore_free(again);
    mapstore_free(map);
    return 0;
}
