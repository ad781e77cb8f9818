// SPDX-License-Identifier: GPL-3.0-or-later
// Server addresses: reading "zev://host:port".
#include "protocol/address.h"

#include <cstdio>

#include "base/log.h"

namespace {

// Leading decimal digits of `s` as a number (0 when there are none), modulo 2^32.
uint32_t parse_unsigned(std::string_view s) {
    uint32_t n = 0;
    for(char c : s) {
        // Stops at the first other character, so "32887/x" reads as 32887.
        if(c < '0' || c > '9')
            break;
        n = n * 10u + static_cast<uint32_t>(c - '0');
    }
    return n;
}

} // namespace

bool network_parse_address(std::string_view text, NetAddress& out) {
    // The scheme may stand anywhere in the text; whatever precedes it is skipped.
    size_t scheme = text.find("zev://");
    if(scheme == std::string_view::npos)
        return false;
    std::string_view t = text.substr(scheme + 6);
    std::string_view host = t;
    uint16_t port = NETWORK_DEFAULT_PORT;
    size_t colon = t.find(':');
    if(colon != std::string_view::npos) {
        port = static_cast<uint16_t>(parse_unsigned(t.substr(colon + 1)) & 0xFFFF);
        host = t.substr(0, colon);
    }
    // Both refusals return before out is touched, so the caller's address survives a failure.
    if(host.size() > NETWORK_HOST_MAX) {
        log_error("Host name too long (%zu characters, at most %zu)", host.size(), NETWORK_HOST_MAX);
        return false;
    }
    if(t.find('.') != std::string_view::npos) {
        out.host = std::string(host);
    } else {
        uint32_t n = parse_unsigned(host);
        char dotted[16];
        std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", n & 255, (n >> 8) & 255, (n >> 16) & 255, n >> 24);
        out.host = dotted;
    }
    out.port = port;
    return true;
}
