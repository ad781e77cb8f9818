// Game protocol: encode and decode of every packet record, through ByteReader
// and ByteWriter, and the frame and colour conversions.
#include "protocol/protocol.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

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

// ---- Packet 15 and its mode data ----

namespace {

void read_ctf(ByteReader& r, CtfModeData& ctf) {
    ctf.scores[0] = r.u8();
    ctf.scores[1] = r.u8();
    ctf.capture_limit = r.u8();
    ctf.intel_flags = r.u8();
    for(int t = 0; t < 2; t++) {
        std::span<const uint8_t> field = r.take(12);
        ByteReader f(field);
        CtfIntel& intel = ctf.intel[t];
        intel = CtfIntel{};
        if(ctf.intel_flags & (1u << t))
            intel.carrier = f.u8();
        else
            read_vec(f, intel.x, intel.y, intel.z);
    }
    for(NetVec3& b : ctf.base)
        read_vec(r, b.x, b.y, b.z);
}

void write_ctf(ByteWriter& w, const CtfModeData& ctf) {
    w.u8(ctf.scores[0]);
    w.u8(ctf.scores[1]);
    w.u8(ctf.capture_limit);
    w.u8(ctf.intel_flags);
    for(int t = 0; t < 2; t++) {
        const CtfIntel& intel = ctf.intel[t];
        if(ctf.intel_flags & (1u << t)) {
            w.u8(intel.carrier);
            w.zeros(11);
        } else {
            write_vec(w, intel.x, intel.y, intel.z);
        }
    }
    for(const NetVec3& b : ctf.base)
        write_vec(w, b.x, b.y, b.z);
}

void read_tc(ByteReader& r, TcModeData& tc) {
    tc.count = r.u8();
    for(TcTerritory& t : tc.territories) {
        read_vec(r, t.x, t.y, t.z);
        t.team = r.u8();
    }
}

void write_tc(ByteWriter& w, const TcModeData& tc) {
    w.u8(tc.count);
    for(const TcTerritory& t : tc.territories) {
        write_vec(w, t.x, t.y, t.z);
        w.u8(t.team);
    }
}

} // namespace

bool protocol_decode(std::span<const uint8_t> payload, PacketStateData& out) {
    if(!protocol_has(payload, PacketStateData::size, PacketStateData::id, true))
        return false;
    uint8_t mode = payload[30];
    size_t mode_size = mode == GAME_MODE_CTF ? CtfModeData::size : mode == GAME_MODE_TC ? TcModeData::size : 0;
    if(!protocol_has(payload, PacketStateData::size + mode_size, PacketStateData::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.fog_color = read_color(r);
    out.team_colors[0] = read_color(r);
    out.team_colors[1] = read_color(r);
    for(auto& name : out.team_names)
        r.read(name.data(), name.size());
    out.mode = r.u8();
    out.ctf = CtfModeData{};
    out.tc = TcModeData{};
    if(mode == GAME_MODE_CTF)
        read_ctf(r, out.ctf);
    else if(mode == GAME_MODE_TC)
        read_tc(r, out.tc);
    return true;
}
void protocol_encode(const PacketStateData& in, ByteWriter& w) {
    w.u8(in.player_id);
    write_color(w, in.fog_color);
    write_color(w, in.team_colors[0]);
    write_color(w, in.team_colors[1]);
    for(const auto& name : in.team_names)
        w.write(name.data(), name.size());
    w.u8(in.mode);
    if(in.mode == GAME_MODE_CTF)
        write_ctf(w, in.ctf);
    else if(in.mode == GAME_MODE_TC)
        write_tc(w, in.tc);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketKillAction& out) {
    if(!protocol_has(payload, PacketKillAction::size, PacketKillAction::id, true))
        return false;
    out.player_id = payload[0];
    out.killer_id = payload[1];
    out.kill_type = payload[2];
    out.respawn_time = payload[3];
    return true;
}
void protocol_encode(const PacketKillAction& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.killer_id);
    w.u8(in.kill_type);
    w.u8(in.respawn_time);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketChatMessage& out) {
    if(!protocol_has(payload, PacketChatMessage::size, PacketChatMessage::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    out.chat_type = r.u8();
    out.message = read_text(r);
    return true;
}
void protocol_encode(const PacketChatMessage& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.chat_type);
    write_text(w, in.message, true);
}

// ---- Map transfer ----

bool protocol_decode(std::span<const uint8_t> payload, PacketMapStart& out) {
    if(!protocol_has(payload, PacketMapStart::size, PacketMapStart::id, true))
        return false;
    bool has_crc = payload.size() > PacketMapStart::size;
    if(has_crc && !protocol_has(payload, PacketMapStart::size_with_crc, PacketMapStart::id, true))
        return false;
    ByteReader r(payload);
    out.map_size = r.u32();
    out.has_crc = has_crc;
    out.crc32 = has_crc ? r.u32() : 0;
    out.map_name = has_crc ? read_text(r) : std::string();
    return true;
}
void protocol_encode(const PacketMapStart& in, ByteWriter& w) {
    w.u32(in.map_size);
    if(in.has_crc) {
        w.u32(in.crc32);
        write_text(w, in.map_name, true);
    }
}

bool protocol_decode(std::span<const uint8_t> payload, PacketMapChunk& out) {
    out.data = payload;
    return true;
}
void protocol_encode(const PacketMapChunk& in, ByteWriter& w) { w.write(in.data.data(), in.data.size()); }

// ---- Small server records ----

bool protocol_decode(std::span<const uint8_t> payload, PacketPlayerLeft& out) {
    if(!protocol_has(payload, PacketPlayerLeft::size, PacketPlayerLeft::id, true))
        return false;
    out.player_id = payload[0];
    return true;
}
void protocol_encode(const PacketPlayerLeft& in, ByteWriter& w) { w.u8(in.player_id); }

bool protocol_decode(std::span<const uint8_t> payload, PacketTerritoryCapture& out) {
    if(!protocol_has(payload, PacketTerritoryCapture::size, PacketTerritoryCapture::id, true))
        return false;
    out.territory = payload[0];
    out.winning = payload[1];
    out.team = payload[2];
    return true;
}
void protocol_encode(const PacketTerritoryCapture& in, ByteWriter& w) {
    w.u8(in.territory);
    w.u8(in.winning);
    w.u8(in.team);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketProgressBar& out) {
    if(!protocol_has(payload, PacketProgressBar::size, PacketProgressBar::id, true))
        return false;
    ByteReader r(payload);
    out.territory = r.u8();
    out.capturing_team = r.u8();
    out.rate = r.i8();
    out.progress = r.f32();
    return true;
}
void protocol_encode(const PacketProgressBar& in, ByteWriter& w) {
    w.u8(in.territory);
    w.u8(in.capturing_team);
    w.i8(in.rate);
    w.f32(in.progress);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketIntelCapture& out) {
    if(!protocol_has(payload, PacketIntelCapture::size, PacketIntelCapture::id, true))
        return false;
    out.player_id = payload[0];
    out.winning = payload[1];
    return true;
}
void protocol_encode(const PacketIntelCapture& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.winning);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketIntelPickup& out) {
    if(!protocol_has(payload, PacketIntelPickup::size, PacketIntelPickup::id, true))
        return false;
    out.player_id = payload[0];
    return true;
}
void protocol_encode(const PacketIntelPickup& in, ByteWriter& w) { w.u8(in.player_id); }

bool protocol_decode(std::span<const uint8_t> payload, PacketIntelDrop& out) {
    if(!protocol_has(payload, PacketIntelDrop::size, PacketIntelDrop::id, true))
        return false;
    ByteReader r(payload);
    out.player_id = r.u8();
    read_vec(r, out.x, out.y, out.z);
    return true;
}
void protocol_encode(const PacketIntelDrop& in, ByteWriter& w) {
    w.u8(in.player_id);
    write_vec(w, in.x, in.y, in.z);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketRestock& out) {
    if(!protocol_has(payload, PacketRestock::size, PacketRestock::id, true))
        return false;
    out.player_id = payload[0];
    return true;
}
void protocol_encode(const PacketRestock& in, ByteWriter& w) { w.u8(in.player_id); }

bool protocol_decode(std::span<const uint8_t> payload, PacketFogColor& out) {
    if(!protocol_has(payload, PacketFogColor::size, PacketFogColor::id, true))
        return false;
    ByteReader r(payload);
    out.unused = r.u8();
    out.color = read_color(r);
    return true;
}
void protocol_encode(const PacketFogColor& in, ByteWriter& w) {
    w.u8(in.unused);
    write_color(w, in.color);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketWeaponReload& out) {
    if(!protocol_has(payload, PacketWeaponReload::size, PacketWeaponReload::id, true))
        return false;
    out.player_id = payload[0];
    out.clip = payload[1];
    out.reserve = payload[2];
    return true;
}
void protocol_encode(const PacketWeaponReload& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.clip);
    w.u8(in.reserve);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketChangeTeam& out) {
    if(!protocol_has(payload, PacketChangeTeam::size, PacketChangeTeam::id, false))
        return false;
    out.player_id = payload[0];
    out.team = static_cast<int8_t>(payload[1]);
    return true;
}
void protocol_encode(const PacketChangeTeam& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.i8(in.team);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketChangeWeapon& out) {
    if(!protocol_has(payload, PacketChangeWeapon::size, PacketChangeWeapon::id, true))
        return false;
    out.player_id = payload[0];
    out.weapon = payload[1];
    return true;
}
void protocol_encode(const PacketChangeWeapon& in, ByteWriter& w) {
    w.u8(in.player_id);
    w.u8(in.weapon);
}

// ---- Handshake, version and extensions ----

bool protocol_decode(std::span<const uint8_t> payload, PacketHandshakeInit& out) {
    out.challenge.assign(payload.begin(), payload.end());
    return true;
}
void protocol_encode(const PacketHandshakeInit& in, ByteWriter& w) {
    w.write(in.challenge.data(), in.challenge.size());
}

bool protocol_decode(std::span<const uint8_t> payload, PacketMapCached& out) {
    if(!protocol_has(payload, PacketMapCached::size, PacketMapCached::id, false))
        return false;
    out.cached = payload[0];
    return true;
}
void protocol_encode(const PacketMapCached& in, ByteWriter& w) { w.u8(in.cached); }

bool protocol_decode(std::span<const uint8_t> payload, PacketHandshakeReturn& out) {
    out.challenge.assign(payload.begin(), payload.end());
    return true;
}
void protocol_encode(const PacketHandshakeReturn& in, ByteWriter& w) {
    w.write(in.challenge.data(), in.challenge.size());
}

bool protocol_decode(std::span<const uint8_t>, PacketVersionGet&) { return true; }
void protocol_encode(const PacketVersionGet&, ByteWriter&) {}

bool protocol_decode(std::span<const uint8_t> payload, PacketVersionSend& out) {
    if(!protocol_has(payload, PacketVersionSend::size, PacketVersionSend::id, false))
        return false;
    out.client = payload[0];
    out.major = payload[1];
    out.minor = payload[2];
    out.revision = payload[3];
    // The text runs to the end of the packet; a NUL (from some other client) ends it early.
    auto text = payload.subspan(PacketVersionSend::size);
    out.text.assign(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
    return true;
}
void protocol_encode(const PacketVersionSend& in, ByteWriter& w) {
    w.u8(in.client);
    w.u8(in.major);
    w.u8(in.minor);
    w.u8(in.revision);
    write_text(w, in.text, false);
}

bool protocol_decode(std::span<const uint8_t> payload, PacketExtInfo& out) {
    if(!protocol_has(payload, PacketExtInfo::size, PacketExtInfo::id, true))
        return false;
    size_t n = payload[0];
    if(!protocol_has(payload, 1 + 2 * n, PacketExtInfo::id, true))
        return false;
    out.extensions.resize(n);
    for(size_t k = 0; k < n; k++)
        out.extensions[k] = ExtensionEntry{payload[1 + 2 * k], payload[2 + 2 * k]};
    return true;
}
void protocol_encode(const PacketExtInfo& in, ByteWriter& w) {
    // The count is one byte: a longer list is cut at 255 entries.
    size_t n = std::min<size_t>(in.extensions.size(), 255);
    w.u8(static_cast<uint8_t>(n));
    for(size_t k = 0; k < n; k++) {
        w.u8(in.extensions[k].id);
        w.u8(in.extensions[k].version);
    }
}

bool protocol_decode(std::span<const uint8_t> payload, PacketPlayerProperties& out) {
    if(!protocol_has(payload, PacketPlayerProperties::size, PacketPlayerProperties::id, true))
        return false;
    ByteReader r(payload);
    out.sub_id = r.u8();
    out.player_id = r.u8();
    out.health = r.u8();
    out.blocks = r.u8();
    out.grenades = r.u8();
    out.clip = r.u8();
    out.reserve = r.u8();
    out.score = r.u32();
    return true;
}
void protocol_encode(const PacketPlayerProperties& in, ByteWriter& w) {
    w.u8(in.sub_id);
    w.u8(in.player_id);
    w.u8(in.health);
    w.u8(in.blocks);
    w.u8(in.grenades);
    w.u8(in.clip);
    w.u8(in.reserve);
    w.u32(in.score);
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

const char* protocol_packet_name(uint8_t id, bool from_server) {
    static constexpr const char* names[] = {
        "PacketPositionData",   "PacketOrientationData", "PacketWorldUpdate",      "PacketInputData",
        "PacketWeaponInput",    nullptr,                 "PacketGrenade",          "PacketSetTool",
        "PacketSetColor",       "PacketExistingPlayer",  "PacketShortPlayerData",  "PacketMoveObject",
        "PacketCreatePlayer",   "PacketBlockAction",     "PacketBlockLine",        "PacketStateData",
        "PacketKillAction",     "PacketChatMessage",     "PacketMapStart",         "PacketMapChunk",
        "PacketPlayerLeft",     "PacketTerritoryCapture", "PacketProgressBar",     "PacketIntelCapture",
        "PacketIntelPickup",    "PacketIntelDrop",       "PacketRestock",          "PacketFogColor",
        "PacketWeaponReload",   "PacketChangeTeam",      "PacketChangeWeapon",     nullptr,
        "PacketHandshakeReturn", "PacketVersionGet",     "PacketVersionSend",
    };
    if(id == 5)
        return from_server ? "PacketSetHP" : "PacketHit";
    if(id == 31)
        return from_server ? "PacketHandshakeInit" : "PacketMapCached";
    if(id < std::size(names))
        return names[id];
    if(id == PacketExtInfo::id)
        return "PacketExtInfo";
    if(id == PacketPlayerProperties::id)
        return "PacketPlayerProperties";
    return nullptr;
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

NetVec3 protocol_point_to_game(NetVec3 w) { return {w.x, 63.0f - w.z, w.y}; }
NetVec3 protocol_point_to_wire(NetVec3 g) { return {g.x, g.z, 63.0f - g.y}; }
NetVec3 protocol_dir_to_game(NetVec3 w) { return {w.x, -w.z, w.y}; }
NetVec3 protocol_dir_to_wire(NetVec3 g) { return {g.x, g.z, -g.y}; }
NetCell protocol_cell_to_game(NetCell w) { return {w.x, 63 - w.z, w.y}; }
NetCell protocol_cell_to_wire(NetCell g) { return {g.x, g.z, 63 - g.y}; }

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
