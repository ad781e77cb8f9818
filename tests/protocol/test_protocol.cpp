// SPDX-License-Identifier: GPL-3.0-or-later
// Packet codec: the exact bytes of every packet layout, the length-chosen forms
// of packets 2 and 18, short payloads, the client's own packets, conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "0D 03 2C010000" -> bytes; spaces are ignored.
Bytes hex(const std::string& text) {
    // An empty text gives no bytes, which the tests use for empty payloads. Text that is not hex
    // makes std::stoi throw, so a typo in a row shows up as a test failure.
    Bytes out;
    std::string digits;
    for(char c : text)
        if(c != ' ')
            digits += c;
    // Digits are taken in pairs: "0D 03" becomes "0D03", read at i = 0 and i = 2 as 0x0D and 0x03.
    // An odd last digit has no partner and is dropped.
    for(size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The tests compare this text instead of the raw vectors, so that a failed comparison prints both
// packets in the notation of the tables.
std::string to_hex(const Bytes& b) {
    std::string s;
    // Four chars are exactly two digits, the space and the terminator that snprintf writes.
    char buf[4];
    for(uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// One row: the record's encoding must equal `wire` (id included); decoding the
// payload and encoding again must give the same bytes; a payload cut below
// `min_payload` bytes must be refused.
struct CodecCase {
    const char* name;
    Bytes wire;
    // Counts payload bytes, without the id. With 0 there is no shorter payload to refuse, so the
    // cut loop does not run.
    size_t min_payload;
    // The two functions hide the record's type, so that cases of different packets fit in one
    // vector.
    std::function<Bytes()> encode;
    // Returns false if the decode refuses the payload, and then leaves the output bytes as they
    // were.
    std::function<bool(std::span<const uint8_t>, Bytes&)> reencode;
};

template <class P>
CodecCase codec_case(const char* name, P record, const std::string& wire, size_t min_payload) {
    // The record is captured by value because the case outlives the argument.
    return CodecCase{name, hex(wire), min_payload, [record] { return protocol_packet(record); },
                     [](std::span<const uint8_t> payload, Bytes& out) {
                         // The second function needs no captured record: the template argument
                         // already fixes which layout it decodes. It starts from a fresh record,
                         // so the bytes it returns come from the payload and not from the sample.
                         P decoded;
                         if(!protocol_decode(payload, decoded))
                             return false;
                         out = protocol_packet(decoded);
                         return true;
                     }};
}

// Floats used below: 1.0 = 0000803F, 2.0 = 00000040, -1.0 = 000080BF,
// 0.5 = 0000003F, 10.0 = 00002041, 20.0 = 0000A041, 5.0 = 0000A040.
std::vector<CodecCase> codec_cases() {
    std::vector<CodecCase> c;
    c.push_back(codec_case("position", PacketPositionData{1.0f, 2.0f, -1.0f}, "00 0000803F 00000040 000080BF", 12));
    c.push_back(
        codec_case("orientation", PacketOrientationData{0.5f, 0.0f, 1.0f}, "01 0000003F 00000000 0000803F", 12));
    c.push_back(codec_case("input", PacketInputData{3, 0x91}, "03 03 91", 2));
    c.push_back(codec_case("weapon input", PacketWeaponInput{7, 2}, "04 07 02", 2));
    // Id 05 stands in two rows with different layouts: 14 payload bytes here, 2 in the hit row
    // below. The bytes alone do not tell them apart; the direction of the packet does.
    c.push_back(codec_case("set hp", PacketSetHP{55, 1, 1.0f, 2.0f, -1.0f}, "05 37 01 0000803F 00000040 000080BF", 14));
    c.push_back(codec_case("hit", PacketHit{9, 1}, "05 09 01", 2));
    // 29 is the player byte plus seven floats of 4 bytes each.
    c.push_back(codec_case("grenade", PacketGrenade{4, 2.0f, 1.0f, 2.0f, 0.5f, -1.0f, 0.0f, 1.0f},
                           "06 04 00000040 0000803F 00000040 0000003F 000080BF 00000000 0000803F", 29));
    c.push_back(codec_case("set tool", PacketSetTool{1, 3}, "07 01 03", 2));
    c.push_back(codec_case("set color", PacketSetColor{2, {0x10, 0x20, 0x30}}, "08 02 10 20 30", 4));
    // Numbers are little-endian, so 0x01020304 is sent as 04 03 02 01, and -1 in a signed byte is
    // FF. The minimum of 11 is 4 single bytes + 4 + 3 color bytes: the name may be missing
    // altogether.
    c.push_back(codec_case("existing player", PacketExistingPlayer{5, -1, 2, 3, 0x01020304, {1, 2, 3}, "Ann"},
                           "09 05 FF 02 03 04030201 01 02 03 416E6E 00", 11));
    c.push_back(codec_case("short player data", PacketShortPlayerData{}, "0A", 0));
    c.push_back(
        codec_case("move object", PacketMoveObject{2, 1, 1.0f, 2.0f, 0.5f}, "0B 02 01 0000803F 00000040 0000003F", 14));
    c.push_back(codec_case("create player", PacketCreatePlayer{6, 1, 0, 10.0f, 20.0f, 5.0f, "Bo"},
                           "0C 06 01 00 00002041 0000A041 0000A040 426F 00", 15));
    // 300 is 0x12C, sent as 2C 01 00 00, and -2 is FE FF FF FF in two's complement. Two bytes and
    // three 4-byte numbers make the 14.
    c.push_back(
        codec_case("block action", PacketBlockAction{3, 1, 300, -2, 63}, "0D 03 01 2C010000 FEFFFFFF 3F000000", 14));
    c.push_back(codec_case("block line", PacketBlockLine{1, 1, 2, 3, 511, 0, 62},
                           "0E 01 01000000 02000000 03000000 FF010000 00000000 3E000000", 25));
    c.push_back(codec_case("kill action", PacketKillAction{1, 2, 3, 5}, "10 01 02 03 05", 4));
    c.push_back(codec_case("chat", PacketChatMessage{255, 2, "bye"}, "11 FF 02 627965 00", 2));
    c.push_back(codec_case("map start rev 3", PacketMapStart{0x00010203, false, 0, ""}, "12 03020100", 4));
    c.push_back(
        codec_case("map start rev 4", PacketMapStart{1000, true, 0xDEADBEEF, "m"}, "12 E8030000 EFBEADDE 6D 00", 4));
    // The array is static because the cases run after this function has returned: a record that
    // holds just a view of these bytes must still find them.
    static const uint8_t piece[] = {1, 2, 3};
    c.push_back(codec_case("map chunk", PacketMapChunk{piece}, "13 01 02 03", 0));
    c.push_back(codec_case("player left", PacketPlayerLeft{7}, "14 07", 1));
    c.push_back(codec_case("territory capture", PacketTerritoryCapture{2, 1, 0}, "15 02 01 00", 3));
    c.push_back(codec_case("progress bar", PacketProgressBar{3, 1, -2, 0.5f}, "16 03 01 FE 0000003F", 7));
    c.push_back(codec_case("intel capture", PacketIntelCapture{4, 1}, "17 04 01", 2));
    c.push_back(codec_case("intel pickup", PacketIntelPickup{9}, "18 09", 1));
    c.push_back(codec_case("intel drop", PacketIntelDrop{9, 1.0f, 2.0f, 0.5f}, "19 09 0000803F 00000040 0000003F", 13));
    c.push_back(codec_case("restock", PacketRestock{1}, "1A 01", 1));
    c.push_back(codec_case("fog color", PacketFogColor{0, {0x80, 0x90, 0xA0}}, "1B 00 80 90 A0", 4));
    c.push_back(codec_case("weapon reload", PacketWeaponReload{1, 10, 50}, "1C 01 0A 32", 3));
    c.push_back(codec_case("change team", PacketChangeTeam{3, -1}, "1D 03 FF", 2));
    c.push_back(codec_case("change weapon", PacketChangeWeapon{3, 2}, "1E 03 02", 2));
    // Id 1F is shared as well: these bytes may have any length, down to none, while the map cached
    // row below needs one byte.
    c.push_back(codec_case("handshake init", PacketHandshakeInit{{0xDE, 0xAD, 0x00, 0x01}}, "1F DEAD0001", 0));
    c.push_back(codec_case("map cached", PacketMapCached{1}, "1F 01", 1));
    c.push_back(codec_case("handshake return", PacketHandshakeReturn{{0xDE, 0xAD}}, "20 DEAD", 0));
    c.push_back(codec_case("version get", PacketVersionGet{}, "21", 0));
    // This text is sent without a terminator, unlike the names and the chat text above.
    c.push_back(codec_case("version send", PacketVersionSend{'X', 1, 2, 3, "ab"}, "22 58 01 02 03 6162", 4));
    // The first byte is the number of pairs. The minimum covers just that byte; a count larger
    // than the pairs that follow is tested in ExtInfoNeedsRoomForEveryPair.
    c.push_back(codec_case("ext info", PacketExtInfo{{{0x00, 1}, {0xC0, 2}}}, "3C 02 00 01 C0 02", 1));
    c.push_back(codec_case("player properties", PacketPlayerProperties{0, 3, 100, 50, 3, 10, 50, 0x0A0B0C0D},
                           "40 00 03 64 32 03 0A 32 0D0C0B0A", 11));
    return c;
}

} // namespace

// The encoding is compared with the written bytes first. A round trip alone would also pass if
// encoder and decoder shared the same mistake, such as two swapped fields.
TEST(ProtocolCodec, EveryLayoutEncodesDecodesAndRefusesShortPayloads) {
    for(const CodecCase& c : codec_cases()) {
        SCOPED_TRACE(c.name);
        Bytes encoded = c.encode();
        EXPECT_EQ(to_hex(encoded), to_hex(c.wire));
        // Must stop the test here: with an empty row, size() - 1 below would wrap around to a huge
        // length.
        ASSERT_FALSE(c.wire.empty());

        // The decoder takes the payload without the id byte, so the view starts one byte in.
        std::span<const uint8_t> payload(c.wire.data() + 1, c.wire.size() - 1);
        Bytes again;
        ASSERT_TRUE(c.reencode(payload, again));
        EXPECT_EQ(to_hex(again), to_hex(c.wire));

        // For a minimum of 14 this tries 0 to 13 bytes. The exact minimum is not tried here, since
        // some layouts accept it and others depend on what follows.
        for(size_t cut = 0; cut < c.min_payload; cut++) {
            Bytes dummy;
            EXPECT_FALSE(c.reencode(payload.first(cut), dummy)) << "payload of " << cut << " bytes";
        }
    }
}

// The 13 bytes hold complete values for the first fields. A decoder that wrote into the record as
// it read would leave player_id 1 and x 5 behind, so the old 9 and 7 show that nothing was stored.
TEST(ProtocolCodec, RefusedDecodeLeavesRecordUntouched) {
    PacketBlockAction record{9, 2, 7, 8, 9};
    Bytes short_payload = hex("01 00 05000000 06000000 070000"); // 13 of 14 bytes
    EXPECT_FALSE(protocol_decode(short_payload, record));
    EXPECT_EQ(record.player_id, 9);
    EXPECT_EQ(record.x, 7);
    EXPECT_EQ(record.z, 9);
}

TEST(ProtocolCodec, TextFieldsWithoutTerminatorRunToTheEnd) {
    PacketChatMessage chat;
    ASSERT_TRUE(protocol_decode(hex("03 00 6869"), chat));
    EXPECT_EQ(chat.message, "hi");
    // The record still holds "hi" from the decode before, so this also shows that an absent text
    // replaces the old one with an empty one.
    ASSERT_TRUE(protocol_decode(hex("03 00"), chat));
    EXPECT_EQ(chat.message, "");
    // Bytes after the terminator are not part of the text.
    ASSERT_TRUE(protocol_decode(hex("03 00 6869 00 7A7A"), chat));
    EXPECT_EQ(chat.message, "hi");

    PacketExistingPlayer p;
    // The first 11 bytes are the fixed fields; the last two, 44 and 45, are the whole name.
    ASSERT_TRUE(protocol_decode(hex("05 00 00 02 00000000 000000 4445"), p));
    EXPECT_EQ(p.name, "DE");
    // The sender's packet 9 is 12 + name length + 1 bytes with the terminator.
    PacketExistingPlayer join{1, 0, 0, 2, 0, {}, "Deuce"};
    // The 12 is the id byte plus the 11 fixed bytes; protocol_packet counts the id,
    // protocol_payload does not.
    EXPECT_EQ(protocol_packet(join).size(), 12u + 5u + 1u);
    PacketChatMessage line{1, 0, "hello"};
    EXPECT_EQ(protocol_packet(line).size(), 3u + 5u + 1u);
}

// Packet 2 has no field that names its form. A length divisible by 24 is read as records without
// ids, otherwise one divisible by 25 as records with ids, and any other length is refused, as is
// 0.
TEST(ProtocolCodec, WorldUpdateFormIsChosenByLength) {
    struct Case {
        size_t length;
        bool accepted;
        bool long_form;
        size_t records;
    };
    // 600 divides by both sizes and must give 25 records without ids, not 24 with them. 49 is one
    // more than 2 x 24 and one less than 2 x 25, so neither form takes it.
    const Case cases[] = {
        {24, true, false, 1}, {48, true, false, 2}, {600, true, false, 25}, // 600 = 24 x 25 = 25 x 24
        {25, true, true, 1},  {50, true, true, 2},  {49, false, false, 0},
        {0, false, false, 0}, {1, false, false, 0}, {26, false, false, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes payload(c.length);
        // Puts 40, 41, 42 and so on at offsets 0, 25, 50, where the long form keeps its ids. In
        // the 24-byte form the same bytes fall inside floats, which this test does not look at.
        for(size_t i = 0; i < c.length; i++)
            payload[i] = static_cast<uint8_t>(i % 25 == 0 ? 40 + i / 25 : 0);
        PacketWorldUpdate u;
        // An assertion and not an expectation, because the checks below index into the decoded
        // players.
        ASSERT_EQ(protocol_decode(payload, u), c.accepted);
        if(!c.accepted)
            continue;
        EXPECT_EQ(u.long_form, c.long_form);
        ASSERT_EQ(u.players.size(), c.records);
        // In the short form the id is the record's position; in the long form it is the byte
        // written above, so record 1 of the 50-byte case is player 41.
        for(size_t i = 0; i < c.records; i++)
            EXPECT_EQ(u.players[i].player_id, c.long_form ? 40 + i : i);
    }
}

TEST(ProtocolCodec, WorldUpdateRecordFields) {
    // Two 25-byte records: player 7 at (1, 2, 0.5) facing (-1, 0, 1), player 200 at zero.
    Bytes payload = hex("07 0000803F 00000040 0000003F 000080BF 00000000 0000803F"
                        "C8 00000000 00000000 00000000 00000000 00000000 00000000");
    PacketWorldUpdate u;
    ASSERT_TRUE(protocol_decode(payload, u));
    ASSERT_EQ(u.players.size(), 2u);
    EXPECT_EQ(u.players[0].player_id, 7);
    EXPECT_FLOAT_EQ(u.players[0].y, 2.0f);
    EXPECT_FLOAT_EQ(u.players[0].z, 0.5f);
    EXPECT_FLOAT_EQ(u.players[0].ox, -1.0f);
    EXPECT_FLOAT_EQ(u.players[0].oz, 1.0f);
    EXPECT_EQ(u.players[1].player_id, 200);
    // Encoding follows long_form, which the decode has set from the length, so the ids come back
    // too.
    EXPECT_EQ(protocol_payload(u), payload);

    // The 24-byte form drops the ids: record i is player i.
    u.long_form = false;
    Bytes short_form = protocol_payload(u);
    ASSERT_EQ(short_form.size(), 48u);
    // The first short record equals bytes 1 to 24 of the long one: the same six floats without the
    // leading id.
    EXPECT_EQ(Bytes(short_form.begin(), short_form.begin() + 24), Bytes(payload.begin() + 1, payload.begin() + 25));
}

TEST(ProtocolCodec, MapStartFormIsChosenByLength) {
    PacketMapStart m;
    // 10 27 00 00 is 0x2710, or 10000. Four bytes are the size alone, the revision 3 form.
    ASSERT_TRUE(protocol_decode(hex("10270000"), m));
    EXPECT_EQ(m.map_size, 10000u);
    EXPECT_FALSE(m.has_crc);
    EXPECT_EQ(m.map_name, "");

    // 5 to 7 bytes cannot hold the CRC.
    for(const char* cut : {"10270000 01", "10270000 0102", "10270000 010203"}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(protocol_decode(hex(cut), m));
    }

    // Eight bytes are the shortest form with a CRC; the name may then be missing and reads as
    // empty.
    ASSERT_TRUE(protocol_decode(hex("10270000 78563412"), m));
    EXPECT_TRUE(m.has_crc);
    EXPECT_EQ(m.crc32, 0x12345678u);
    EXPECT_EQ(m.map_name, "");

    ASSERT_TRUE(protocol_decode(hex("10270000 78563412 6876616C6C6579 00"), m));
    EXPECT_EQ(m.map_name, "hvalley");

    // A revision-3 map start encodes as exactly 4 bytes whatever the other fields hold.
    EXPECT_EQ(protocol_payload(PacketMapStart{5, false, 0xFFFFFFFF, "x"}).size(), 4u);
}

TEST(ProtocolCodec, ExtInfoNeedsRoomForEveryPair) {
    PacketExtInfo e;
    // Three pairs need 1 + 3 x 2 = 7 bytes and 5 are given. The list is refused as a whole, not
    // shortened to the pairs that fit.
    EXPECT_FALSE(protocol_decode(hex("03 00 01 C0 01"), e)); // 3 pairs announced, 2 present
    EXPECT_FALSE(protocol_decode(hex(""), e));
    ASSERT_TRUE(protocol_decode(hex("00"), e));
    EXPECT_TRUE(e.extensions.empty());
    ASSERT_TRUE(protocol_decode(hex("02 00 01 C2 03 FF"), e)); // a trailing byte is ignored
    ASSERT_EQ(e.extensions.size(), 2u);
    EXPECT_EQ(e.extensions[1].id, 0xC2);
    EXPECT_EQ(e.extensions[1].version, 3);
}

TEST(ProtocolCodec, ClientsOwnPackets) {
    // After the id comes the count 4, then the pairs of id and version, each with version 1.
    EXPECT_EQ(protocol_packet(protocol_client_extensions()), hex("3C 04 00 01 C0 01 C1 01 C2 01"));

    Bytes version = protocol_packet(protocol_client_version());
    // 5 is the id and the four fixed bytes; 24 is the 17-character prefix and the 7-character tag
    // checked below. A change to either length must be made here too.
    ASSERT_EQ(version.size(), 5u + 24u);
    EXPECT_EQ(Bytes(version.begin(), version.begin() + 5), hex("22 4B 00 01 05"));
    std::string text(version.begin() + 5, version.end());
    EXPECT_EQ(text.substr(0, 17), "Korvid (Windows) ");
    std::string tag = text.substr(17);
    ASSERT_EQ(tag.size(), 7u);
    // The tag's value is left open: any seven hex digits pass. The cast matters because isxdigit
    // is undefined for negative char values.
    for(char ch : tag)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(ch))) << tag;
}

namespace {

// Writes 12 bytes in the order x, y, z, the unit that the mode data below is built from.
void write_f3(ByteWriter& w, float x, float y, float z) {
    w.f32(x);
    w.f32(y);
    w.f32(z);
}

// The 31 fixed bytes of packet 15 as a server lays them out.
Bytes state_header(uint8_t mode) {
    // The 31 bytes are 1 id, 9 color bytes, two names of 10 and the mode, which is last. Tests
    // that append mode data rely on that.
    ByteWriter w;
    w.u8(7);                                     // local player id
    for(uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 9}) // fog, team 0, team 1 (blue, green, red)
        w.u8(b);
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    w.write("Blue\0\0\0\0\0\0", 10);
    w.write("ABCDEFGHIJ", 10); // a 10-character name has no terminator
    w.u8(mode);
    return w.bytes;
}

} // namespace

TEST(ProtocolCodec, StateDataCaptureTheIntel) {
    ByteWriter w;
    // The temporary vector lives until the end of this statement, long enough for write to use its
    // data.
    w.write(state_header(0).data(), 31);
    w.u8(3);                       // team 0 score
    w.u8(4);                       // team 1 score
    w.u8(10);                      // capture limit
    // The value 2 is bit 1, for team 1. It decides how that team's 12 bytes below are read: as a
    // carrier id and filler, not as a position.
    w.u8(2);                       // team 1's intel is carried
    write_f3(w, 1.0f, 2.0f, 0.5f); // team 0's intel lies here
    w.u8(9);                       // team 1's intel: carrier 9, 11 unused bytes
    w.zeros(11);
    write_f3(w, 10.0f, 20.0f, 5.0f);
    write_f3(w, 0.5f, 0.5f, 0.5f);
    // 52 is four single bytes and four blocks of 12: two for the intel and two for the bases. A
    // carried intel takes the same room as one on the ground.
    ASSERT_EQ(w.bytes.size(), 31u + 52u);

    PacketStateData s;
    ASSERT_TRUE(protocol_decode(w.bytes, s));
    EXPECT_EQ(s.player_id, 7);
    EXPECT_EQ(s.fog_color.blue, 1);
    EXPECT_EQ(s.fog_color.red, 3);
    EXPECT_EQ(s.team_colors[0].blue, 4);
    EXPECT_EQ(s.team_colors[1].red, 9);
    EXPECT_EQ(protocol_team_name(s.team_names[0]), "Blue");
    EXPECT_EQ(protocol_team_name(s.team_names[1]), "ABCDEFGHIJ");
    EXPECT_EQ(s.mode, GAME_MODE_CTF);
    EXPECT_EQ(s.ctf.scores[0], 3);
    EXPECT_EQ(s.ctf.scores[1], 4);
    EXPECT_EQ(s.ctf.capture_limit, 10);
    EXPECT_FLOAT_EQ(s.ctf.intel[0].y, 2.0f);
    EXPECT_EQ(s.ctf.intel[1].carrier, 9);
    EXPECT_FLOAT_EQ(s.ctf.base[0].x, 10.0f);
    EXPECT_FLOAT_EQ(s.ctf.base[1].z, 0.5f);
    // The bytes can match only because the 11 unused ones were written as zeros above; the encoder
    // writes zeros there whatever was received.
    EXPECT_EQ(protocol_payload(s), w.bytes);

    // One byte short of the mode data, then one byte short of the fixed part: both must be
    // refused.
    Bytes cut(w.bytes.begin(), w.bytes.end() - 1);
    EXPECT_FALSE(protocol_decode(cut, s));
    EXPECT_FALSE(protocol_decode(std::span<const uint8_t>(w.bytes).first(30), s));
}

TEST(ProtocolCodec, StateDataTerritoryControlAndUnknownMode) {
    ByteWriter w;
    w.write(state_header(1).data(), 31);
    // The count is 2, yet 16 territories follow. The layout has a fixed size, 1 + 16 x 13 = 209
    // bytes, and the count does not shorten it.
    w.u8(2);
    for(int k = 0; k < 16; k++) {
        // The last territory gets its own values, so that a reader that stops early or repeats one
        // entry is noticed.
        write_f3(w, k == 15 ? 10.0f : 1.0f, 2.0f, 0.5f);
        w.u8(k == 15 ? 1 : 0);
    }
    ASSERT_EQ(w.bytes.size(), 31u + 209u);
    PacketStateData s;
    ASSERT_TRUE(protocol_decode(w.bytes, s));
    EXPECT_EQ(s.mode, GAME_MODE_TC);
    EXPECT_EQ(s.tc.count, 2);
    EXPECT_FLOAT_EQ(s.tc.territories[15].x, 10.0f);
    EXPECT_EQ(s.tc.territories[15].team, 1);
    EXPECT_FLOAT_EQ(s.tc.territories[0].z, 0.5f);
    EXPECT_EQ(protocol_payload(s), w.bytes);
    // This length would be complete for mode 0. It is refused here because the mode byte, not the
    // length, sets how much data must follow.
    EXPECT_FALSE(protocol_decode(std::span<const uint8_t>(w.bytes).first(31 + 52), s));

    // Another mode carries no mode data: the 31 fixed bytes decode.
    Bytes other = state_header(2);
    // The record still carries the territories of the earlier decode. Encoding it gives 31 bytes
    // all the same, since the mode selects what is written.
    ASSERT_TRUE(protocol_decode(other, s));
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(protocol_payload(s), other);
}

TEST(ProtocolCodec, TeamNameFieldIsCutAndPadded) {
    // The first ten characters fill the field, the space included, so no terminator is left;
    // protocol_team_name must therefore stop at the field's end as well as at a zero.
    auto field = protocol_team_name_field("Greenland Team");
    EXPECT_EQ(std::string(field.begin(), field.end()), "Greenland ");
    field = protocol_team_name_field("Red");
    EXPECT_EQ(protocol_team_name(field), "Red");
    EXPECT_EQ(field[3], '\0');
    EXPECT_EQ(field[9], '\0');
}

TEST(ProtocolConversions, FramesAndColours) {
    // The wire's z grows downward and the game's y grows upward: y = 63 - 5 = 58, and the wire's y
    // becomes the game's z.
    NetVec3 p = protocol_point_to_game({10.0f, 20.0f, 5.0f});
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 58.0f);
    EXPECT_FLOAT_EQ(p.z, 20.0f);
    NetVec3 back = protocol_point_to_wire(p);
    EXPECT_FLOAT_EQ(back.x, 10.0f);
    EXPECT_FLOAT_EQ(back.y, 20.0f);
    EXPECT_FLOAT_EQ(back.z, 5.0f);

    // Directions swap the same axes and flip the sign but get no offset of 63. Using the point
    // conversion for them would give 62 here instead of -1.
    NetVec3 d = protocol_dir_to_game({0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(d.x, 0.0f);
    EXPECT_FLOAT_EQ(d.y, -1.0f);
    EXPECT_FLOAT_EQ(d.z, 0.0f);
    NetVec3 dw = protocol_dir_to_wire({0.25f, 1.0f, -0.5f});
    EXPECT_FLOAT_EQ(dw.x, 0.25f);
    EXPECT_FLOAT_EQ(dw.y, -0.5f);
    EXPECT_FLOAT_EQ(dw.z, -1.0f);

    // Cells follow the same rule in whole numbers: wire z 63 becomes y = 63 - 63 = 0, the lowest
    // layer.
    NetCell cell = protocol_cell_to_game({300, 12, 63});
    EXPECT_EQ(cell.x, 300);
    EXPECT_EQ(cell.y, 0);
    EXPECT_EQ(cell.z, 12);
    NetCell cw = protocol_cell_to_wire(cell);
    EXPECT_EQ(cw.y, 12);
    EXPECT_EQ(cw.z, 63);

    WireColor wire{0x10, 0x20, 0x30}; // blue, green, red
    // The word has red in its low byte, here 0x00102030, while the store value below has red above
    // green and blue, 0x302010. Mixing up the two swaps red and blue.
    uint32_t word = protocol_color_to_word(wire);
    EXPECT_EQ(word & 0xFF, 0x30u);
    EXPECT_EQ((word >> 8) & 0xFF, 0x20u);
    EXPECT_EQ((word >> 16) & 0xFF, 0x10u);
    EXPECT_EQ(word >> 24, 0u);
    // The top byte is set to FF to show that it is ignored on the way back.
    WireColor round = protocol_color_from_word(0xFF000000u | word);
    EXPECT_EQ(round.blue, 0x10);
    EXPECT_EQ(round.green, 0x20);
    EXPECT_EQ(round.red, 0x30);
    EXPECT_EQ(protocol_color_to_store(wire), 0x302010u);
    // The 7F on top is not part of the color: red is 67, green 40 and blue 28.
    WireColor from_store = protocol_color_from_store(0x7F674028u);
    EXPECT_EQ(from_store.red, 0x67);
    EXPECT_EQ(from_store.blue, 0x28);
}

// The second argument is true for packets from the server. An id with no known packet gives a null
// pointer, which callers must handle before printing it.
TEST(ProtocolCodec, PacketNamesByDirection) {
    EXPECT_STREQ(protocol_packet_name(5, true), "PacketSetHP");
    EXPECT_STREQ(protocol_packet_name(5, false), "PacketHit");
    EXPECT_STREQ(protocol_packet_name(31, true), "PacketHandshakeInit");
    EXPECT_STREQ(protocol_packet_name(31, false), "PacketMapCached");
    EXPECT_STREQ(protocol_packet_name(64, true), "PacketPlayerProperties");
    EXPECT_EQ(protocol_packet_name(35, true), nullptr);
    EXPECT_EQ(protocol_packet_name(255, true), nullptr);
}

namespace {

// Fills every field of a layout with non-zero values (texts "abc", byte runs
// 1 2 3, two list entries, three player records), present parts included.
struct SampleFiller {
    uint8_t next = 1;

    // A record's fields function calls this with its fields in wire order; the fold passes them on
    // from left to right, so a given layout gets the same values on each run.
    template <class... F>
    void operator()(F&&... f) {
        (field(f), ...);
    }

    uint8_t byte() {
        uint8_t b = next;
        // Goes from 255 back to 1, so 0 does not occur. A zero could not be told from a field that
        // was skipped.
        next = static_cast<uint8_t>(next == 255 ? 1 : next + 1);
        return b;
    }
    void field(uint8_t& x) { x = byte(); }
    void field(int8_t& x) { x = static_cast<int8_t>(byte()); }
    void field(char& x) { x = static_cast<char>('a' + byte() % 26); }
    // All four bytes are equal, as 0x05050505 for 5, so a wrong byte order would not show here.
    // The written rows of codec_cases cover that.
    void field(uint32_t& x) { x = 0x01010101u * byte(); }
    void field(int32_t& x) { x = -static_cast<int32_t>(byte()); }
    // A quarter is exact in binary, so the value passes through the float unchanged.
    void field(float& x) { x = byte() + 0.25f; }
    template <class T, size_t N>
    void field(std::array<T, N>& a) {
        for(T& e : a)
            field(e);
    }
    template <class T>
    requires requires(T& t, SampleFiller& s) { T::fields(t, s); }
    // Nested records are filled by the same walk through their own fields. The constraint keeps
    // this overload away from types without a fields function.
    void field(T& record) { T::fields(record, *this); }
    void field(Unused) {}
    void field(TextTail<std::string> t) { t.text = "abc"; }
    void field(BytesTail<std::vector<uint8_t>> b) { b.bytes = {1, 2, 3}; }
    void field(BytesTail<std::span<const uint8_t>> b) {
        // Static because the record keeps a view of these bytes after this call ends.
        static const uint8_t piece[] = {1, 2, 3};
        b.bytes = piece;
    }
    template <class V>
    void field(CountedList<V> list) {
        list.items.resize(2);
        for(auto& e : list.items)
            field(e);
    }
    template <class V>
    void field(RecordRun<V, bool> run) {
        run.items.resize(3);
        for(size_t i = 0; i < run.items.size(); i++) {
            // A decode of the form without ids numbers the records 0, 1, 2, so the samples hold
            // those numbers. The run's form flag is not touched here; samples() switches it.
            run.items[i].player_id = static_cast<uint8_t>(i); // the plain form's ids
            field(run.items[i]);
        }
    }
    template <class Body>
    void field(OptionalPart<Body> part) {
        // A part that is absent is left alone. samples() sets the mode of PacketStateData and
        // fills the matching part itself.
        if(part.present)
            part.body();
    }
    template <class Body>
    void field(TrailingPart<bool, Body> part) {
        // Set before the body is filled, so the first sample of a packet with a trailing part is
        // its longest form.
        part.present = true;
        part.body();
    }
};

template <class P>
P filled() {
    // Value-initialized, so that fields the filler leaves alone have a definite value.
    P p{};
    SampleFiller f;
    P::fields(p, f);
    return p;
}

// Every form a packet's layout can take: the filled record, plus the forms
// that a field or the length selects.
template <class P>
std::vector<P> samples() {
    // The generic sample comes first for each type. The branches below change a copy step by step
    // and push_back copies it again, so later changes do not reach samples already stored.
    std::vector<P> out{filled<P>()};
    P p = out[0];
    if constexpr(std::is_same_v<P, PacketStateData>) {
        SampleFiller f;
        p.mode = GAME_MODE_CTF;
        f(p.ctf);
        // Must come after the fill, which would overwrite it. The values 2 and 1 make each team's
        // intel carried in turn, so both readings of each 12-byte block are encoded.
        p.ctf.intel_flags = 2; // team 1's intel carried
        out.push_back(p);
        p.ctf.intel_flags = 1;
        out.push_back(p);
        p.mode = GAME_MODE_TC;
        f(p.tc);
        out.push_back(p);
    } else if constexpr(std::is_same_v<P, PacketWorldUpdate>) {
        p.long_form = true;
        // An id that differs from the record's position shows whether the long form really sends
        // it.
        p.players[0].player_id = 200;
        out.push_back(p);
        p.players.resize(1);
        out.push_back(p);
    } else if constexpr(std::is_same_v<P, PacketMapStart>) {
        p.has_crc = false;
        out.push_back(p);
    } else if constexpr(std::is_same_v<P, PacketExtInfo>) {
        p.extensions.clear();
        out.push_back(p);
    }
    return out;
}

// Encode -> decode -> encode gives the same bytes. Every cut of the payload is
// either refused, leaving the record as it was, or is itself a whole packet:
// it re-encodes to the cut bytes (plus the terminator of a cut text). A cut
// below the sender's minimum size is always refused.
template <class P>
void check_layout(PacketSource from) {
    SCOPED_TRACE(P::record_name);
    // The lookup needs the sender as well as the id, because an id can stand for two packets.
    const PacketInfo& info = protocol_packet_info(from, P::id);
    EXPECT_STREQ(info.name, P::record_name);
    // The table's minimum is compared with the one computed from the layout, so a changed layout
    // cannot leave an old limit behind in the dispatch check.
    EXPECT_EQ(info.min_size, protocol_min_size<P>());

    for(const P& sample : samples<P>()) {
        Bytes bytes = protocol_payload(sample);
        SCOPED_TRACE(to_hex(bytes));
        P decoded;
        ASSERT_TRUE(protocol_decode(bytes, decoded));
        EXPECT_EQ(to_hex(protocol_payload(decoded)), to_hex(bytes));

        // Stops one byte before the full length, which was accepted just above.
        for(size_t cut = 0; cut < bytes.size(); cut++) {
            SCOPED_TRACE(cut);
            Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            // Starts as the full sample and not empty, so that a refused decode which still wrote
            // a field would change the bytes encoded from it.
            P record = sample;
            bool accepted = protocol_decode(part, record);
            Bytes again = protocol_payload(record);
            if(!accepted) {
                EXPECT_EQ(to_hex(again), to_hex(bytes)) << "a refused decode changed the record";
                continue;
            }
            EXPECT_GE(cut, protocol_min_size<P>());
            // A chat text "abc" cut after "ab" is still a valid packet, and encoding it adds the
            // zero that was cut off. Layouts that end in raw bytes or whole records give back the
            // cut itself.
            Bytes terminated = part;
            terminated.push_back(0);
            EXPECT_TRUE(again == part || again == terminated) << "accepted as " << to_hex(again);
        }
    }
}

template <class... P>
void check_layouts(PacketList<P...>, PacketSource from) {
    (check_layout<P>(from), ...);
}

} // namespace

TEST(ProtocolLayouts, EveryPacketRoundTripsAndRefusesCutPayloads) {
    check_layouts(ServerPackets{}, PacketSource::Server);
    check_layouts(ClientPackets{}, PacketSource::Client);
}

namespace {

struct DispatchLog {
    int calls = 0;
    size_t last_size = 0;
};

// Records the size to show that the handler gets the payload whole, without the id and not
// shortened to the minimum.
void count_call(DispatchLog& log, std::span<const uint8_t> payload) {
    log.calls++;
    log.last_size = payload.size();
}

} // namespace

TEST(ProtocolDispatch, MinimumSizeOfTheSenderIsCheckedBeforeTheHandler) {
    PacketTable<PacketSource::Server, DispatchLog> from_server;
    PacketTable<PacketSource::Client, DispatchLog> from_client;
    // Ids 7 and 34 are left out on purpose of the cases below: with no handler set, the result is
    // Unknown whatever the length.
    for(uint8_t id : {2, 5, 15, 18, 31, 60, 200}) {
        from_server[id] = count_call;
        from_client[id] = count_call;
    }
    struct Case {
        PacketSource from;
        uint8_t id;
        size_t length;
        PacketDispatch result;
    };
    const Case cases[] = {
        {PacketSource::Server, 5, 13, PacketDispatch::Dropped}, // PacketSetHP needs 14
        {PacketSource::Server, 5, 14, PacketDispatch::Handled},
        {PacketSource::Client, 5, 1, PacketDispatch::Dropped}, // PacketHit needs 2
        {PacketSource::Client, 5, 2, PacketDispatch::Handled},
        {PacketSource::Server, 31, 0, PacketDispatch::Handled}, // a challenge of any length
        {PacketSource::Client, 31, 0, PacketDispatch::Dropped}, // PacketMapCached needs 1
        {PacketSource::Server, 15, 30, PacketDispatch::Dropped},
        {PacketSource::Server, 15, 31, PacketDispatch::Handled}, // the mode data is the decoder's check
        {PacketSource::Server, 18, 3, PacketDispatch::Dropped},
        {PacketSource::Server, 18, 5, PacketDispatch::Handled}, // 5 to 7 bytes: the decoder drops them
        {PacketSource::Server, 60, 0, PacketDispatch::Dropped},
        {PacketSource::Server, 2, 1, PacketDispatch::Handled},   // the length picks the form
        {PacketSource::Client, 200, 0, PacketDispatch::Handled}, // no record: nothing to check
        {PacketSource::Server, 7, 2, PacketDispatch::Unknown},
        {PacketSource::Client, 34, 10, PacketDispatch::Unknown},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.from == PacketSource::Server ? "server " : "client ") << int(c.id)
                                        << " with " << c.length << " bytes");
        // The content does not matter, because dispatch checks the length alone and leaves
        // decoding to the handler.
        Bytes payload(c.length, 0x11);
        DispatchLog log;
        // The sender is part of the table's type, so the table picked here also decides which
        // minimum applies: id 5 needs 14 bytes from a server and 2 from a client.
        PacketDispatch result = c.from == PacketSource::Server ? protocol_dispatch(from_server, c.id, payload, log)
                                                               : protocol_dispatch(from_client, c.id, payload, log);
        EXPECT_EQ(result, c.result);
        // The log is new for each case, so this also proves that dropped and unknown packets do
        // not reach a handler.
        EXPECT_EQ(log.calls, c.result == PacketDispatch::Handled ? 1 : 0);
        if(log.calls) {
            EXPECT_EQ(log.last_size, c.length);
        }
    }

    // The client's shape: handlers that take the payload only.
    PacketTable<PacketSource::Server> bare;
    // With no context type in the table, the handler and protocol_dispatch both go without that
    // argument; the size check stays the same, as the 13-byte call shows.
    bare[PacketSetHP::id] = [](std::span<const uint8_t>) {};
    Bytes hp(14);
    EXPECT_EQ(protocol_dispatch(bare, PacketSetHP::id, hp), PacketDispatch::Handled);
    EXPECT_EQ(protocol_dispatch(bare, PacketSetHP::id, std::span<const uint8_t>(hp).first(13)),
              PacketDispatch::Dropped);
    EXPECT_EQ(protocol_dispatch(bare, PacketSetTool::id, hp), PacketDispatch::Unknown);
}
