// Game protocol: packet ids, one record per packet with its encode and decode,
// and the wire <-> game frame and colour conversions. Shared by the client and
// korvid-server; pure data, no ENet.
//
// Framing: one game packet is one ENet packet, id byte first, then the payload.
// All integers are little-endian, floats IEEE-754 single precision, no padding.
// Wire frame = map store frame: x, y across the 512 x 512 map, z down (0 top,
// 63 bottom). Colours travel as blue, green, red bytes.
//
// Decoding: `protocol_decode(payload, record)` reads the payload (the bytes
// after the id) through ByteReader. A payload shorter than the record's layout
// is dropped: the call logs a warning and returns false, the record is left
// untouched. Extra trailing bytes are ignored.
// Encoding: `protocol_encode(record, writer)` appends the payload only;
// `protocol_payload` returns it as bytes and `protocol_packet` prefixes the id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

inline constexpr uint16_t PROTOCOL_DEFAULT_PORT = 32887;

// Connect data of an ENet connect: the protocol revision the client speaks.
inline constexpr uint32_t PROTOCOL_REVISION_3 = 3;
inline constexpr uint32_t PROTOCOL_REVISION_4 = 4;

// Disconnect codes given as ENet disconnect data.
enum class DisconnectCode : uint32_t {
    Undefined = 0,
    Banned = 1,
    ConnectionLimit = 2,
    WrongProtocol = 3,
    ServerFull = 4,
    ServerShutdown = 5,
    Kicked = 10,
    InvalidName = 20,
};

// Protocol extension ids of packet 60 (0xC0 and above change existing packets).
inline constexpr uint8_t EXT_PLAYER_PROPERTIES = 0x00; // packet 64
inline constexpr uint8_t EXT_256_PLAYERS = 0xC0;       // all ids, 25-byte world update records
inline constexpr uint8_t EXT_MESSAGE_TYPES = 0xC1;     // chat types 3 to 6
inline constexpr uint8_t EXT_KICK_REASON = 0xC2;       // chat type 2 from id 255 before a kick
inline constexpr uint8_t EXT_PACKETLESS_FIRST = 0xC0;

// Team values (int8 on the wire).
inline constexpr int8_t TEAM_SPECTATOR = -1;
// Chat types of packet 17.
inline constexpr uint8_t CHAT_ALL = 0;
inline constexpr uint8_t CHAT_TEAM = 1;
inline constexpr uint8_t CHAT_SYSTEM = 2;
inline constexpr uint8_t CHAT_NOTICE_RED = 3;
inline constexpr uint8_t CHAT_NOTICE_WHITE = 4;
inline constexpr uint8_t CHAT_NOTICE_BEEP1 = 5;
inline constexpr uint8_t CHAT_NOTICE_BEEP2 = 6;
// Player id of messages sent by the server itself.
inline constexpr uint8_t PLAYER_ID_SERVER = 255;

// Block actions of packet 13.
inline constexpr uint8_t BLOCK_ACTION_BUILD = 0;
inline constexpr uint8_t BLOCK_ACTION_DESTROY = 1;
inline constexpr uint8_t BLOCK_ACTION_DESTROY_THREE = 2;
inline constexpr uint8_t BLOCK_ACTION_GRENADE = 3;

// Game modes of packet 15.
inline constexpr uint8_t GAME_MODE_CTF = 0;
inline constexpr uint8_t GAME_MODE_TC = 1;

// The client's packet 34: identifier 'K', version 0.1.5, then the text
// "Korvid (Windows) " and a 7-character source-revision tag.
inline constexpr uint8_t PROTOCOL_CLIENT_IDENTIFIER = 'K';
inline constexpr uint8_t PROTOCOL_VERSION_MAJOR = 0;
inline constexpr uint8_t PROTOCOL_VERSION_MINOR = 1;
inline constexpr uint8_t PROTOCOL_VERSION_REVISION = 5;
inline constexpr const char* PROTOCOL_VERSION_TEXT = "Korvid (Windows) ";
inline constexpr const char* PROTOCOL_SOURCE_TAG = "5e1f0a7";

// A point, direction or velocity (wire or game frame, as the caller states).
struct NetVec3 {
    float x = 0, y = 0, z = 0;
};
// A block cell (wire or game frame).
struct NetCell {
    int32_t x = 0, y = 0, z = 0;
};
// A colour as it travels: blue, green, red bytes.
struct WireColor {
    uint8_t blue = 0, green = 0, red = 0;
};

// ---- Packet records (field order as on the wire) ----

struct PacketPositionData { // 0, S and C: a point, wire frame
    static constexpr uint8_t id = 0;
    static constexpr size_t size = 12;
    float x = 0, y = 0, z = 0;
};

struct PacketOrientationData { // 1, S and C: a direction, wire frame
    static constexpr uint8_t id = 1;
    static constexpr size_t size = 12;
    float x = 0, y = 0, z = 0;
};

// One player record of packet 2 (wire frame).
struct WorldUpdatePlayer {
    uint8_t player_id = 0; // the record index in the 24-byte form
    float x = 0, y = 0, z = 0;    // position
    float ox = 0, oy = 0, oz = 0; // orientation
};

struct PacketWorldUpdate { // 2, S: 24 x n (record i = player i) or 25 x n bytes
    static constexpr uint8_t id = 2;
    static constexpr size_t record_size_short = 24;
    static constexpr size_t record_size_long = 25;
    bool long_form = false; // 25-byte records that carry the player id
    std::vector<WorldUpdatePlayer> players;
};

struct PacketInputData { // 3, S and C
    static constexpr uint8_t id = 3;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    uint8_t keys = 0; // bit 0 forward, 1 backward, 2 left, 3 right, 4 jump, 5 crouch, 6 sneak, 7 sprint
};

struct PacketWeaponInput { // 4, S and C
    static constexpr uint8_t id = 4;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    uint8_t buttons = 0; // bit 0 primary, bit 1 secondary
};

struct PacketSetHP { // 5, S
    static constexpr uint8_t id = 5;
    static constexpr size_t size = 14;
    uint8_t health = 0;
    uint8_t damage_type = 0; // 1 = weapon hit, other = fall
    float source_x = 0, source_y = 0, source_z = 0; // wire frame
};

struct PacketHit { // 5, C
    static constexpr uint8_t id = 5;
    static constexpr size_t size = 2;
    uint8_t player_id = 0; // the player that was hit
    uint8_t hit_type = 0;  // 0 torso, 1 head, 2 arms, 3 legs, 4 melee
};

struct PacketGrenade { // 6, S and C
    static constexpr uint8_t id = 6;
    static constexpr size_t size = 29;
    uint8_t player_id = 0;
    float fuse = 0;                  // seconds until it explodes
    float x = 0, y = 0, z = 0;       // position, wire frame
    float vx = 0, vy = 0, vz = 0;    // velocity, wire frame
};

struct PacketSetTool { // 7, S and C
    static constexpr uint8_t id = 7;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    uint8_t tool = 0; // 0 spade, 1 block, 2 gun, 3 grenade
};

struct PacketSetColor { // 8, S and C
    static constexpr uint8_t id = 8;
    static constexpr size_t size = 4;
    uint8_t player_id = 0;
    WireColor color;
};

struct PacketExistingPlayer { // 9, S and C: 11 bytes + NUL-terminated name
    static constexpr uint8_t id = 9;
    static constexpr size_t size = 11; // without the name
    uint8_t player_id = 0;
    int8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = 0;
    uint32_t kills = 0;
    WireColor color;
    std::string name; // a missing terminator takes the name to the end
};

struct PacketShortPlayerData { // 10, S: payload not read
    static constexpr uint8_t id = 10;
    static constexpr size_t size = 0;
};

struct PacketMoveObject { // 11, S
    static constexpr uint8_t id = 11;
    static constexpr size_t size = 14;
    uint8_t object_id = 0; // mode 0: 0/1 intel of team 0/1, 2/3 base; mode 1: territory
    uint8_t team = 0;
    float x = 0, y = 0, z = 0; // wire frame
};

struct PacketCreatePlayer { // 12, S: 15 bytes + NUL-terminated name
    static constexpr uint8_t id = 12;
    static constexpr size_t size = 15; // without the name
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    int8_t team = 0;
    float x = 0, y = 0, z = 0; // wire frame
    std::string name;
};

struct PacketBlockAction { // 13, S and C
    static constexpr uint8_t id = 13;
    static constexpr size_t size = 14;
    uint8_t player_id = 0;
    uint8_t action = 0; // BLOCK_ACTION_*
    int32_t x = 0, y = 0, z = 0; // block cell, wire frame
};

struct PacketBlockLine { // 14, S and C
    static constexpr uint8_t id = 14;
    static constexpr size_t size = 25;
    uint8_t player_id = 0;
    int32_t start_x = 0, start_y = 0, start_z = 0; // wire frame
    int32_t end_x = 0, end_y = 0, end_z = 0;
};

// The 12 bytes of one intel in the capture-the-intel data: while carried the
// carrier's id and 11 unused bytes, otherwise its position (wire frame).
struct CtfIntel {
    uint8_t carrier = 0;       // meaningful while carried
    float x = 0, y = 0, z = 0; // meaningful while not carried
};

// Mode 0 data of packet 15 (52 bytes).
struct CtfModeData {
    static constexpr size_t size = 52;
    std::array<uint8_t, 2> scores{};
    uint8_t capture_limit = 0;
    uint8_t intel_flags = 0; // bit t set while team t's intel is carried
    std::array<CtfIntel, 2> intel{};
    std::array<NetVec3, 2> base{}; // wire frame
};

struct TcTerritory {
    float x = 0, y = 0, z = 0; // wire frame
    uint8_t team = 0;
};

// Mode 1 data of packet 15 (209 bytes: the count and all 16 slots).
struct TcModeData {
    static constexpr size_t size = 209;
    static constexpr size_t max_territories = 16;
    uint8_t count = 0;
    std::array<TcTerritory, 16> territories{};
};

struct PacketStateData { // 15, S: 31 bytes + mode data (52 or 209)
    static constexpr uint8_t id = 15;
    static constexpr size_t size = 31; // without the mode data
    static constexpr size_t team_name_size = 10;
    uint8_t player_id = 0; // the local player
    WireColor fog_color;
    std::array<WireColor, 2> team_colors{};
    // NUL-padded; a 10-character name has no terminator.
    std::array<std::array<char, 10>, 2> team_names{};
    uint8_t mode = 0; // GAME_MODE_CTF or GAME_MODE_TC; another value carries no mode data
    CtfModeData ctf;  // valid in mode 0
    TcModeData tc;    // valid in mode 1
};

struct PacketKillAction { // 16, S
    static constexpr uint8_t id = 16;
    static constexpr size_t size = 4;
    uint8_t player_id = 0; // victim
    uint8_t killer_id = 0;
    uint8_t kill_type = 0; // 0 weapon, 1 headshot, 2 spade, 3 grenade, 4 fall, 5 team change, 6 weapon change
    uint8_t respawn_time = 0; // seconds
};

struct PacketChatMessage { // 17, S and C: 2 bytes + NUL-terminated text
    static constexpr uint8_t id = 17;
    static constexpr size_t size = 2; // without the text
    uint8_t player_id = 0;
    uint8_t chat_type = 0; // CHAT_*
    std::string message;   // a missing terminator takes the text to the end
};

struct PacketMapStart { // 18, S: 4 bytes (revision 3) or 8 + NUL-terminated name
    static constexpr uint8_t id = 18;
    static constexpr size_t size = 4;
    static constexpr size_t size_with_crc = 8;
    uint32_t map_size = 0; // compressed bytes that follow in packets 19
    bool has_crc = false;  // false for the 4-byte form; the CRC and name follow otherwise
    uint32_t crc32 = 0;    // CRC-32 of the decompressed VXL bytes
    std::string map_name;
};

struct PacketMapChunk { // 19, S: the whole payload is the next compressed piece
    static constexpr uint8_t id = 19;
    static constexpr size_t size = 0;
    std::span<const uint8_t> data; // a view of the decoded payload
};

struct PacketPlayerLeft { // 20, S
    static constexpr uint8_t id = 20;
    static constexpr size_t size = 1;
    uint8_t player_id = 0;
};

struct PacketTerritoryCapture { // 21, S
    static constexpr uint8_t id = 21;
    static constexpr size_t size = 3;
    uint8_t territory = 0;
    uint8_t winning = 0;
    uint8_t team = 0;
};

struct PacketProgressBar { // 22, S
    static constexpr uint8_t id = 22;
    static constexpr size_t size = 7;
    uint8_t territory = 0;
    uint8_t capturing_team = 0;
    int8_t rate = 0;
    float progress = 0; // 0 to 1
};

struct PacketIntelCapture { // 23, S
    static constexpr uint8_t id = 23;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    uint8_t winning = 0;
};

struct PacketIntelPickup { // 24, S
    static constexpr uint8_t id = 24;
    static constexpr size_t size = 1;
    uint8_t player_id = 0;
};

struct PacketIntelDrop { // 25, S
    static constexpr uint8_t id = 25;
    static constexpr size_t size = 13;
    uint8_t player_id = 0;
    float x = 0, y = 0, z = 0; // wire frame
};

struct PacketRestock { // 26, S
    static constexpr uint8_t id = 26;
    static constexpr size_t size = 1;
    uint8_t player_id = 0;
};

struct PacketFogColor { // 27, S: byte 0 unused, then blue, green, red
    static constexpr uint8_t id = 27;
    static constexpr size_t size = 4;
    uint8_t unused = 0;
    WireColor color;
};

struct PacketWeaponReload { // 28, S and C
    static constexpr uint8_t id = 28;
    static constexpr size_t size = 3;
    uint8_t player_id = 0;
    uint8_t clip = 0;
    uint8_t reserve = 0;
};

struct PacketChangeTeam { // 29, C
    static constexpr uint8_t id = 29;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    int8_t team = 0;
};

struct PacketChangeWeapon { // 30, S and C
    static constexpr uint8_t id = 30;
    static constexpr size_t size = 2;
    uint8_t player_id = 0;
    uint8_t weapon = 0;
};

struct PacketHandshakeInit { // 31, S: an opaque challenge of any length
    static constexpr uint8_t id = 31;
    static constexpr size_t size = 0;
    std::vector<uint8_t> challenge;
};

struct PacketMapCached { // 31, C
    static constexpr uint8_t id = 31;
    static constexpr size_t size = 1;
    uint8_t cached = 0; // 1 when the announced map was found in the cache
};

struct PacketHandshakeReturn { // 32, C: the challenge, byte for byte
    static constexpr uint8_t id = 32;
    static constexpr size_t size = 0;
    std::vector<uint8_t> challenge;
};

struct PacketVersionGet { // 33, S: no payload
    static constexpr uint8_t id = 33;
    static constexpr size_t size = 0;
};

struct PacketVersionSend { // 34, C: 4 bytes + text to the end, no terminator
    static constexpr uint8_t id = 34;
    static constexpr size_t size = 4; // without the text
    uint8_t client = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t revision = 0;
    std::string text;
};

struct ExtensionEntry {
    uint8_t id = 0;
    uint8_t version = 0;
};

struct PacketExtInfo { // 60, S and C: count, then (id, version) pairs
    static constexpr uint8_t id = 60;
    static constexpr size_t size = 1; // without the pairs
    std::vector<ExtensionEntry> extensions;
};

struct PacketPlayerProperties { // 64, S (extension 0x00)
    static constexpr uint8_t id = 64;
    static constexpr size_t size = 11;
    uint8_t sub_id = 0; // only 0 is understood
    uint8_t player_id = 0;
    uint8_t health = 0;
    uint8_t blocks = 0;
    uint8_t grenades = 0;
    uint8_t clip = 0;
    uint8_t reserve = 0;
    uint32_t score = 0;
};

// ---- Decode: false (logged, record untouched) when the payload is too short ----

bool protocol_decode(std::span<const uint8_t> payload, PacketPositionData& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketOrientationData& out);
// Form by length: a non-zero multiple of 24 first, else a non-zero multiple of
// 25; any other length is ignored (false, no log line).
bool protocol_decode(std::span<const uint8_t> payload, PacketWorldUpdate& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketInputData& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketWeaponInput& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketSetHP& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketHit& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketGrenade& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketSetTool& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketSetColor& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketExistingPlayer& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketShortPlayerData& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketMoveObject& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketCreatePlayer& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketBlockAction& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketBlockLine& out);
// Needs the 31 fixed bytes plus the mode data of mode 0 or 1; another mode
// decodes the fixed part only and leaves ctf and tc at their defaults.
bool protocol_decode(std::span<const uint8_t> payload, PacketStateData& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketKillAction& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketChatMessage& out);
// Exactly 4 bytes: revision-3 form (no CRC, no name). 5 to 7 bytes are too
// short for the CRC and are dropped.
bool protocol_decode(std::span<const uint8_t> payload, PacketMapStart& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketMapChunk& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketPlayerLeft& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketTerritoryCapture& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketProgressBar& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketIntelCapture& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketIntelPickup& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketIntelDrop& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketRestock& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketFogColor& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketWeaponReload& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketChangeTeam& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketChangeWeapon& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketHandshakeInit& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketMapCached& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketHandshakeReturn& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketVersionGet& out);
bool protocol_decode(std::span<const uint8_t> payload, PacketVersionSend& out);
// Needs at least 1 + 2 n bytes for n = byte 0; otherwise ignored (false, logged).
bool protocol_decode(std::span<const uint8_t> payload, PacketExtInfo& out);
// Needs more than 10 bytes; the sub-id is not checked here.
bool protocol_decode(std::span<const uint8_t> payload, PacketPlayerProperties& out);

// ---- Encode: appends the payload (no id) ----

void protocol_encode(const PacketPositionData& in, ByteWriter& out);
void protocol_encode(const PacketOrientationData& in, ByteWriter& out);
// The 24-byte form writes the records in order (record i must be player i);
// the 25-byte form writes each record's id first.
void protocol_encode(const PacketWorldUpdate& in, ByteWriter& out);
void protocol_encode(const PacketInputData& in, ByteWriter& out);
void protocol_encode(const PacketWeaponInput& in, ByteWriter& out);
void protocol_encode(const PacketSetHP& in, ByteWriter& out);
void protocol_encode(const PacketHit& in, ByteWriter& out);
void protocol_encode(const PacketGrenade& in, ByteWriter& out);
void protocol_encode(const PacketSetTool& in, ByteWriter& out);
void protocol_encode(const PacketSetColor& in, ByteWriter& out);
void protocol_encode(const PacketExistingPlayer& in, ByteWriter& out); // name + NUL
void protocol_encode(const PacketShortPlayerData& in, ByteWriter& out);
void protocol_encode(const PacketMoveObject& in, ByteWriter& out);
void protocol_encode(const PacketCreatePlayer& in, ByteWriter& out); // name + NUL
void protocol_encode(const PacketBlockAction& in, ByteWriter& out);
void protocol_encode(const PacketBlockLine& in, ByteWriter& out);
void protocol_encode(const PacketStateData& in, ByteWriter& out); // mode data by mode
void protocol_encode(const PacketKillAction& in, ByteWriter& out);
void protocol_encode(const PacketChatMessage& in, ByteWriter& out); // text + NUL
void protocol_encode(const PacketMapStart& in, ByteWriter& out);    // 4 bytes unless has_crc
void protocol_encode(const PacketMapChunk& in, ByteWriter& out);
void protocol_encode(const PacketPlayerLeft& in, ByteWriter& out);
void protocol_encode(const PacketTerritoryCapture& in, ByteWriter& out);
void protocol_encode(const PacketProgressBar& in, ByteWriter& out);
void protocol_encode(const PacketIntelCapture& in, ByteWriter& out);
void protocol_encode(const PacketIntelPickup& in, ByteWriter& out);
void protocol_encode(const PacketIntelDrop& in, ByteWriter& out);
void protocol_encode(const PacketRestock& in, ByteWriter& out);
void protocol_encode(const PacketFogColor& in, ByteWriter& out);
void protocol_encode(const PacketWeaponReload& in, ByteWriter& out);
void protocol_encode(const PacketChangeTeam& in, ByteWriter& out);
void protocol_encode(const PacketChangeWeapon& in, ByteWriter& out);
void protocol_encode(const PacketHandshakeInit& in, ByteWriter& out);
void protocol_encode(const PacketMapCached& in, ByteWriter& out);
void protocol_encode(const PacketHandshakeReturn& in, ByteWriter& out);
void protocol_encode(const PacketVersionGet& in, ByteWriter& out);
void protocol_encode(const PacketVersionSend& in, ByteWriter& out); // text without terminator
void protocol_encode(const PacketExtInfo& in, ByteWriter& out);
void protocol_encode(const PacketPlayerProperties& in, ByteWriter& out);

// The payload bytes of a record (what `network_send` takes).
template <class Packet>
std::vector<uint8_t> protocol_payload(const Packet& packet) {
    ByteWriter w;
    protocol_encode(packet, w);
    return std::move(w.bytes);
}

// The whole packet: id byte, then the payload.
template <class Packet>
std::vector<uint8_t> protocol_packet(const Packet& packet) {
    ByteWriter w;
    w.u8(Packet::id);
    protocol_encode(packet, w);
    return std::move(w.bytes);
}

// The client's own packets: packet 34 for this build (4 + 24 text bytes of
// payload) and packet 60 announcing 0x00, 0xC0, 0xC1, 0xC2 at version 1.
PacketVersionSend protocol_client_version();
PacketExtInfo protocol_client_extensions();

// The record name of a packet id in the given direction ("PacketSetHP" for 5
// from the server, "PacketHit" from the client), or nullptr for an unknown id.
const char* protocol_packet_name(uint8_t id, bool from_server);

// A team name field as text: at most 10 characters, up to the first NUL.
std::string protocol_team_name(const std::array<char, 10>& field);
// Fills a team name field: the first 10 bytes of `name`, NUL-padded.
std::array<char, 10> protocol_team_name_field(const std::string& name);

// ---- Frame conversions (wire: z down; game: y up) ----

// Point (player, grenade, intel): wire (x, y, z) -> game (x, 63 - z, y).
NetVec3 protocol_point_to_game(NetVec3 wire);
// Point: game (x, y, z) -> wire (x, z, 63 - y).
NetVec3 protocol_point_to_wire(NetVec3 game);
// Direction or velocity: wire (x, y, z) -> game (x, -z, y).
NetVec3 protocol_dir_to_game(NetVec3 wire);
// Direction or velocity: game (x, y, z) -> wire (x, z, -y).
NetVec3 protocol_dir_to_wire(NetVec3 game);
// Block cell: wire (x, y, z) -> game (x, 63 - z, y), and back.
NetCell protocol_cell_to_game(NetCell wire);
NetCell protocol_cell_to_wire(NetCell game);

// ---- Colours ----

// Wire bytes -> game colour word 0x00BBGGRR (red in the lowest byte).
uint32_t protocol_color_to_word(WireColor c);
// Game colour word 0x00BBGGRR -> wire bytes (the top byte is ignored).
WireColor protocol_color_from_word(uint32_t word);
// Wire bytes <-> map store colour 0x00RRGGBB (blue in the lowest byte).
uint32_t protocol_color_to_store(WireColor c);
WireColor protocol_color_from_store(uint32_t store);
