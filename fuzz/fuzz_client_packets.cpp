// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: random server packets (any id, any length) through the
// client's packet handler table and its dispatcher (minimum sizes first). The input is a sequence of records
// [id: u8][length: u16 little-endian][payload], so a map start, its pieces
// and the state data can follow each other within one input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/log.h"
#include "client/app.h"
#include "client/handlers.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// The fuzzing program's client record, kept across inputs.
App& fuzz_app() {
    static App app;
    return app;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_threshold(LogLevel::Fatal);
    map_init(fuzz_app().world);
    chunk_setup(fuzz_app().chunks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App& app = fuzz_app();
    maptransfer_release();
    map_transfer = {};
    app.network.connected = false; // replies need a peer; the handlers test this flag
    ByteReader r(data, size);
    while(r.remaining() >= 3) {
        uint8_t id = r.u8();
        size_t length = r.u16();
        std::span<const uint8_t> payload = r.take(length < r.remaining() ? length : r.remaining());
        protocol_dispatch(packet_handlers, id, payload, app);
    }
    return 0;
}
