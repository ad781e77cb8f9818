// SPDX-License-Identifier: GPL-3.0-or-later
// Packet layouts: the field kinds a packet record lists in its `fields`
// member, and the walkers that read, write and measure such a list. Pure;
// used through protocol/protocol.h.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/bytes.h"

// ---- Field kinds ----
//
// Every packet record lists its wire layout once, in a static member
// `fields(record, visit)` that calls `visit(...)` with its fields in wire
// order. The readers, writers and size counters below walk that list, so
// decode, encode and the minimum payload size all follow from it. A `fields`
// body may branch on a field listed before: the reader has filled it by then.
//
// Plain fields: uint8_t, int8_t, char (one byte), uint32_t, int32_t, float
// (four bytes, little-endian), a record with its own `fields`, or a std::array
// of these. The kinds below describe the variable parts; `S`, `B`, `V` are the
// member types, const when the record is being written.

// A text running to the end of the payload. On receipt it ends at the first
// NUL or at the end; the writer cuts it at an embedded NUL and, when
// `terminated`, writes a NUL after it. Never part of the minimum size.
template <class S>
struct TextTail {
    S& text;
    bool terminated;
    explicit TextTail(S& t, bool with_terminator = true) : text(t), terminated(with_terminator) {}
};

// All remaining bytes: a copy (std::vector<uint8_t>) or a view into the
// payload (std::span<const uint8_t>, valid while the payload is).
template <class B>
struct BytesTail {
    B& bytes;
    explicit BytesTail(B& b) : bytes(b) {}
};

// `count` unused bytes: written as zeros, skipped on receipt.
struct Unused {
    size_t count;
};

// A one-byte count, then that many records. The writer cuts a longer list at
// 255; the count byte belongs to the minimum size, the records do not.
template <class V>
struct CountedList {
    V& items;
    explicit CountedList(V& v) : items(v) {}
};

// The rest of the payload as a run of player records. The length picks the
// form: plain (record i is player i) when it is a non-zero multiple of the
// record size, else keyed (each record led by its player id byte) when it is
// a non-zero multiple of the record size + 1; any other length refuses the
// packet without a log line. The element type lists its fields without
// `player_id`.
template <class V, class B>
struct RecordRun {
    V& items;
    B& keyed;
    RecordRun(V& v, B& k) : items(v), keyed(k) {}
};

// A part of the layout present only when `present` holds (decided by a field
// read before it). Left out of the minimum size.
template <class Body>
struct OptionalPart {
    bool present;
    Body body; // lists the part's fields through the same visitor
    OptionalPart(bool p, Body b) : present(p), body(b) {}
};

// A part present exactly when bytes remain after what came before: the
// reader sets `present` from the length, the writer writes the part when it
// is set. Left out of the minimum size.
template <class B, class Body>
struct TrailingPart {
    B& present;
    Body body;
    TrailingPart(B& p, Body b) : present(p), body(b) {}
};

// ---- Walking a layout ----

// Counts the fixed bytes of a layout. `in_place`: nothing after the minimum
// size can refuse the packet once a field has been read, so a decoder may
// write straight into the caller's record.
struct PacketFieldSizer {
    size_t size = 0;
    bool in_place = true;

    template <class... F>
    constexpr void operator()(F&&... f) {
        (field(f), ...);
    }

    template <class T>
    requires std::is_arithmetic_v<T>
    constexpr void field(const T&) { size += sizeof(T); }
    template <class T, size_t N>
    constexpr void field(const std::array<T, N>& a) {
        for(const T& e : a)
            field(e);
    }
    template <class T>
    requires requires(T& t, PacketFieldSizer& s) { T::fields(t, s); }
    constexpr void field(T& record) { T::fields(record, *this); }
    template <class T>
    requires requires(const T& t, PacketFieldSizer& s) { T::fields(t, s); }
    constexpr void field(const T& record) { T::fields(record, *this); }
    constexpr void field(Unused u) { size += u.count; }
    template <class S>
    constexpr void field(const TextTail<S>&) {}
    template <class B>
    constexpr void field(const BytesTail<B>&) {}
    template <class V>
    constexpr void field(const CountedList<V>&) {
        size += 1, in_place = false;
    }
    template <class V, class B>
    constexpr void field(const RecordRun<V, B>&) {
        in_place = in_place && size == 0;
    }
    template <class Body>
    constexpr void field(const OptionalPart<Body>&) {
        in_place = false;
    }
    template <class B, class Body>
    constexpr void field(const TrailingPart<B, Body>&) {
        in_place = false;
    }
};

// The fixed bytes of a record made of plain fields only.
template <class T>
constexpr size_t protocol_fields_size() {
    PacketFieldSizer s;
    T record{};
    T::fields(record, s);
    return s.size;
}

// What a decoder needs to know of a packet's layout: its minimum payload (the
// fixed fields, leaving out the parts that depend on other fields or on the
// length) and whether it may write straight into the caller's record.
struct PacketLayout {
    size_t min_size = 0;
    bool in_place = true;
};

template <class P>
const PacketLayout& protocol_layout() {
    static const PacketLayout layout = [] {
        PacketFieldSizer s;
        P record{};
        P::fields(record, s);
        return PacketLayout{s.size, s.in_place};
    }();
    return layout;
}

template <class P>
size_t protocol_min_size() {
    return protocol_layout<P>().min_size;
}

// Reads fields in layout order through ByteReader. A read past the end sets
// the reader's overflow flag and yields zeros; `need` sums what the layout
// asked for, for the log line.
struct PacketFieldReader {
    ByteReader in;
    size_t need = 0;
    bool refused = false; // a length the layout does not take (no log line)

    template <class... F>
    void operator()(F&&... f) {
        (field(f), ...);
    }

    void field(uint8_t& x) { x = in.u8(), need += 1; }
    void field(int8_t& x) { x = in.i8(), need += 1; }
    void field(char& x) { x = static_cast<char>(in.u8()), need += 1; }
    void field(uint32_t& x) { x = in.u32(), need += 4; }
    void field(int32_t& x) { x = in.i32(), need += 4; }
    void field(float& x) { x = in.f32(), need += 4; }
    template <class T, size_t N>
    void field(std::array<T, N>& a) {
        for(T& e : a)
            field(e);
    }
    template <class T>
    requires requires(T& t, PacketFieldReader& r) { T::fields(t, r); }
    void field(T& record) { T::fields(record, *this); }
    void field(Unused u) { in.skip(u.count), need += u.count; }
    void field(TextTail<std::string> t);
    void field(BytesTail<std::vector<uint8_t>> b);
    void field(BytesTail<std::span<const uint8_t>> b) { b.bytes = in.take(in.remaining()); }
    template <class V>
    void field(CountedList<V> list) {
        uint8_t n = in.u8();
        need += 1;
        list.items.resize(n);
        for(auto& e : list.items)
            field(e);
    }
    template <class V>
    void field(RecordRun<V, bool> run) {
        using T = typename V::value_type;
        constexpr size_t plain = protocol_fields_size<T>();
        size_t n = in.remaining();
        size_t record = n != 0 && n % plain == 0 ? plain : n != 0 && n % (plain + 1) == 0 ? plain + 1 : 0;
        if(record == 0) {
            refused = true;
            return;
        }
        run.keyed = record == plain + 1;
        run.items.resize(n / record);
        // A local reader over the run: stores into the list cannot alias it,
        // so its position stays in a register.
        PacketFieldReader records{ByteReader(in.take(n))};
        for(size_t i = 0; i < run.items.size(); i++) {
            T& e = run.items[i];
            e.player_id = run.keyed ? records.in.u8() : static_cast<uint8_t>(i);
            records.field(e);
        }
        need += n;
    }
    template <class Body>
    void field(OptionalPart<Body> part) {
        if(part.present)
            part.body();
    }
    template <class Body>
    void field(TrailingPart<bool, Body> part) {
        part.present = in.remaining() > 0;
        if(part.present)
            part.body();
    }
};

// Appends fields in layout order.
struct PacketFieldWriter {
    ByteWriter& out;

    template <class... F>
    void operator()(F&&... f) {
        (field(f), ...);
    }

    void field(uint8_t x) { out.u8(x); }
    void field(int8_t x) { out.i8(x); }
    void field(char x) { out.u8(static_cast<uint8_t>(x)); }
    void field(uint32_t x) { out.u32(x); }
    void field(int32_t x) { out.i32(x); }
    void field(float x) { out.f32(x); }
    template <class T, size_t N>
    void field(const std::array<T, N>& a) {
        for(const T& e : a)
            field(e);
    }
    template <class T>
    requires requires(const T& t, PacketFieldWriter& w) { T::fields(t, w); }
    void field(const T& record) { T::fields(record, *this); }
    void field(Unused u) { out.zeros(u.count); }
    void field(TextTail<const std::string> t);
    void field(BytesTail<const std::vector<uint8_t>> b) { out.write(b.bytes.data(), b.bytes.size()); }
    void field(BytesTail<const std::span<const uint8_t>> b) { out.write(b.bytes.data(), b.bytes.size()); }
    template <class V>
    void field(CountedList<const V> list) {
        size_t n = list.items.size() < 255 ? list.items.size() : 255; // the count is one byte
        out.u8(static_cast<uint8_t>(n));
        for(size_t k = 0; k < n; k++)
            field(list.items[k]);
    }
    // The plain form writes the records in order: record i must be player i.
    template <class V>
    void field(RecordRun<const V, const bool> run) {
        for(const auto& e : run.items) {
            if(run.keyed)
                out.u8(e.player_id);
            field(e);
        }
    }
    template <class Body>
    void field(OptionalPart<Body> part) {
        if(part.present)
            part.body();
    }
    template <class Body>
    void field(TrailingPart<const bool, Body> part) {
        if(part.present)
            part.body();
    }
};

// A packet record: an id, a name and a layout.
template <class P>
concept PacketRecord = requires(P& p, PacketFieldReader& r) {
    { P::id } -> std::convertible_to<uint8_t>;
    { P::record_name } -> std::convertible_to<const char*>;
    P::fields(p, r);
};

// Logs "<name> (id <id>) dropped: payload of <n> bytes, layout needs <need>".
void protocol_log_short(const char* name, uint8_t id, size_t size, size_t need);
