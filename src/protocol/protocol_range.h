// SPDX-License-Identifier: GPL-3.0-or-later
// The range of a float on the wire. Every float a packet carries is a map
// coordinate, a direction or velocity component, a fuse or a rate: no honest
// value comes near PROTOCOL_FLOAT_LIMIT, and every value within it converts to
// a map cell, an index or a count without overflow. A reader that takes a
// record from the network checks it with protocol_floats_check before use.
#pragma once

#include <array>
#include <cmath>
#include <type_traits>

#include "protocol/protocol_fields.h"

// The largest magnitude any float of a packet may have.
inline constexpr float PROTOCOL_FLOAT_LIMIT = 1024.0F;

enum class FloatCheck : uint8_t { Ok, NotFinite, OutOfRange };

// Calls `f(x)` for every float field of a record's layout (nested records,
// arrays, lists, runs and present parts included), in wire order.
template <class F>
struct PacketFloatWalker {
    F& f;

    template <class... T>
    constexpr void operator()(T&&... t) {
        (field(t), ...);
    }

    template <class T>
    requires std::is_arithmetic_v<std::remove_const_t<T>>
    constexpr void field(T& x) {
        if constexpr(std::is_same_v<std::remove_const_t<T>, float>)
            f(x);
    }
    template <class T, size_t N>
    constexpr void field(std::array<T, N>& a) {
        for(T& e : a)
            field(e);
    }
    template <class T, size_t N>
    constexpr void field(const std::array<T, N>& a) {
        for(const T& e : a)
            field(e);
    }
    template <class T>
    requires requires(T& t, PacketFloatWalker& w) { std::remove_const_t<T>::fields(t, w); }
    constexpr void field(T& record) { std::remove_const_t<T>::fields(record, *this); }
    constexpr void field(Unused) {}
    template <class S>
    constexpr void field(const TextTail<S>&) {}
    template <class B>
    constexpr void field(const BytesTail<B>&) {}
    template <class V>
    constexpr void field(const CountedList<V>& list) {
        for(auto& e : list.items)
            field(e);
    }
    template <class V, class B>
    constexpr void field(const RecordRun<V, B>& run) {
        for(auto& e : run.items)
            field(e);
    }
    template <class Body>
    constexpr void field(const OptionalPart<Body>& part) {
        if(part.present)
            part.body();
    }
    template <class B, class Body>
    constexpr void field(const TrailingPart<B, Body>& part) {
        if(part.present)
            part.body();
    }
};

// Walks every float field of `record` with `f` (float& for a mutable record).
template <class R, class F>
constexpr void protocol_for_each_float(R& record, F&& f) {
    PacketFloatWalker<std::remove_reference_t<F>> walker{f};
    std::remove_const_t<R>::fields(record, walker);
}

// Ok when every float of the record is finite and within PROTOCOL_FLOAT_LIMIT;
// NotFinite is reported before OutOfRange.
template <class R>
FloatCheck protocol_floats_check(const R& record) {
    FloatCheck result = FloatCheck::Ok;
    protocol_for_each_float(record, [&result](float x) {
        if(!std::isfinite(x))
            result = FloatCheck::NotFinite;
        else if(result == FloatCheck::Ok && !(std::fabs(x) <= PROTOCOL_FLOAT_LIMIT))
            result = FloatCheck::OutOfRange;
    });
    return result;
}
