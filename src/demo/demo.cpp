// SPDX-License-Identifier: GPL-3.0-or-later
// Demo codec and reader (layout in docs/demo-format.md).
#include "demo/demo.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <libdeflate.h>

#include "base/file.h"
#include "base/log.h"

namespace {

void write_text(ByteWriter& out, const std::string& text) {
    size_t n = std::min(text.size(), DEMO_TEXT_MAX);
    out.u8(static_cast<uint8_t>(n));
    out.write(text.data(), n);
}

std::string read_text(ByteReader& in) {
    size_t n = in.u8();
    std::span<const uint8_t> bytes = in.take(n);
    return {bytes.begin(), bytes.end()};
}

void write_u64(ByteWriter& out, uint64_t v) {
    out.u32(static_cast<uint32_t>(v));
    out.u32(static_cast<uint32_t>(v >> 32));
}

uint64_t read_u64(ByteReader& in) {
    uint64_t low = in.u32();
    uint64_t high = in.u32();
    return low | (high << 32);
}

double seconds(uint32_t ms) {
    return ms / 1000.0;
}

DemoNext cut(DemoReader& r, const char* why) {
    if(r.cut_at == SIZE_MAX)
        log_warn("demo '%s': %s at byte %zu; it plays up to %.1f s", r.name.c_str(), why, r.pos, seconds(r.last_time));
    r.cut_at = r.pos;
    return DemoNext::Cut;
}

} // namespace

bool demo_write_header(ByteWriter& out, const DemoHeader& h, std::span<const std::span<const uint8_t>> pieces) {
    size_t total = 0;
    for(std::span<const uint8_t> p : pieces) {
        if(p.empty() || p.size() > DEMO_MAP_PIECE_MAX)
            return false;
        total += p.size();
    }
    if(pieces.empty() || total > DEMO_MAP_MAX)
        return false;
    ByteWriter fields;
    fields.u32(h.protocol_revision);
    fields.u8(h.recorder_id);
    write_text(fields, h.recorder_name);
    write_text(fields, h.server_name);
    write_text(fields, h.server_address);
    write_u64(fields, static_cast<uint64_t>(h.date));
    write_text(fields, h.map_name);
    fields.u32(h.map_crc32);

    out.write(DEMO_MAGIC, sizeof DEMO_MAGIC);
    out.u16(DEMO_FORMAT_VERSION);
    out.u32(static_cast<uint32_t>(fields.bytes.size()));
    out.write(fields.bytes.data(), fields.bytes.size());
    out.u32(static_cast<uint32_t>(pieces.size()));
    out.u32(static_cast<uint32_t>(total));
    for(std::span<const uint8_t> p : pieces) {
        out.u32(static_cast<uint32_t>(p.size()));
        out.write(p.data(), p.size());
    }
    return true;
}

void demo_write_record(ByteWriter& out, DemoRecordType type, uint32_t time_ms, std::span<const uint8_t> packet) {
    out.u8(static_cast<uint8_t>(type));
    out.u32(time_ms);
    out.u32(static_cast<uint32_t>(packet.size()));
    out.write(packet.data(), packet.size());
}

bool demo_reader_open(DemoReader& r, std::vector<uint8_t> bytes, const std::string& name, std::string& error) {
    r = DemoReader{};
    r.bytes = std::move(bytes);
    r.name = name;
    ByteReader in(r.bytes);
    uint8_t magic[sizeof DEMO_MAGIC];
    if(!in.read(magic, sizeof magic) || std::memcmp(magic, DEMO_MAGIC, sizeof magic) != 0) {
        error = "'" + name + "' is not a demo file";
        return false;
    }
    uint16_t version = in.u16();
    uint32_t header_size = in.u32();
    if(!in.ok()) {
        error = "demo '" + name + "' is cut short in its header";
        return false;
    }
    if(version > DEMO_FORMAT_VERSION) {
        error = "demo '" + name + "' has format version " + std::to_string(version) +
                ", newer than this build reads (" + std::to_string(DEMO_FORMAT_VERSION) + "): update Korvid to play it";
        return false;
    }
    if(version == 0) {
        error = "demo '" + name + "' has format version 0, which no build writes";
        return false;
    }
    if(header_size > DEMO_HEADER_MAX) {
        error = "demo '" + name + "' has a header of " + std::to_string(header_size) + " bytes (at most " +
                std::to_string(DEMO_HEADER_MAX) + ")";
        return false;
    }
    std::span<const uint8_t> fields_bytes = in.take(header_size);
    ByteReader fields(fields_bytes);
    DemoHeader& h = r.header;
    h.version = version;
    h.protocol_revision = fields.u32();
    h.recorder_id = fields.u8();
    h.recorder_name = read_text(fields);
    h.server_name = read_text(fields);
    h.server_address = read_text(fields);
    h.date = static_cast<int64_t>(read_u64(fields));
    h.map_name = read_text(fields);
    h.map_crc32 = fields.u32();
    // Fields a later build of the same version appends are skipped.
    if(!in.ok() || !fields.ok()) {
        error = "demo '" + name + "' has a damaged or cut header";
        return false;
    }
    uint32_t count = in.u32();
    uint32_t total = in.u32();
    if(!in.ok()) {
        error = "demo '" + name + "' is cut short before its map";
        return false;
    }
    if(count == 0 || total == 0 || total > DEMO_MAP_MAX || count > total) {
        error = "demo '" + name + "' announces a map of " + std::to_string(total) + " bytes in " +
                std::to_string(count) + " pieces";
        return false;
    }
    size_t sum = 0;
    r.map_pieces.reserve(std::min<size_t>(count, in.remaining() / 5 + 1));
    for(uint32_t i = 0; i < count; i++) {
        uint32_t n = in.u32();
        if(n == 0 || n > DEMO_MAP_PIECE_MAX || n > total - sum) {
            error = "demo '" + name + "': map piece " + std::to_string(i + 1) + " has a wrong length (" +
                    std::to_string(n) + " bytes)";
            return false;
        }
        std::span<const uint8_t> piece = in.take(n);
        if(!in.ok()) {
            error = "demo '" + name + "' is cut short in its map (piece " + std::to_string(i + 1) + " of " +
                    std::to_string(count) + ")";
            return false;
        }
        r.map_pieces.push_back(piece);
        sum += n;
    }
    if(sum != total) {
        error = "demo '" + name + "': its map pieces hold " + std::to_string(sum) + " bytes, the header says " +
                std::to_string(total);
        return false;
    }
    r.map_size = sum;
    r.records_start = in.pos;
    r.pos = in.pos;
    return true;
}

bool demo_reader_load(DemoReader& r, const char* path, std::string& error) {
    FileError why = FileError::None;
    std::optional<std::vector<uint8_t>> bytes = file_read_all(path, DEMO_FILE_MAX, &why);
    if(!bytes) {
        error = std::string("demo '") + path + "' " + file_error_text(why);
        return false;
    }
    return demo_reader_open(r, std::move(*bytes), path, error);
}

DemoNext demo_reader_next(DemoReader& r, DemoRecord& out) {
    if(r.pos == r.cut_at)
        return DemoNext::Cut;
    size_t left = r.bytes.size() - r.pos;
    if(left == 0)
        return DemoNext::End;
    if(left < DEMO_RECORD_HEADER)
        return cut(r, "cut short inside a record");
    ByteReader in(std::span<const uint8_t>(r.bytes).subspan(r.pos));
    uint8_t type = in.u8();
    uint32_t time = in.u32();
    uint32_t length = in.u32();
    if(type > static_cast<uint8_t>(DemoRecordType::KeyframePacket))
        return cut(r, "a record of unknown type");
    auto t = static_cast<DemoRecordType>(type);
    if(t == DemoRecordType::KeyframeStart ? length != 0 : length == 0 || length > DEMO_PACKET_MAX)
        return cut(r, "a record of a wrong length");
    if(length > in.remaining())
        return cut(r, "cut short inside a record");
    if(time < r.last_time)
        return cut(r, "a record going back in time");
    if(t == DemoRecordType::KeyframePacket && (!r.in_keyframe || time != r.last_time))
        return cut(r, "a keyframe packet outside a keyframe");
    r.in_keyframe = t != DemoRecordType::Packet;
    out.type = t;
    out.time_ms = time;
    out.packet = in.take(length);
    out.offset = r.pos;
    r.last_time = time;
    r.pos += DEMO_RECORD_HEADER + length;
    return DemoNext::Record;
}

void demo_reader_seek(DemoReader& r, const DemoRecord& record) {
    r.pos = std::clamp(record.offset, r.records_start, r.bytes.size());
    r.last_time = 0;
    r.in_keyframe = false;
}

void demo_reader_rewind(DemoReader& r) {
    r.pos = r.records_start;
    r.last_time = 0;
    r.in_keyframe = false;
}

DemoIndex demo_reader_index(DemoReader& r) {
    DemoIndex index;
    demo_reader_rewind(r);
    DemoRecord rec;
    DemoNext next;
    while((next = demo_reader_next(r, rec)) == DemoNext::Record) {
        if(rec.type == DemoRecordType::KeyframeStart)
            index.keyframes.push_back(rec);
        index.duration_ms = rec.time_ms;
        index.records++;
    }
    index.cut = next == DemoNext::Cut;
    demo_reader_rewind(r);
    return index;
}

bool demo_map_inflate(const DemoReader& r, std::vector<uint8_t>& vxl, std::string& error) {
    std::vector<uint8_t> compressed;
    compressed.reserve(r.map_size);
    for(std::span<const uint8_t> p : r.map_pieces)
        compressed.insert(compressed.end(), p.begin(), p.end());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    CHECK_ALLOCATION_ERROR(d);
    // The map's own size is unknown: grow the output up to the limit.
    size_t capacity = std::min(DEMO_VXL_MAX, std::max<size_t>(compressed.size() * 4, size_t(1) << 20));
    libdeflate_result result = LIBDEFLATE_INSUFFICIENT_SPACE;
    size_t produced = 0;
    for(;;) {
        vxl.resize(capacity);
        result = libdeflate_zlib_decompress(d, compressed.data(), compressed.size(), vxl.data(), vxl.size(), &produced);
        if(result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity == DEMO_VXL_MAX)
            break;
        capacity = std::min(DEMO_VXL_MAX, capacity * 2);
    }
    libdeflate_free_decompressor(d);
    if(result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        vxl.clear();
        error = "demo '" + r.name + "': its map inflates past " + std::to_string(DEMO_VXL_MAX >> 20) + " MiB";
        return false;
    }
    if(result != LIBDEFLATE_SUCCESS) {
        vxl.clear();
        error = "demo '" + r.name + "': its map is not a valid zlib stream";
        return false;
    }
    vxl.resize(produced);
    uint32_t crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    if(crc != r.header.map_crc32) {
        char text[96];
        std::snprintf(text, sizeof text, "CRC-32 0x%08X, the header says 0x%08X", crc, r.header.map_crc32);
        vxl.clear();
        error = "demo '" + r.name + "': its map fails its check (" + text + ")";
        return false;
    }
    return true;
}

std::string demo_file_name(int64_t date, const std::string& map) {
    std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    std::string clean;
    for(char c : map.substr(0, 64)) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
        clean += keep ? c : '_';
    }
    if(clean.empty())
        clean = "map";
    return std::string(stamp) + "-" + clean + ".kdemo";
}
