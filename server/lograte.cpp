// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server log limits: a token bucket per player and kind of line, so a
// flooding client cannot fill the log; what is dropped is counted and summed
// up in one line.
#include <algorithm>

#include "base/log.h"
#include "server/server.h"

namespace {

constexpr std::array<const char*, LOG_KINDS> KIND_NAMES{"chat", "refusal", "packet", "connection"};

void write_summary(const ServerPlayer& player, size_t kind, uint32_t count) {
    log_info("player #%i: %u %s lines suppressed", player.id, count, KIND_NAMES[kind]);
}

} // namespace

bool server_log_bucket_take(LogBucket& b, const LogLimit& limit, double now) {
    if(now > b.last) {
        b.used = std::max(0.0, b.used - (now - b.last) * limit.per_second);
        b.last = now;
    }
    if(b.used + 1 > limit.burst) {
        b.suppressed++;
        return false;
    }
    b.used += 1;
    return true;
}

bool server_log_allowed(ServerPlayer& player, LogKind kind, double now) {
    auto k = static_cast<size_t>(kind);
    if(k >= LOG_KINDS)
        return false;
    LogBucket& b = player.log_limits[k];
    uint32_t suppressed = b.suppressed;
    if(!server_log_bucket_take(b, SERVER_LOG_LIMITS[k], now))
        return false;
    if(suppressed > 0)
        write_summary(player, k, suppressed);
    b.suppressed = 0;
    return true;
}

bool server_log_allowed(ServerPlayer& player, LogKind kind) {
    return server_log_allowed(player, kind, server_clock());
}

void server_log_flush(ServerPlayer& player) {
    for(size_t k = 0; k < LOG_KINDS; k++) {
        LogBucket& b = player.log_limits[k];
        if(b.suppressed > 0)
            write_summary(player, k, b.suppressed);
        b.suppressed = 0;
    }
}
