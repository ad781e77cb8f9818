// SPDX-License-Identifier: GPL-3.0-or-later
// List: a growable array of fixed-size records stored by value; the storage
// starts at 64 elements and doubles when full, so n appends copy O(n) records
// in all. Used on the main thread only (no lock).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "base/log.h"

template <class T>
struct List {
    static_assert(std::is_trivially_copyable_v<T>, "List stores byte copies of plain records");
    std::vector<T> items; // contiguous, in insertion order
};

template <class T>
void list_create(List<T>& list) {
    list.items = {};
}

// Appends a copy; full storage doubles (64 elements at first). Returns the stored copy.
template <class T>
T* list_add(List<T>& list, const T& element) {
    try {
        if(list.items.size() + 1 > list.items.capacity())
            list.items.reserve(list.items.capacity() < 64 ? 64 : list.items.capacity() * 2);
        list.items.push_back(element);
    } catch(const std::bad_alloc&) {
        log_alloc_failure("list_add", __LINE__);
    }
    return &list.items.back();
}

// Drops every element and resizes the storage to exactly 64 elements.
template <class T>
void list_clear(List<T>& list) {
    // When the new storage cannot be had, the old one is kept (emptied).
    try {
        std::vector<T> fresh;
        fresh.reserve(64);
        list.items.swap(fresh);
    } catch(const std::bad_alloc&) {
        list.items.clear();
    }
}

// Element i; callers keep 0 <= i < size.
template <class T>
T* list_get(List<T>& list, int i) {
    return &list.items[static_cast<size_t>(i)];
}

template <class T>
int list_size(const List<T>& list) {
    return static_cast<int>(list.items.size());
}

// Capacity in elements (the storage allocated).
template <class T>
int list_capacity(const List<T>& list) {
    return static_cast<int>(list.items.capacity());
}

// Unstable sort with a three-way comparison (negative, zero, positive).
template <class T, class Compare>
void list_sort(List<T>& list, Compare compare) {
    std::sort(list.items.begin(), list.items.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
}
