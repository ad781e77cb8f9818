// SPDX-License-Identifier: GPL-3.0-or-later
// HashTable: a chained hash table with plain-record keys and values, compared
// and hashed byte by byte unless the owner installs its own functions. No lock:
// each table is guarded by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Default hash over key bytes: h = 5381, h = (h * 33) ^ b with b sign-extended.
inline uint32_t hashtable_default_hash(const void* key, size_t key_size) {
    const auto* bytes = static_cast<const signed char*>(key);
    uint32_t h = 5381;
    for(size_t i = 0; i < key_size; i++)
        h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    return h;
}

// Default comparison: 0 when the key bytes are equal.
inline int hashtable_default_compare(const void* a, const void* b, size_t key_size) {
    return std::memcmp(a, b, key_size);
}

template <class K, class V>
struct HashTable {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "HashTable keys and values are plain records");
    struct Node {
        std::unique_ptr<Node> next;
        K key;
        V value;
    };
    uint32_t size = 0;     // entries
    uint32_t capacity = 0; // buckets
    int (*compare)(const void* a, const void* b, size_t key_size) = hashtable_default_compare;
    uint32_t (*hash)(const void* key, size_t key_size) = hashtable_default_hash;
    std::vector<std::unique_ptr<Node>> buckets;
};

// Returns false when the bucket array cannot be allocated (table unusable).
template <class K, class V>
bool hashtable_setup(HashTable<K, V>& table, uint32_t capacity) {
    table.buckets.clear();
    try {
        table.buckets.resize(capacity);
    } catch(const std::bad_alloc&) {
        table.capacity = 0;
        table.size = 0;
        return false;
    }
    table.capacity = capacity;
    table.size = 0;
    table.compare = hashtable_default_compare;
    table.hash = hashtable_default_hash;
    return true;
}

template <class K, class V>
uint32_t hashtable_bucket(const HashTable<K, V>& table, const K& key) {
    return table.hash(&key, sizeof(K)) % table.capacity;
}

// Rehashes into n buckets (at least 8; a table of 8 or fewer never shrinks).
// Nodes move in old bucket order and chain order to the head of their new bucket.
template <class K, class V>
void hashtable_resize(HashTable<K, V>& table, uint32_t n) {
    if(n < 8) {
        if(table.capacity <= 8)
            return;
        n = 8;
    }
    std::vector<std::unique_ptr<typename HashTable<K, V>::Node>> fresh;
    try {
        fresh.resize(n);
    } catch(const std::bad_alloc&) {
        return; // the old buckets stay
    }
    auto old = std::move(table.buckets);
    table.buckets = std::move(fresh);
    table.capacity = n;
    for(auto& head : old) {
        while(head) {
            auto node = std::move(head);
            head = std::move(node->next);
            auto& dest = table.buckets[hashtable_bucket(table, node->key)];
            node->next = std::move(dest);
            dest = std::move(node);
        }
    }
}

// Adds or overwrites. Doubles the bucket count when size reached capacity.
template <class K, class V>
void hashtable_insert(HashTable<K, V>& table, const K& key, const V& value) {
    if(table.size == table.capacity)
        hashtable_resize(table, table.capacity ? 2 * table.capacity : 8);
    auto& head = table.buckets[hashtable_bucket(table, key)];
    for(auto* node = head.get(); node; node = node->next.get()) {
        if(table.compare(&node->key, &key, sizeof(K)) == 0) {
            node->value = value;
            return;
        }
    }
    std::unique_ptr<typename HashTable<K, V>::Node> node;
    try {
        node = std::make_unique<typename HashTable<K, V>::Node>();
    } catch(const std::bad_alloc&) {
        return; // no entry, no change
    }
    node->key = key;
    node->value = value;
    node->next = std::move(head);
    head = std::move(node);
    table.size++;
}

// Pointer to the stored value, or nullptr.
template <class K, class V>
V* hashtable_lookup(HashTable<K, V>& table, const K& key) {
    if(table.capacity == 0)
        return nullptr;
    for(auto* node = table.buckets[hashtable_bucket(table, key)].get(); node; node = node->next.get())
        if(table.compare(&node->key, &key, sizeof(K)) == 0)
            return &node->value;
    return nullptr;
}

// Removes the first entry equal to key; an emptied table shrinks to 8 buckets.
template <class K, class V>
void hashtable_erase(HashTable<K, V>& table, const K& key) {
    if(table.capacity == 0)
        return;
    auto* link = &table.buckets[hashtable_bucket(table, key)];
    while(*link) {
        if(table.compare(&(*link)->key, &key, sizeof(K)) == 0) {
            auto node = std::move(*link);
            *link = std::move(node->next);
            table.size--;
            if(table.size == 0)
                hashtable_resize(table, 0);
            return;
        }
        link = &(*link)->next;
    }
}

// Removes every entry for which predicate(key, value) is true.
template <class K, class V, class Predicate>
void hashtable_remove_if(HashTable<K, V>& table, Predicate predicate) {
    bool removed = false;
    for(auto& head : table.buckets) {
        auto* link = &head;
        while(*link) {
            if(predicate((*link)->key, (*link)->value)) {
                auto node = std::move(*link);
                *link = std::move(node->next);
                table.size--;
                removed = true;
            } else {
                link = &(*link)->next;
            }
        }
    }
    if(removed && table.size == 0)
        hashtable_resize(table, 0);
}

// Calls fn(key, value) for every entry, in bucket and chain order.
template <class K, class V, class Fn>
void hashtable_for_each(HashTable<K, V>& table, Fn fn) {
    for(auto& head : table.buckets)
        for(auto* node = head.get(); node; node = node->next.get())
            fn(node->key, node->value);
}
