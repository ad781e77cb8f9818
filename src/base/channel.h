// SPDX-License-Identifier: GPL-3.0-or-later
// Channel: a blocking first-in-first-out queue of fixed-size records between
// threads, stored in a ring that doubles when full and halves when its backlog
// falls to a quarter (never below the capacity it was set up with).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

template <class T>
struct Channel {
    static_assert(std::is_trivially_copyable_v<T>, "Channel stores byte copies of plain records");
    uint32_t min_capacity = 0;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t write_index = 0;
    uint32_t read_index = 0;
    std::vector<T> data; // capacity slots
    std::mutex mutex;
    std::condition_variable cond;
};

template <class T>
void channel_setup(Channel<T>& ch, uint32_t capacity) {
    std::lock_guard lock(ch.mutex);
    ch.data.assign(capacity, T{});
    ch.min_capacity = capacity;
    ch.capacity = capacity;
    ch.count = 0;
    ch.write_index = 0;
    ch.read_index = 0;
}

// Copies the element in with the channel's mutex held (growing the ring when full).
template <class T>
void channel_push_locked(Channel<T>& ch, const T& element) {
    if(ch.count >= ch.capacity) {
        uint32_t old_cap = ch.capacity;
        uint32_t new_cap = old_cap ? 2 * old_cap : 1;
        ch.data.resize(new_cap);
        if(old_cap && ch.write_index <= ch.read_index) {
            // The run wraps: move the tail read_index..old end up to the new end.
            uint32_t shift = new_cap - old_cap;
            std::memmove(&ch.data[ch.read_index + shift], &ch.data[ch.read_index],
                         (old_cap - ch.read_index) * sizeof(T));
            ch.read_index += shift;
        }
        ch.capacity = new_cap;
    }
    ch.data[ch.write_index] = element;
    ch.count++;
    ch.write_index = (ch.write_index + 1) % ch.capacity;
    ch.cond.notify_all();
}

// Copies the element in; never blocks for space.
template <class T>
void channel_push(Channel<T>& ch, const T& element) {
    std::lock_guard lock(ch.mutex);
    channel_push_locked(ch, element);
}

// Waits until `room(ch)` holds (tested with the mutex held, again after every
// change), then copies the element in under the same hold: no other push can
// come between the test and this one.
template <class T, class Room>
void channel_push_when(Channel<T>& ch, const T& element, Room room) {
    std::unique_lock lock(ch.mutex);
    ch.cond.wait(lock, [&] { return room(ch); });
    channel_push_locked(ch, element);
}

// Copies the oldest element out; blocks while the channel is empty.
template <class T>
void channel_pop(Channel<T>& ch, T& destination) {
    std::unique_lock lock(ch.mutex);
    ch.cond.wait(lock, [&] { return ch.count > 0; });
    destination = ch.data[ch.read_index];
    ch.count--;
    ch.read_index = (ch.read_index + 1) % ch.capacity;

    if(ch.capacity / 2 >= ch.min_capacity && ch.count <= ch.capacity / 4) {
        uint32_t half = ch.capacity / 2;
        if(ch.write_index > half && ch.write_index > ch.read_index) {
            // One run reaching past half: move it down to slot 0.
            std::memmove(&ch.data[0], &ch.data[ch.read_index], ch.count * sizeof(T));
            ch.read_index = 0;
            ch.write_index = ch.count;
        } else if(ch.write_index < ch.read_index) {
            // The run wraps: move its upper part down by half.
            std::memmove(&ch.data[ch.read_index - half], &ch.data[ch.read_index],
                         (ch.capacity - ch.read_index) * sizeof(T));
            ch.read_index -= half;
        }
        ch.capacity = half;
        ch.data.resize(half);
        ch.data.shrink_to_fit();
        ch.read_index %= half;
        ch.write_index %= half;
    }
    ch.cond.notify_all();
}

template <class T>
uint32_t channel_count(Channel<T>& ch) {
    std::lock_guard lock(ch.mutex);
    return ch.count;
}

// Drops every queued element.
template <class T>
void channel_clear(Channel<T>& ch) {
    std::lock_guard lock(ch.mutex);
    ch.count = 0;
    ch.read_index = 0;
    ch.write_index = 0;
}
