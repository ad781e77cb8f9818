// SPDX-License-Identifier: GPL-3.0-or-later
// Game protocol: the text and byte-run fields of the layout walkers, the
// per-sender tables of packet names and minimum sizes, the client's own
// packets and the frame and colour conversions.
#include "protocol/protocol.h"

#include "base/constants.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

// ---- Variable fields ----

// Text up to the first NUL, or to the end when there is none.
void PacketFieldReader::field(TextTail<std::string> t) {
    std::span<const uint8_t> rest = in.take(in.remaining());
    const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
    size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest.data()) : rest.size();
    // Assigned from a pointer and a length, the text keeps its buffer.
    t.text.assign(reinterpret_cast<const char*>(rest.data()), length);
}

void PacketFieldReader::field(BytesTail<std::vector<uint8_t>> b) {
    std::span<const uint8_t> rest = in.take(in.remaining());
    b.bytes.assign(rest.begin(), rest.end());
}

void PacketFieldWriter::field(TextTail<const std::string> t) {
    // A text never carries an embedded NUL: it would cut the field short.
    out.write(t.text.data(), std::min(t.text.size(), std::strlen(t.text.c_str())));
    if(t.terminated)
        out.u8(0);
}

void protocol_log_short(const char* name, uint8_t id, size_t size, size_t need) {
    log_warn("%s (id %i) dropped: payload of %zu bytes, layout needs %zu", name ? name : "packet", id, size, need);
}

// ---- Packet tables by sender ----

namespace {

using PacketInfoTable = std::array<PacketInfo, 256>;

template <class... P>
constexpr bool ids_distinct(PacketList<P...>) {
    std::array<uint8_t, sizeof...(P)> ids{P::id...};
    for(size_t a = 0; a < ids.size(); a++)
        for(size_t b = a + 1; b < ids.size(); b++)
            if(ids[a] == ids[b])
                return false;
    return true;
}
static_assert(ids_distinct(ServerPackets{}), "two server packets share an id");
static_assert(ids_distinct(ClientPackets{}), "two client packets share an id");

template <class... P>
void fill_info(PacketInfoTable& table, PacketList<P...>, bool overwrite) {
    auto put = [&](uint8_t id, const char* name, size_t min_size) {
        if(overwrite || !table[id].name)
            table[id] = PacketInfo{name, min_size};
    };
    (put(P::id, P::record_name, protocol_min_size<P>()), ...);
}

// A sender's own records first; ids it never sends take the other side's.
template <class Own, class Other>
PacketInfoTable make_info() {
    PacketInfoTable table{};
    fill_info(table, Own{}, true);
    fill_info(table, Other{}, false);
    return table;
}

} // namespace

const PacketInfo& protocol_packet_info(PacketSource from, uint8_t id) {
    static const PacketInfoTable from_server = make_info<ServerPackets, ClientPackets>();
    static const PacketInfoTable from_client = make_info<ClientPackets, ServerPackets>();
    return from == PacketSource::Server ? from_server[id] : from_client[id];
}

const char* protocol_packet_name(uint8_t id, bool from_server) {
    return protocol_packet_info(from_server ? PacketSource::Server : PacketSource::Client, id).name;
}

bool protocol_payload_fits(PacketSource from, uint8_t id, std::span<const uint8_t> payload) {
    const PacketInfo& info = protocol_packet_info(from, id);
    if(payload.size() >= info.min_size)
        return true;
    protocol_log_short(info.name, id, payload.size(), info.min_size);
    return false;
}

// ---- The client's own packets, names ----

PacketVersionSend protocol_client_version() {
    PacketVersionSend v;
    v.client = PROTOCOL_CLIENT_IDENTIFIER;
    v.major = PROTOCOL_VERSION_MAJOR;
    v.minor = PROTOCOL_VERSION_MINOR;
    v.revision = PROTOCOL_VERSION_REVISION;
    v.text = std::string(PROTOCOL_VERSION_TEXT) + PROTOCOL_SOURCE_TAG;
    return v;
}

PacketExtInfo protocol_client_extensions() {
    PacketExtInfo e;
    e.extensions = {{EXT_PLAYER_PROPERTIES, 1}, {EXT_256_PLAYERS, 1}, {EXT_MESSAGE_TYPES, 1}, {EXT_KICK_REASON, 1}};
    return e;
}

std::string protocol_team_name(const std::array<char, 10>& field) {
    const char* end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

std::array<char, 10> protocol_team_name_field(const std::string& name) {
    std::array<char, 10> field{};
    std::memcpy(field.data(), name.data(), std::min(name.size(), field.size()));
    return field;
}

// ---- Conversions ----

// The conversions of the shared constants, on the wire's own records.
NetVec3 protocol_point_to_game(NetVec3 w) {
    const auto g = point_wire_to_game(w.x, w.y, w.z);
    return {g[0], g[1], g[2]};
}
NetVec3 protocol_point_to_wire(NetVec3 g) {
    const auto w = point_game_to_wire(g.x, g.y, g.z);
    return {w[0], w[1], w[2]};
}
NetVec3 protocol_dir_to_game(NetVec3 w) {
    return {w.x, -w.z, w.y};
}
NetVec3 protocol_dir_to_wire(NetVec3 g) {
    return {g.x, g.z, -g.y};
}
NetCell protocol_cell_to_game(NetCell w) {
    const MapCell g = cell_store_to_game({w.x, w.y, w.z});
    return {g.x, g.y, g.z};
}
NetCell protocol_cell_to_wire(NetCell g) {
    const MapCell w = cell_game_to_store({g.x, g.y, g.z});
    return {w.x, w.y, w.z};
}

uint32_t protocol_color_to_word(WireColor c) {
    return static_cast<uint32_t>(c.red) | (static_cast<uint32_t>(c.green) << 8) | (static_cast<uint32_t>(c.blue) << 16);
}
WireColor protocol_color_from_word(uint32_t word) {
    return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}
uint32_t protocol_color_to_store(WireColor c) {
    return static_cast<uint32_t>(c.blue) | (static_cast<uint32_t>(c.green) << 8) | (static_cast<uint32_t>(c.red) << 16);
}
WireColor protocol_color_from_store(uint32_t store) {
    return {static_cast<uint8_t>(store), static_cast<uint8_t>(store >> 8), static_cast<uint8_t>(store >> 16)};
}
