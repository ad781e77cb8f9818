// SPDX-License-Identifier: GPL-3.0-or-later
// Server address parsing: scheme search, host forms and port conversion.
#include <gtest/gtest.h>

#include <string>

#include "client/network.h"

namespace {

struct AddressCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
};

const AddressCase address_cases[] = {
    // Dotted host, default port.
    {"zev://1.2.3.4", true, "1.2.3.4", 32887},
    {"zev://1.2.3.4:1234", true, "1.2.3.4", 1234},
    // A host without a dot is one decimal number, lowest byte first:
    // 127 + 2^24 is 127.0.0.1.
    {"zev://16777343", true, "127.0.0.1", 32887},
    {"zev://16777343:32888", true, "127.0.0.1", 32888},
    {"zev://4294967295:1", true, "255.255.255.255", 1},
    // Anything before the scheme is ignored; "example" has no dot, so it
    // reads as the number 0.
    {"xyz-zev://example:1", true, "0.0.0.0", 1},
    {"-zev://127.0.0.1:5", true, "127.0.0.1", 5},
    // The port keeps only its leading digits, modulo 65536.
    {"zev://1.2.3.4:65537", true, "1.2.3.4", 1},
    {"zev://1.2.3.4:99999", true, "1.2.3.4", 34463},
    {"zev://1.2.3.4:12ab", true, "1.2.3.4", 12},
    {"zev://1.2.3.4:", true, "1.2.3.4", 0},
    {"zev://1.2.3.4:abc", true, "1.2.3.4", 0},
    // Host names with a dot are passed on as text.
    {"zev://localhost.localdomain:7", true, "localhost.localdomain", 7},
    // A dot only in the port part still makes the host text.
    {"zev://localhost:1.5", true, "localhost", 1},
    // Only the first ':' splits host and port.
    {"zev://1.2.3.4:80:90", true, "1.2.3.4", 80},
    // The first occurrence of the scheme counts.
    {"zev://1.1.1.1zev://2.2.2.2", true, "1.1.1.1zev", 0},
    // No scheme: refused.
    {"1.2.3.4:32887", false, "", 0},
    {"zev:/1.2.3.4", false, "", 0},
    {"", false, "", 0},
    // A host part longer than 31 characters is refused.
    {"zev://a-very-long-host-name.example.org:1", false, "", 0},
    {"zev://abcdefghijklmnopqrstuvwxyz.abcd:1", true, "abcdefghijklmnopqrstuvwxyz.abcd", 1},
};

TEST(Address, ParsesEveryForm) {
    for(const AddressCase& c : address_cases) {
        SCOPED_TRACE(c.text);
        NetAddress a;
        ASSERT_EQ(network_parse_address(c.text, a), c.ok);
        if(!c.ok)
            continue;
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
}

TEST(Address, DisconnectReasonTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Unknown"},     {1, "Banned"},           {2, "Connection limit"}, {3, "Wrong protocol"},
        {4, "Server full"}, {5, "Server shutdown"},  {6, "Unknown"},          {9, "Unknown"},
        {10, "Kicked"},     {11, "Unknown"},         {19, "Unknown"},         {20, "Invalid name"},
        {21, "Unknown"},    {0xFFFFFFFF, "Unknown"},
    };
    for(auto [code, text] : cases)
        EXPECT_STREQ(network_disconnect_reason(code), text) << code;
}

} // namespace
