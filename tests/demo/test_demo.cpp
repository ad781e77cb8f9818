// SPDX-License-Identifier: GPL-3.0-or-later
// Demo files: the writer and reader round trip, files cut at every byte of
// their records, hostile headers, maps and records, the map check, file names
// and the threaded file writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>

#include "base/bytes.h"
#include "base/file.h"
#include "demo/demo.h"
#include "demo/demofile.h"
#include "protocol/protocol.h"

namespace {

std::vector<uint8_t> zlib(const std::vector<uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

struct Written {
    DemoRecordType type;
    uint32_t time;
    std::vector<uint8_t> packet;
};

// A small demo: a "map" of patterned bytes in three pieces, a keyframe at 0
// and at 10 s, chat and world updates between.
struct Fixture {
    DemoHeader header;
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> compressed;
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<Written> records;
    std::vector<uint8_t> bytes;
    size_t records_start = 0;
    std::vector<size_t> boundaries; // offsets where a record ends

    Fixture() {
        header.protocol_revision = PROTOCOL_REVISION_4;
        header.recorder_id = 7;
        header.recorder_name = "Deuce";
        header.server_name = "Korvid LAN server";
        header.server_address = "zev://127.0.0.1:32887";
        header.date = 1798761600;
        header.map_name = "seed-7";
        for(size_t i = 0; i < 50000; i++)
            vxl.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
        header.map_crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());
        compressed = zlib(vxl);
        size_t third = compressed.size() / 3 + 1;
        for(size_t at = 0; at < compressed.size(); at += third)
            pieces.emplace_back(compressed.begin() + at, compressed.begin() + std::min(compressed.size(), at + third));
        auto keyframe = [&](uint32_t t) {
            records.push_back({DemoRecordType::KeyframeStart, t, {}});
            PacketStateData state;
            state.player_id = 7;
            state.mode = GAME_MODE_CTF;
            records.push_back({DemoRecordType::KeyframePacket, t, protocol_packet(state)});
            records.push_back({DemoRecordType::KeyframePacket, t,
                               protocol_packet(PacketExistingPlayer{3, 0, 1, 2, 4, WireColor{1, 2, 3}, "Heron"})});
        };
        keyframe(0);
        for(uint32_t t = 100; t < 10000; t += 1700) {
            PacketWorldUpdate u;
            u.long_form = true;
            u.players.push_back({3, 1.5F, 2.5F, float(t), 1, 0, 0});
            records.push_back({DemoRecordType::Packet, t, protocol_packet(u)});
        }
        records.push_back({DemoRecordType::Packet, 9900, protocol_packet(PacketChatMessage{3, CHAT_ALL, "hi"})});
        keyframe(10000);
        records.push_back({DemoRecordType::Packet, 10000, protocol_packet(PacketPlayerLeft{3})});

        ByteWriter out;
        std::vector<std::span<const uint8_t>> views(pieces.begin(), pieces.end());
        EXPECT_TRUE(demo_write_header(out, header, views));
        records_start = out.bytes.size();
        for(const Written& w : records) {
            demo_write_record(out, w.type, w.time, w.packet);
            boundaries.push_back(out.bytes.size());
        }
        bytes = out.bytes;
    }
};

// Reads every record; the records read and how the reading ended.
struct ReadBack {
    std::vector<Written> records;
    DemoNext end = DemoNext::End;
};
ReadBack read_all(DemoReader& r) {
    ReadBack back;
    DemoRecord rec;
    for(;;) {
        back.end = demo_reader_next(r, rec);
        if(back.end != DemoNext::Record)
            break;
        back.records.push_back({rec.type, rec.time_ms, {rec.packet.begin(), rec.packet.end()}});
    }
    return back;
}

void expect_same(const std::vector<Written>& got, const std::vector<Written>& want, size_t count) {
    ASSERT_EQ(got.size(), count);
    for(size_t i = 0; i < count; i++) {
        EXPECT_EQ(got[i].type, want[i].type) << "record " << i;
        EXPECT_EQ(got[i].time, want[i].time) << "record " << i;
        EXPECT_EQ(got[i].packet, want[i].packet) << "record " << i;
    }
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

TEST(Demo, RoundTripKeepsHeaderMapAndRecords) {
    Fixture f;
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, f.bytes, "round.kdemo", error)) << error;
    EXPECT_EQ(r.header.version, DEMO_FORMAT_VERSION);
    EXPECT_EQ(r.header.protocol_revision, PROTOCOL_REVISION_4);
    EXPECT_EQ(r.header.recorder_id, 7);
    EXPECT_EQ(r.header.recorder_name, "Deuce");
    EXPECT_EQ(r.header.server_name, "Korvid LAN server");
    EXPECT_EQ(r.header.server_address, "zev://127.0.0.1:32887");
    EXPECT_EQ(r.header.date, 1798761600);
    EXPECT_EQ(r.header.map_name, "seed-7");
    EXPECT_EQ(r.header.map_crc32, f.header.map_crc32);
    ASSERT_EQ(r.map_pieces.size(), f.pieces.size());
    for(size_t i = 0; i < f.pieces.size(); i++)
        EXPECT_TRUE(std::equal(r.map_pieces[i].begin(), r.map_pieces[i].end(), f.pieces[i].begin(), f.pieces[i].end()));
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(demo_map_inflate(r, vxl, error)) << error;
    EXPECT_EQ(vxl, f.vxl);

    ReadBack back = read_all(r);
    EXPECT_EQ(back.end, DemoNext::End);
    expect_same(back.records, f.records, f.records.size());

    // The index finds both keyframes; a seek to the second plays on from there.
    DemoIndex index = demo_reader_index(r);
    EXPECT_EQ(index.records, f.records.size());
    EXPECT_EQ(index.duration_ms, 10000u);
    EXPECT_FALSE(index.cut);
    ASSERT_EQ(index.keyframes.size(), 2u);
    EXPECT_EQ(index.keyframes[0].time_ms, 0u);
    EXPECT_EQ(index.keyframes[1].time_ms, 10000u);
    demo_reader_seek(r, index.keyframes[1]);
    ReadBack tail = read_all(r);
    EXPECT_EQ(tail.end, DemoNext::End);
    std::vector<Written> after(f.records.end() - 4, f.records.end()); // its start, two packets, one after
    expect_same(tail.records, after, after.size());
}

// Cut at every byte of the records: at a record boundary the demo simply
// ends; inside a record it plays every whole record before the cut and
// warns once.
TEST(Demo, CutAnywhereInTheRecordsPlaysUpToTheCut) {
    Fixture f;
    for(size_t cut = f.records_start; cut <= f.bytes.size(); cut++) {
        std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + cut);
        DemoReader r;
        std::string error;
        ASSERT_TRUE(demo_reader_open(r, part, "cut.kdemo", error)) << cut << ": " << error;
        size_t whole = 0;
        while(whole < f.boundaries.size() && f.boundaries[whole] <= cut)
            whole++;
        bool boundary = cut == f.records_start || (whole > 0 && f.boundaries[whole - 1] == cut);
        testing::internal::CaptureStderr();
        ReadBack back = read_all(r);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(back.end, boundary ? DemoNext::End : DemoNext::Cut) << "cut at " << cut;
        expect_same(back.records, f.records, whole);
        if(!boundary) {
            EXPECT_NE(log.find("WARN"), std::string::npos) << log;
            EXPECT_NE(log.find("cut short inside a record"), std::string::npos) << log;
            EXPECT_NE(log.find("it plays up to"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        DemoRecord rec;
        EXPECT_EQ(demo_reader_next(r, rec), back.end); // stays at the cut
        // Read again from the start: the same records, no second warning.
        testing::internal::CaptureStderr();
        DemoIndex index = demo_reader_index(r);
        ReadBack again = read_all(r);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(index.records, whole);
        EXPECT_EQ(index.cut, !boundary);
        EXPECT_EQ(again.end, back.end);
        expect_same(again.records, f.records, whole);
    }
}

// Cut inside the header or the map: refused with a message, never read on.
TEST(Demo, CutBeforeTheRecordsIsRefused) {
    Fixture f;
    for(size_t cut = 0; cut < f.records_start; cut++) {
        DemoReader r;
        std::string error;
        std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + cut);
        EXPECT_FALSE(demo_reader_open(r, part, "short.kdemo", error)) << cut;
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find("short.kdemo"), std::string::npos) << error;
    }
}

TEST(Demo, HostileHeadersAndMapsAreRefusedWithAMessage) {
    Fixture f;
    const size_t header_size_at = 10, fields_at = 14;
    const size_t header_size = f.bytes[header_size_at] | (f.bytes[header_size_at + 1] << 8);
    const size_t count_at = fields_at + header_size, total_at = count_at + 4, piece_at = total_at + 4;
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>&, size_t, size_t, size_t, size_t);
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", [](auto& b, size_t, size_t, size_t, size_t) { b[0] = 'X'; }, "is not a demo file"},
        {"newer version", [](auto& b, size_t, size_t, size_t, size_t) { b[8] = DEMO_FORMAT_VERSION + 1; },
         "newer than this build reads"},
        {"version 0", [](auto& b, size_t, size_t, size_t, size_t) { b[8] = 0, b[9] = 0; }, "format version 0"},
        {"huge header", [](auto& b, size_t, size_t, size_t, size_t) { put_u32(b, 10, 0x7FFFFFFF); }, "has a header of"},
        {"header longer than the file",
         [](auto& b, size_t, size_t, size_t, size_t) { put_u32(b, 10, DEMO_HEADER_MAX), b.resize(200); },
         "damaged or cut header"},
        {"text past its header", [](auto& b, size_t, size_t, size_t, size_t) { put_u32(b, 10, 8); },
         "damaged or cut header"},
        {"no pieces", [](auto& b, size_t count, size_t, size_t, size_t) { put_u32(b, count, 0); }, "announces a map"},
        {"huge map", [](auto& b, size_t, size_t total, size_t, size_t) { put_u32(b, total, 0xFFFFFFFF); },
         "announces a map"},
        {"more pieces than bytes",
         [](auto& b, size_t count, size_t total, size_t, size_t) { put_u32(b, count, 1000), put_u32(b, total, 10); },
         "announces a map"},
        {"empty piece", [](auto& b, size_t, size_t, size_t piece, size_t) { put_u32(b, piece, 0); }, "wrong length"},
        {"piece past the total", [](auto& b, size_t, size_t, size_t piece, size_t) { put_u32(b, piece, 0x00100000); },
         "wrong length"},
        {"pieces short of the total",
         [](auto& b, size_t, size_t total, size_t, size_t size) { put_u32(b, total, uint32_t(size) + 1); },
         "the header says"},
    };
    size_t map_size = f.compressed.size();
    for(const Case& c : cases) {
        std::vector<uint8_t> b = f.bytes;
        c.change(b, count_at, total_at, piece_at, map_size);
        DemoReader r;
        std::string error;
        EXPECT_FALSE(demo_reader_open(r, b, "bad.kdemo", error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Demo, DamagedRecordsEndPlaybackWithAWarning) {
    Fixture f;
    // The offsets of a few records: [0] keyframe start, [1] its first packet,
    // [3] the first world update.
    std::vector<size_t> at = {f.records_start};
    at.insert(at.end(), f.boundaries.begin(), f.boundaries.end());
    struct Case {
        const char* what;
        size_t record;
        void (*change)(std::vector<uint8_t>&, size_t);
        const char* message;
    };
    const Case cases[] = {
        {"unknown type", 3, [](auto& b, size_t o) { b[o] = 9; }, "unknown type"},
        {"keyframe start with bytes", 0, [](auto& b, size_t o) { put_u32(b, o + 5, 1); }, "wrong length"},
        {"empty packet", 3, [](auto& b, size_t o) { put_u32(b, o + 5, 0); }, "wrong length"},
        {"packet over the limit", 3, [](auto& b, size_t o) { put_u32(b, o + 5, DEMO_PACKET_MAX + 1); }, "wrong length"},
        {"length past the end", 3, [](auto& b, size_t o) { put_u32(b, o + 5, 0x000FFFFF); }, "cut short"},
        {"back in time", 4, [](auto& b, size_t o) { put_u32(b, o + 1, 50); }, "back in time"},
        {"keyframe packet outside a keyframe", 3, [](auto& b, size_t o) { b[o] = 2; }, "outside a keyframe"},
    };
    for(const Case& c : cases) {
        std::vector<uint8_t> b = f.bytes;
        c.change(b, at[c.record]);
        DemoReader r;
        std::string error;
        ASSERT_TRUE(demo_reader_open(r, b, "damaged.kdemo", error)) << c.what << ": " << error;
        testing::internal::CaptureStderr();
        ReadBack back = read_all(r);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(back.end, DemoNext::Cut) << c.what;
        expect_same(back.records, f.records, c.record);
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    }
}

TEST(Demo, MapThatFailsItsCheckIsRefused) {
    Fixture f;
    struct Case {
        const char* what;
        bool corrupt_crc;
        const char* message;
    };
    for(const Case& c : {Case{"wrong CRC", true, "fails its check"}, Case{"not zlib", false, "not a valid zlib"}}) {
        Fixture g;
        DemoHeader h = g.header;
        std::vector<std::vector<uint8_t>> pieces = g.pieces;
        if(c.corrupt_crc)
            h.map_crc32 ^= 1;
        else
            pieces[0][0] ^= 0xFF; // the zlib header
        ByteWriter out;
        std::vector<std::span<const uint8_t>> views(pieces.begin(), pieces.end());
        ASSERT_TRUE(demo_write_header(out, h, views));
        DemoReader r;
        std::string error;
        ASSERT_TRUE(demo_reader_open(r, out.bytes, "map.kdemo", error)) << error;
        std::vector<uint8_t> vxl;
        EXPECT_FALSE(demo_map_inflate(r, vxl, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(vxl.empty());
    }
    // A map that would inflate past the limit stops at it.
    std::vector<uint8_t> zeros(DEMO_VXL_MAX + 1);
    std::vector<uint8_t> bomb = zlib(zeros);
    DemoHeader h = f.header;
    ByteWriter out;
    std::span<const uint8_t> one(bomb);
    ASSERT_TRUE(demo_write_header(out, h, std::span(&one, 1)));
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, out.bytes, "bomb.kdemo", error)) << error;
    std::vector<uint8_t> vxl;
    EXPECT_FALSE(demo_map_inflate(r, vxl, error));
    EXPECT_NE(error.find("inflates past"), std::string::npos) << error;
}

TEST(Demo, WriterRefusesMapsBeyondTheLimits) {
    DemoHeader h;
    ByteWriter out;
    std::vector<uint8_t> big(DEMO_MAP_PIECE_MAX + 1), empty;
    std::span<const uint8_t> too_big(big), none(empty);
    EXPECT_FALSE(demo_write_header(out, h, std::span(&too_big, 1)));
    EXPECT_FALSE(demo_write_header(out, h, std::span(&none, 1)));
    EXPECT_FALSE(demo_write_header(out, h, {}));
    EXPECT_TRUE(out.bytes.empty());
    // Texts are cut to what the reader takes.
    h.server_name = std::string(400, 's');
    std::vector<uint8_t> one_byte = {1};
    std::span<const uint8_t> piece(one_byte);
    ASSERT_TRUE(demo_write_header(out, h, std::span(&piece, 1)));
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, out.bytes, "long.kdemo", error)) << error;
    EXPECT_EQ(r.header.server_name, std::string(DEMO_TEXT_MAX, 's'));
}

TEST(Demo, FileNamesCarryTheDateAndACleanMapName) {
    EXPECT_EQ(demo_file_name(1798761600, "seed-7"), "2027-01-01_00-00-00-seed-7.kdemo");
    EXPECT_EQ(demo_file_name(1798761661, "../my map/é"), "2027-01-01_00-01-01-.._my_map___.kdemo");
    EXPECT_EQ(demo_file_name(0, ""), "1970-01-01_00-00-00-map.kdemo");
}

TEST(Demo, FileWriterWritesInOrderAndReportsErrors) {
    std::vector<uint8_t> expected;
    {
        DemoFileWriter w;
        ASSERT_TRUE(w.open("written.kdemo"));
        for(uint32_t i = 0; i < 20000; i++) {
            uint8_t chunk[13];
            for(size_t k = 0; k < sizeof chunk; k++)
                chunk[k] = static_cast<uint8_t>(i * 31 + k);
            w.append(chunk);
            expected.insert(expected.end(), chunk, chunk + sizeof chunk);
            if(i % 5000 == 0)
                w.flush();
        }
        EXPECT_EQ(w.bytes_appended(), expected.size());
        w.finish(); // the thread writes the rest and ends; appends are dropped now
        w.append(std::vector<uint8_t>(5, 0));
        for(int i = 0; i < 500 && !w.finished(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(w.finished());
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.failed());
    }
    EXPECT_EQ(file_read_all("written.kdemo"), std::optional(expected));

    DemoFileWriter missing;
    EXPECT_FALSE(missing.open("no-such-folder/x.kdemo"));
    EXPECT_TRUE(missing.failed());
    EXPECT_NE(missing.error().find("cannot create it"), std::string::npos) << missing.error();

    // A full disk: the writer fails, later appends are dropped, close says so.
    DemoFileWriter full;
    ASSERT_TRUE(full.open("/dev/full"));
    std::vector<uint8_t> block(DEMO_WRITER_BLOCK, 1);
    for(int i = 0; i < 4; i++)
        full.append(block);
    EXPECT_FALSE(full.close());
    EXPECT_TRUE(full.failed());
    EXPECT_NE(full.error().find("write failed"), std::string::npos) << full.error();
}
