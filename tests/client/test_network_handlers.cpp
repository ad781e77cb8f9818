// SPDX-License-Identifier: GPL-3.0-or-later
// The join handlers on their own: the state packet's game-state fields and
// map part, the map start's cache lookup, extension lists, the kick reason
// and notices, and the table's empty slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <libdeflate.h>
#include <mutex>

#include "base/file.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "client/players.h"
#include "protocol/protocol.h"
#include "render/render.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

class Handlers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        map_init(app.world);
        chunk_setup(app.chunks);
    }
    void SetUp() override {
        app.network = Network{};
        map_transfer = MapTransfer{};
    }
};

// Fills both the ctf and the tc part whatever mode is passed, so one helper serves the CTF, TC and
// unknown mode tests. Values differ from field to field so that a swapped or shifted read shows
// up.
PacketStateData state_packet(uint8_t mode) {
    PacketStateData p;
    p.player_id = 9;
    // Colours are given blue first: the state test expects 0x30 as the red fog component and 3 as
    // the red of team 0.
    p.fog_color = {0x10, 0x20, 0x30};
    p.team_colors = {WireColor{1, 2, 3}, WireColor{4, 5, 6}};
    p.team_names = {protocol_team_name_field("Blue"), protocol_team_name_field("Greenhorns")};
    p.mode = mode;
    p.ctf.scores = {3, 4};
    p.ctf.capture_limit = 10;
    // The value 2 has only bit 1 set, which goes with the two entries below: intel[0] holds a
    // position and intel[1] a carrier id. The state test reads back one field of each form.
    p.ctf.intel_flags = 2;
    p.ctf.intel[0] = {0, 100, 200, 30};
    p.ctf.intel[1].carrier = 17;
    p.ctf.base[1] = {500, 256, 40};
    p.tc.count = 3;
    p.tc.territories[2] = {64, 320, 20, 1};
    return p;
}

void feed(PacketHandler h, const std::vector<uint8_t>& payload) {
    ASSERT_NE(h, nullptr);
    h(app, payload);
}

// Maps built with different colours encode to different bytes, so a test can tell which one is in
// the store by comparing whole encodings.
std::vector<uint8_t> vxl_with_mark(uint32_t color) {
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    mapstore_set(m, 3, 4, 50, color);
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

std::vector<uint8_t> zlib(const std::vector<uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    // The buffer starts at the worst-case size and is cut here to the length actually written,
    // since trailing bytes would otherwise be sent as part of the download.
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<uint8_t> store_bytes() {
    std::shared_lock lock(app.world.lock);
    return mapstore_encode(app.world.map);
}

TEST_F(Handlers, StateDataFillsTheGameState) {
    map_transfer.loading = true;
    map_transfer.cached = true; // nothing to decompress
    notice_set(app.game.notice, "Loading", TEXT_WHITE, 100.0f);
    app.camera.mode = CAMERAMODE_FPS;
    feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_CTF)));

    EXPECT_STREQ(app.game.teams[0].name, "Blue");
    EXPECT_STREQ(app.game.teams[1].name, "Greenhorns"); // 10 characters, no terminator on the wire
    EXPECT_EQ(app.game.teams[0].blue, 1);
    EXPECT_EQ(app.game.teams[0].red, 3);
    EXPECT_EQ(gamestate_team_color(app.game, 1), 0x040506u); // 0x00BBGGRR from blue 4, green 5, red 6
    EXPECT_EQ(app.game.mode, GAME_MODE_CTF);
    EXPECT_EQ(app.game.ctf.scores[1], 4);
    EXPECT_EQ(app.game.ctf.intel[1].carrier, 17);
    EXPECT_FLOAT_EQ(app.game.ctf.intel[0].y, 200.0f);
    EXPECT_FLOAT_EQ(app.game.ctf.base[1].x, 500.0f);
    EXPECT_EQ(app.players.local_player_id, 9);
    EXPECT_EQ(app.game.local.health, 100);
    EXPECT_EQ(app.game.local.blocks, 50);
    EXPECT_EQ(app.game.local.grenades, 3);
    EXPECT_FLOAT_EQ(fog_color[0], 0x30 / 255.0f); // red
    EXPECT_FLOAT_EQ(fog_color[2], 0x10 / 255.0f); // blue
    EXPECT_EQ(app.camera.mode, CAMERAMODE_OVERVIEW);
    EXPECT_FALSE(map_transfer.loading);
    EXPECT_FLOAT_EQ(app.game.notice.duration, 0.0f);
    EXPECT_TRUE(app.game.team_menu_open);
}

TEST_F(Handlers, UnknownModeKeepsTheModeData) {
    map_transfer.cached = true;
    feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_TC)));
    EXPECT_EQ(app.game.tc.count, 3);
    EXPECT_EQ(app.game.tc.territories[2].team, 1);
    map_transfer.cached = true;
    PacketStateData odd = state_packet(7);
    odd.team_names[0] = protocol_team_name_field("Odd");
    feed(packet_handlers[15], protocol_payload(odd));
    EXPECT_EQ(app.game.mode, 7);
    EXPECT_STREQ(app.game.teams[0].name, "Odd");
    EXPECT_EQ(app.game.tc.count, 3);
}

TEST_F(Handlers, MapStartThenPiecesThenStateLoadsTheMap) {
    std::vector<uint8_t> vxl = vxl_with_mark(0x00ABCDEF);
    std::vector<uint8_t> z = zlib(vxl);
    // With the flag false the start carries no CRC, so there is no cache lookup and the map has to
    // come from the pieces.
    feed(packet_handlers[18], protocol_payload(PacketMapStart{static_cast<uint32_t>(z.size()), false, 0, ""}));
    EXPECT_TRUE(map_transfer.loading);
    EXPECT_FALSE(map_transfer.has_crc);
    // The last piece may be shorter: 1500 bytes would go out as 700, 700 and 100.
    for(size_t at = 0; at < z.size(); at += 700)
        feed(packet_handlers[19], std::vector<uint8_t>(z.begin() + static_cast<long>(at),
                                                       z.begin() + static_cast<long>(std::min(z.size(), at + 700))));
    EXPECT_EQ(maptransfer_received(), z.size());
    feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_CTF)));
    EXPECT_EQ(store_bytes(), vxl);
    EXPECT_EQ(maptransfer_received(), 0u); // the buffer is released
}

TEST_F(Handlers, CorruptDownloadKeepsTheOldMap) {
    std::vector<uint8_t> before = vxl_with_mark(0x00111111);
    ASSERT_TRUE(handlers_install_map(app, before));
    std::vector<uint8_t> z = zlib(vxl_with_mark(0x00222222));
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"truncated stream", std::vector<uint8_t>(z.begin(), z.begin() + static_cast<long>(z.size() / 2))},
        {"not zlib", std::vector<uint8_t>(5000, 0xAB)},
        {"no data", {}},
        {"valid zlib, not a map", zlib(std::vector<uint8_t>(1000, 7))},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(packet_handlers[18], protocol_payload(PacketMapStart{static_cast<uint32_t>(c.data.size()), false, 0, ""}));
        if(!c.data.empty())
            feed(packet_handlers[19], c.data);
        feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_CTF)));
        EXPECT_EQ(store_bytes(), before);
    }
}

TEST_F(Handlers, Revision4MapStartUsesAMatchingCacheFile) {
    std::filesystem::create_directories("cache");
    std::vector<uint8_t> vxl = vxl_with_mark(0x00333333);
    uint32_t crc = maptransfer_crc32(vxl);
    ASSERT_TRUE(maptransfer_cache_store(app, crc, vxl));
    feed(packet_handlers[18], protocol_payload(PacketMapStart{1234, true, crc, "test"}));
    EXPECT_TRUE(map_transfer.cached);
    EXPECT_EQ(store_bytes(), vxl); // loaded at the map start already
    feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_CTF)));
    EXPECT_EQ(store_bytes(), vxl);

    // A download whose bytes do not match the announced CRC is loaded but not cached.
    std::vector<uint8_t> other = vxl_with_mark(0x00444444);
    std::filesystem::remove(maptransfer_cache_path(app, crc + 1));
    std::vector<uint8_t> z = zlib(other);
    feed(packet_handlers[18], protocol_payload(PacketMapStart{static_cast<uint32_t>(z.size()), true, crc + 1, "x"}));
    EXPECT_FALSE(map_transfer.cached);
    feed(packet_handlers[19], z);
    feed(packet_handlers[15], protocol_payload(state_packet(GAME_MODE_CTF)));
    EXPECT_EQ(store_bytes(), other);
    EXPECT_FALSE(std::filesystem::exists(maptransfer_cache_path(app, crc + 1)));
    std::filesystem::remove(maptransfer_cache_path(app, crc));
}

TEST_F(Handlers, ChatFromTheServerSetsKickReasonAndNotices) {
    struct Case {
        uint8_t sender;
        uint8_t type;
        const char* text;
        const char* kick_reason;
        const char* notice_text;
        uint32_t notice_color;
    } cases[] = {
        {255, CHAT_SYSTEM, "Banned for griefing the base", "Banned for grief", nullptr, 0},
        {255, CHAT_SYSTEM, "Short", "Short", nullptr, 0},
        {3, CHAT_SYSTEM, "not the server", "", nullptr, 0},
        {255, CHAT_NOTICE_RED, "Red alert", "", "Red alert", TEXT_RED},
        {255, CHAT_NOTICE_WHITE, "Fyi", "", "Fyi", TEXT_WHITE},
        {255, CHAT_NOTICE_BEEP1, "Beep", "", "Beep", TEXT_YELLOW},
        {255, CHAT_NOTICE_BEEP2, "Beep beep", "", "Beep beep", TEXT_RED},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        app.network.kick_reason[0] = 0;
        notice_set(app.game.notice, "", 0, 0);
        feed(packet_handlers[17], protocol_payload(PacketChatMessage{c.sender, c.type, c.text}));
        EXPECT_STREQ(app.network.kick_reason, c.kick_reason);
        if(c.notice_text) {
            EXPECT_STREQ(app.game.notice.text, c.notice_text);
            EXPECT_EQ(app.game.notice.color, c.notice_color);
            EXPECT_FLOAT_EQ(app.game.notice.duration, 5.0f);
        }
    }
}

TEST_F(Handlers, TableHoldsEveryServerPacketTheClientReads) {
    for(int id = 0; id < 256; id++) {
        // Ids 0 to 28 and five single ones make 34 handlers; the other 222 slots must be null. A
        // handler added or removed has to be entered here too.
        bool expected = id <= 28 || id == 30 || id == 31 || id == 33 || id == 60 || id == 64;
        EXPECT_EQ(packet_handlers[static_cast<size_t>(id)] != nullptr, expected) << id;
    }
}

TEST_F(Handlers, ShortPayloadsNeverReadPastTheirEnd) {
    // Every prefix of a real packet goes through each handler (run under the
    // sanitizers this shows any read past the payload).
    std::vector<uint8_t> state = protocol_payload(state_packet(GAME_MODE_TC));
    // The leading 3 matches the three byte pairs after it, so each shorter prefix announces more
    // entries than it holds.
    std::vector<uint8_t> ext = {3, 0xC0, 1, 0x00, 1, 0xC2, 1};
    std::vector<uint8_t> start = protocol_payload(PacketMapStart{10, true, 0x01020304, "name"});
    for(const auto& [id, bytes] : {std::pair{15, state}, std::pair{60, ext}, std::pair{18, start}}) {
        // Starts with the empty payload and stops one byte short of the full packet.
        for(size_t n = 0; n < bytes.size(); n++) {
            // Each prefix gets a vector of its own, so a read past its end cannot land unnoticed
            // in the rest of the full packet.
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
            map_transfer.cached = true;
            feed(packet_handlers[static_cast<size_t>(id)], prefix);
        }
    }
}

} // namespace
