// Game protocol: encode and decode of every packet record, through ByteReader
// and ByteWriter, and the frame and colour conversions.
#include "net/protocol.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace {

// A payload shorter than the layout is dropped with one log line.
bool protocol_has(std::span<const uint8_t> payload, size_t need, uint8_t id, bool from_server) {
    if(payload.size() >= need)
        return true;
    const char* name = protocol_packet_name(id, from_server);
    log_warn("%s (id %i) dropped: payload of %zu bytes, layout needs %zu", name ? name : "packet", id,
             payload.size(), need);
    return false;
}

WireColor read_color(ByteReader& r) {
    WireColor c;
    c.blue = r.u8();
    c.green = r.u8();
    c.red = r.u8();
    return c;
}

void write_color(ByteWriter& w, WireColor c) {
    w.u8(c.blue);
    w.u8(c.green);
    w.u8(c.red);
}

// Text up to the first NUL, or to the end when there is none.
std::string read_text(ByteReader& r) {
    std::span<const uint8_t> rest = r.take(r.remaining());
    auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    return std::string(rest.begin(), end);
}

void write_text(ByteWriter& w, const std::string& text, bool terminator) {
    // A text never carries an embedded NUL: it would cut the field short.
    size_t n = std::min(text.size(), std::strlen(text.c_str()));
    w.write(text.data(), n);
    if(terminator)
        w.u8(0);
}

void read_vec(ByteReader& r, float& x, float& y, float& z) {
    x = r.f32();
    y = r.f32();
    z = r.f32();
}

void write_vec(ByteWriter& w, float x, float y, float z) {
    w.f32(x);
    w.f32(y);
    w.f32(z);
}

} // namespace

// ---- Fixed-size records ----

bool protocol_decode(std::span<const uint8_t> payload, PacketPositionData& out) {
    if(!protocol_has(payload, PacketPositionData::size, PacketPositionData::id, true))
        return false;
    ByteReader r(payload);
    read_vec(r, out.x, out.y, out.z);
    return true;
}
void protocol_encode(const PacketPositionData& in, ByteWriter& w) { write_vec(w, in.x, in.y, in.z); }

bool protocol_decode(std::span<const uint8_t> payload, PacketOrientationData& out) {
    if(!protocol_has(payload, PacketOrientationData::size, PacketOrientationData::id, true))
        return false;
    ByteReader r(payload);
    read_vec(r, out.x, out.y, out.z);
    return true;
}
void protocol_encode(const PacketOrientationData& in, ByteWriter& w) { write_vec(w, in.x, in.y, in.z); }

bool protocol_decode(std::span<const uint8_t> payload, PacketWorldUpdate& out) {
    size_t n = payload.size();
    size_t record;
    if(n != 0 && n % PacketWorldUpdate::record_size_short == 0)
        record = PacketWorldUpdate::record_size_short;
    else if(n != 0 && n % PacketWorldUpdate::record_size_long == 0)
        record = PacketWorldUpdate::record_size_long;
    else
        return false;
    ByteReader r(payload);
    out.long_form = record == PacketWorldUpdate::record_size_long;
    out.players.clear();
    out.players.reserve(n / record);
    for(size_t i = 0; i < n / record; i++) {
        WorldUpdatePlayer p;
        p.player_id = out.long_form ? r.u8() : static_cast<uint8_t>(i);
        read_vec(r, p.x, p.y, p.z);
        read_vec(r, p.ox, p.oy, p.oz);
        out.players.push_back(p);
    }
    return true;
}
void protocol_encode(const PacketWorldUpdate& in, ByteWriter& w) {
    for(const WorldUpdatePlayer& p : in.players) {
        if(in.long_form)
            w.u8(p.player_id);
        write_vec(w, p.x, p.y, p.z);
        write_vec(w, p.ox, p.oy, p.oz);
    }
}

bool protocol_decode(std::span<const uint8_t> payload, PacketInputData& out) {
    if(!protocol_has(payload, PacketInputData::size, PacketInputData::id, true))
        return false;
    out.player_id = payload[0];
    out.keys = payload[1];
    return true;
}
void protocol_encode(const PacketInputData& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.keys);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketWeaponInput& out) {
    if(!protocol_has(payload, PacketWeaponInput::size, PacketWeaponInput::id, true))
        return false;
    out.player_id = payload[0];
    out.buttons = payload[1];
    return true;
}
void protocol_encode(const PacketWeaponInput& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.buttons);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketSetHP& out) {
    if(!protocol_has(payload, PacketSetHP::size, PacketSetHP::id, true))
        return false;
    ByteReader r(payload);
    out.health = r.u8();
    out.damage_type = r.u8();
    read_vec(r, out.source_x, out.source_y, out.source_z);
    return true;
}
void protocol_encode(const PacketSetHP& in, ByteWriter& w) {
    w.u8(in.health);
    w.u8(in.damage_type);
    write_vec(w, in.source_x, in.source_y, in.source_z);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketHit& out) {
    if(!protocol_has(payload, PacketHit::size, PacketHit::id, false))
        return false;
    out.player_id = payload[0];
    out.hit_type = payload[1];
    return true;
}
void protocol_encode(const PacketHit& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.hit_type);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketGrenade& out) {
    if(!protocol_has(payload, PacketGrenade::size, PacketGrenade::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.fuse = r.f32();
    read_vec(r, out.x, out.y, out.z);
    read_vec(r, out.vx, out.vy, out.vz);
    return true;
}
void protocol_encode(const PacketGrenade& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.f32(in.fuse);
    write_vec(w, in.x, in.y, in.z);
    write_vec(w, in.vx, in.vy, in.vz);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketSetTool& out) {
    if(!protocol_has(payload, PacketSetTool::size, PacketSetTool::id, true))
        return false;
    out.player_id = payload[0];
    out.tool = payload[1];
    return true;
}
void protocol_encode(const PacketSetTool& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.tool);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketSetColor& out) {
    if(!protocol_has(payload, PacketSetColor::size, PacketSetColor::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.color = read_color(r);
    return true;
}
void protocol_encode(const PacketSetColor& in, ByteWriter& w) {
    w.u8(in.player_id);
    write_color(w, in.color);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketExistingPlayer& out) {
    if(!protocol_has(payload, PacketExistingPlayer::size, PacketExistingPlayer::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.team = r.i8();
    out.weapon = r.u8();
    out.tool = r.u8();
    out.kills = r.u32();
    out.color = read_color(r);
    out.name = read_text(r);
    return true;
}
void protocol_encode(const PacketExistingPlayer& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.i8(in.team);
    w.u8(in.weapon);
    w.u8(in.tool);
    w.u32(in.kills);
    write_color(w, in.color);
    write_text(w, in.name, true);
}

bool protocol_decode(std::span<const uint8_t>, PacketShortPlayerData&) { return true; }
void protocol_encode(const PacketShortPlayerData&, ByteWriter&) {}

bool protocol_decode(std::span<const uint8_t> payload, PacketMoveObject& out) {
    if(!protocol_has(payload, PacketMoveObject::size, PacketMoveObject::id, true))
        return false;
    ByteReader r(payload);
    out.object_id = r.u8();
    out.team = r.u8();
    read_vec(r, out.x, out.y, out.z);
    return true;
}
void protocol_encode(const PacketMoveObject& in, ByteWriter& w) {
    w.u8(in.object_id);
    w.u8(in.team);
    write_vec(w, in.x, in.y, in.z);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketCreatePlayer& out) {
    if(!protocol_has(payload, PacketCreatePlayer::size, PacketCreatePlayer::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.weapon = r.u8();
    out.team = r.i8();
    read_vec(r, out.x, out.y, out.z);
    out.name = read_text(r);
    return true;
}
void protocol_encode(const PacketCreatePlayer& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.weapon);
    w.i8(in.team);
    write_vec(w, in.x, in.y, in.z);
    write_text(w, in.name, true);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketBlockAction& out) {
    if(!protocol_has(payload, PacketBlockAction::size, PacketBlockAction::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.action = r.u8();
    out.x = r.i32();
    out.y = r.i32();
    out.z = r.i32();
    return true;
}
void protocol_encode(const PacketBlockAction& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.action);
    w.i32(in.x);
    w.i32(in.y);
    w.i32(in.z);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketBlockLine& out) {
    if(!protocol_has(payload, PacketBlockLine::size, PacketBlockLine::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.start_x = r.i32();
    out.start_y = r.i32();
    out.start_z = r.i32();
    out.end_x = r.i32();
    out.end_y = r.i32();
    out.end_z = r.i32();
    return true;
}
void protocol_encode(const PacketBlockLine& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.i32(in.start_x);
    w.i32(in.start_y);
    w.i32(in.start_z);
    w.i32(in.end_x);
    w.i32(in.end_y);
    w.i32(in.end_z);
}
