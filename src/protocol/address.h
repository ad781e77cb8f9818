// SPDX-License-Identifier: GPL-3.0-or-later
// Server addresses: the "zev://host:port" form the browser, the command line
// and the news links give, read into a host and a port. Pure text handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t NETWORK_DEFAULT_PORT = 32887;
// Room for the host part of an address; longer hosts are refused.
constexpr size_t NETWORK_HOST_MAX = 31;

// A parsed "zev://host:port" address.
struct NetAddress {
    std::string host; // dotted IPv4 address or host name, resolved by ENet
    uint16_t port = NETWORK_DEFAULT_PORT;
};

// Reads "...zev://host[:port]": false without the scheme (nothing logged) or
// when the host part is longer than NETWORK_HOST_MAX (logged). A host part
// without a '.' is one decimal number whose lowest byte is the first octet.
bool network_parse_address(std::string_view text, NetAddress& out);
