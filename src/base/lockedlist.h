// SPDX-License-Identifier: GPL-3.0-or-later
// LockedList: an unordered growable array of plain records guarded by its own
// mutex, for short-lived world objects (grenades, tracers, particles, debris,
// sound sources). Users hold `mutex` while they iterate or remove.
#pragma once

#include <cstddef>
#include <mutex>
#include <type_traits>
#include <vector>

template <class T>
struct LockedList {
    static_assert(std::is_trivially_copyable_v<T>, "LockedList stores byte copies of plain records");
    std::vector<T> items; // elements in use; order carries no meaning
    std::mutex mutex;
};

template <class T>
void lockedlist_setup(LockedList<T>& list, size_t capacity) {
    std::lock_guard lock(list.mutex);
    list.items.clear();
    list.items.reserve(capacity);
}

// Takes the mutex itself: never call it while holding `list.mutex`.
template <class T>
void lockedlist_add(LockedList<T>& list, const T& element) {
    std::lock_guard lock(list.mutex);
    if(list.items.size() == list.items.capacity())
        list.items.reserve(list.items.capacity() ? list.items.capacity() * 2 : 1);
    list.items.push_back(element);
}

// Removes element i by moving the last one into its slot. Caller holds the mutex.
template <class T>
void lockedlist_remove(LockedList<T>& list, size_t i) {
    if(list.items.size() > 1)
        list.items[i] = list.items.back();
    list.items.pop_back();
}
