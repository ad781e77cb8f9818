// SPDX-License-Identifier: GPL-3.0-or-later
// Demo files: what one player's client (or a server's spectator view)
// received, in order, with its time. The layout is documented in
// docs/demo-format.md; this module owns it: the writer's encoders, the reader
// that checks every length and count, and the map check.
//
// A file is the header, the map as it was received (the compressed pieces of
// packets 19), then records until the end of the file. Every record is one
// ordinary protocol packet (id byte first) with its time since the start in
// milliseconds. Keyframes rebuild the whole game state from nothing with
// ordinary packets too: a KeyframeStart record, then KeyframePacket records.
// A demo begins with a keyframe at time 0 (the state a joining client gets).
// Straight playback applies it and the packet records and skips the later
// keyframes; a seek reloads the map, applies the last keyframe at or before
// the target and plays the packets after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

// "KVDEMO", then 0x1A and a line feed (a text-mode transfer shows at once).
inline constexpr uint8_t DEMO_MAGIC[8] = {'K', 'V', 'D', 'E', 'M', 'O', 0x1A, '\n'};
inline constexpr uint16_t DEMO_FORMAT_VERSION = 1;
// Limits the reader holds a file to (and the writer never exceeds).
inline constexpr size_t DEMO_HEADER_MAX = 4096;               // bytes of header fields
inline constexpr size_t DEMO_TEXT_MAX = 255;                  // bytes of one header text
inline constexpr size_t DEMO_MAP_MAX = size_t(64) << 20;      // compressed map bytes
inline constexpr size_t DEMO_MAP_PIECE_MAX = size_t(1) << 20; // bytes of one map piece
inline constexpr size_t DEMO_VXL_MAX = size_t(128) << 20;     // inflated map bytes
inline constexpr size_t DEMO_PACKET_MAX = size_t(1) << 20;    // bytes of one recorded packet
inline constexpr size_t DEMO_FILE_MAX = size_t(4) << 30;      // bytes of a file the reader loads
inline constexpr uint8_t DEMO_RECORDER_NONE = 255;            // recorder id of a server's spectator view
inline constexpr uint32_t DEMO_KEYFRAME_INTERVAL_MS = 10000;
inline constexpr size_t DEMO_RECORD_HEADER = 9; // type, time, length

enum class DemoRecordType : uint8_t {
    Packet = 0,         // a packet as received
    KeyframeStart = 1,  // no payload: the packets of a keyframe follow
    KeyframePacket = 2, // one packet of the keyframe begun by the last KeyframeStart
};

struct DemoHeader {
    uint16_t version = DEMO_FORMAT_VERSION;
    uint32_t protocol_revision = 0;
    uint8_t recorder_id = DEMO_RECORDER_NONE;
    std::string recorder_name;
    std::string server_name;
    std::string server_address;
    int64_t date = 0; // Unix time in seconds (UTC) of the start
    std::string map_name;
    uint32_t map_crc32 = 0; // CRC-32 of the inflated VXL bytes
};

struct DemoRecord {
    DemoRecordType type = DemoRecordType::Packet;
    uint32_t time_ms = 0;
    std::span<const uint8_t> packet; // id byte + payload (empty for KeyframeStart); a view of the file
    size_t offset = 0;               // where the record starts in the file
};

// ---- Writing ----

// Appends the header and the map pieces. Texts longer than DEMO_TEXT_MAX
// bytes are cut there; false (nothing appended) when the pieces break a limit.
bool demo_write_header(ByteWriter& out, const DemoHeader& header, std::span<const std::span<const uint8_t>> pieces);
// Appends one record (`packet` is empty for KeyframeStart).
void demo_write_record(ByteWriter& out, DemoRecordType type, uint32_t time_ms, std::span<const uint8_t> packet);

// ---- Reading ----

// A demo being read: the file's bytes, its header and map, and the reading
// position. Every view points into `bytes`.
struct DemoReader {
    std::vector<uint8_t> bytes;
    std::string name; // for log lines
    DemoHeader header;
    std::vector<std::span<const uint8_t>> map_pieces;
    size_t map_size = 0;      // compressed map bytes
    size_t records_start = 0; // offset of the first record
    size_t pos = 0;           // offset of the next record
    uint32_t last_time = 0;
    bool in_keyframe = false; // KeyframePacket records may follow
    size_t cut_at = SIZE_MAX; // offset of the damaged record once met (warned once)
};

// What a first pass over the records finds: for a seek bar and a list of
// demos.
struct DemoIndex {
    std::vector<DemoRecord> keyframes; // their KeyframeStart records, in time order
    uint32_t duration_ms = 0;          // time of the last whole record
    size_t records = 0;
    bool cut = false; // the records end in damage (warned once)
};

// Reads the header and the map of `bytes`. False, with a clear message in
// `error`, for something that is no demo, a newer format version, or a
// header or map that breaks a length or count (the records are read later).
bool demo_reader_open(DemoReader& reader, std::vector<uint8_t> bytes, const std::string& name, std::string& error);
// The same from a file (regular files up to DEMO_FILE_MAX bytes).
bool demo_reader_load(DemoReader& reader, const char* path, std::string& error);

enum class DemoNext : uint8_t {
    Record, // `out` holds the next record
    End,    // the file ended after a whole record
    Cut,    // the file is cut short or damaged here: one WARN, playback ends
};
// The next record. A record that breaks a length, runs past the end, goes
// back in time or has an unknown type ends the records with one WARN naming
// the time up to which the demo plays.
DemoNext demo_reader_next(DemoReader& reader, DemoRecord& out);
// Moves to a record offset given by an earlier record (a seek); the time
// order check restarts there. Reading again up to damage met before gives
// Cut there without a second warning.
void demo_reader_seek(DemoReader& reader, const DemoRecord& record);
void demo_reader_rewind(DemoReader& reader);
// Reads every record once and rewinds: keyframes, length, damage.
DemoIndex demo_reader_index(DemoReader& reader);

// Inflates the map pieces into VXL bytes (at most DEMO_VXL_MAX) and checks
// the header's CRC-32. False with a clear message in `error` otherwise.
bool demo_map_inflate(const DemoReader& reader, std::vector<uint8_t>& vxl, std::string& error);

// The file name of a demo begun at `date` (Unix seconds) on `map`:
// "<YYYY-MM-DD_HH-MM-SS>-<map>.kdemo" in UTC, the map name reduced to
// letters, digits, '-', '_' and '.' (others become '_'; none: "map").
std::string demo_file_name(int64_t date, const std::string& map);
