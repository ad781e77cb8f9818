// SPDX-License-Identifier: GPL-3.0-or-later
// Containers: List growth, Channel ring growth/shrink/blocking, LockedList,
// HashTable doubling, shrinking and its default hash.
#include "base/channel.h"
#include "base/hashtable.h"
#include "base/list.h"
#include "base/lockedlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The id holds the insertion number, so a test can tell from it whether an element kept its value
// and place through growth, sorting or removal.
struct Record {
    int32_t id;
    char tag[12];
};

// Pops everything queued and returns it in pop order.
std::vector<uint32_t> drain(Channel<uint32_t>& ch) {
    std::vector<uint32_t> out;
    // The count is checked before each pop because channel_pop blocks on an empty channel. This
    // only works while no other thread pops from the same channel.
    while(channel_count(ch) > 0) {
        uint32_t v;
        channel_pop(ch, v);
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST(List, GrowsBy64AndClearResizesTo64) {
    List<Record> list;
    list_create(list);
    EXPECT_EQ(list_capacity(list), 0);
    Record r{};
    list_add(list, r);
    EXPECT_EQ(list_capacity(list), 64);
    for(int i = 1; i < 64; i++)
        list_add(list, Record{i, {}});
    EXPECT_EQ(list_capacity(list), 64);
    // The 65th element does not fit in 64 slots, so this add grows the storage. The pointer it
    // returns must refer to the element in the new storage, which the id check below confirms.
    Record* added = list_add(list, Record{64, {}});
    EXPECT_EQ(list_capacity(list), 128);
    EXPECT_EQ(added->id, 64);
    EXPECT_EQ(list_get(list, 10)->id, 10);
    EXPECT_EQ(list_size(list), 65);

    list_clear(list);
    EXPECT_EQ(list_size(list), 0);
    EXPECT_EQ(list_capacity(list), 64);
    // The address of element 0 is taken after the first add and compared after the 64th. Equal
    // addresses show that clearing left room for all 64 elements at once.
    const Record* first = nullptr;
    for(int i = 0; i < 64; i++) {
        list_add(list, Record{i, {}});
        if(i == 0)
            first = list_get(list, 0);
    }
    EXPECT_EQ(list_capacity(list), 64);
    EXPECT_EQ(list_get(list, 0), first); // no reallocation happened
}

TEST(List, ManyAppendsReallocateLogarithmicallyOften) {
    // A fixed growth step copies the whole list every few appends (quadratic
    // work for a long config.ini); doubling keeps the copies linear in total.
    List<Record> list;
    list_create(list);
    constexpr int COUNT = 200000;
    int reallocations = 0;
    int capacity = list_capacity(list);
    for(int i = 0; i < COUNT; i++) {
        list_add(list, Record{i, {}});
        if(list_capacity(list) != capacity) {
            // The step from an empty list to its first slots has no earlier size to double, so the
            // ratio is checked from the second growth on.
            if(capacity > 0) {
                EXPECT_GE(list_capacity(list), capacity * 2) << "growth from " << capacity;
            }
            capacity = list_capacity(list);
            reallocations++;
        }
    }
    // One first allocation of 64 plus 12 doublings gives 64 * 4096 = 262144 slots. Eleven
    // doublings give only 131072, too few for 200000, so 13 is the exact bound for doubling.
    EXPECT_LE(reallocations, 13); // 64 doubled up to 200000 and beyond
    EXPECT_EQ(list_size(list), COUNT);
    EXPECT_EQ(list_get(list, COUNT - 1)->id, COUNT - 1);
    EXPECT_EQ(list_get(list, 12345)->id, 12345);
}

TEST(List, SortUsesThreeWayComparison) {
    List<Record> list;
    list_create(list);
    for(int id : {5, 3, 9, 1})
        list_add(list, Record{id, {}});
    // The comparison returns a negative, zero or positive number, not the bool that std::sort
    // expects. Plain subtraction is enough because these ids are small.
    list_sort(list, [](const Record& a, const Record& b) { return a.id - b.id; });
    std::vector<int> ids;
    for(const Record& r : list.items)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 5, 9}));
}

TEST(Channel, GrowsWhenFullAndKeepsPushOrder) {
    Channel<uint32_t> ch;
    channel_setup(ch, 16);
    for(uint32_t i = 0; i < 17; i++)
        channel_push(ch, i);
    // Sixteen elements fill the ring exactly; it is the seventeenth push that doubles it.
    EXPECT_EQ(ch.capacity, 32U);
    std::vector<uint32_t> expected(17);
    for(uint32_t i = 0; i < 17; i++)
        expected[i] = i;
    EXPECT_EQ(drain(ch), expected);
}

TEST(Channel, WrappedFullRingGrowsKeepingOrder) {
    // Read index in the middle of a full ring, for every position of the wrap.
    for(uint32_t offset = 0; offset < 8; offset++) {
        SCOPED_TRACE(offset);
        Channel<uint32_t> ch;
        channel_setup(ch, 8);
        uint32_t next = 0;
        // Each push and pop pair moves both indices on by one and leaves the ring empty, so the
        // read index ends at offset. With offset 5, the eight pushes that follow fill slots 5, 6,
        // 7 and then 0 to 4. The filler values start at 1000 so that a stale one would stand out
        // in the drained result.
        for(uint32_t i = 0; i < offset; i++) {
            uint32_t v;
            channel_push(ch, 1000 + i);
            channel_pop(ch, v);
        }
        for(; next < 8; next++)
            channel_push(ch, next);
        EXPECT_EQ(ch.capacity, 8U);
        EXPECT_EQ(ch.read_index, offset);
        // The ninth element forces growth while the run is wrapped. The part from the read index
        // to the old end has to come out before the part at the start, or the order is lost.
        for(; next < 12; next++)
            channel_push(ch, next);
        EXPECT_EQ(ch.capacity, 16U);
        std::vector<uint32_t> expected;
        for(uint32_t i = 0; i < 12; i++)
            expected.push_back(i);
        EXPECT_EQ(drain(ch), expected);
    }
}

TEST(Channel, ShrinksToAQuarterBacklogButNotBelowItsMinimum) {
    Channel<uint32_t> ch;
    channel_setup(ch, 16);
    for(uint32_t i = 0; i < 64; i++)
        channel_push(ch, i);
    EXPECT_EQ(ch.capacity, 64U);
    uint32_t v = 0;
    uint32_t expected = 0;
    // Pops down to 16 queued: the pop that leaves 16 halves the ring to 32.
    while(ch.count > 17) {
        channel_pop(ch, v);
        EXPECT_EQ(v, expected++);
    }
    // 17 queued is still more than a quarter of 64, so none of the pops so far may have shrunk the
    // ring.
    EXPECT_EQ(ch.capacity, 64U);
    channel_pop(ch, v);
    EXPECT_EQ(v, expected++);
    EXPECT_EQ(ch.count, 16U);
    EXPECT_EQ(ch.capacity, 32U);
    // Order survives the move, and the ring stops at its minimum of 16.
    while(ch.count > 0) {
        channel_pop(ch, v);
        EXPECT_EQ(v, expected++);
        EXPECT_GE(ch.capacity, 16U);
    }
    EXPECT_EQ(expected, 64U);
    // At a capacity of 32, a backlog of 8 halves the ring to 16. After that even an empty ring
    // keeps 16, the capacity given to channel_setup.
    EXPECT_EQ(ch.capacity, 16U);
}

TEST(Channel, ShrinkKeepsOrderForWrappedAndUnwrappedBacklogs) {
    // Mixed pushes and pops that move the run across the ring's end many times.
    Channel<uint32_t> ch;
    channel_setup(ch, 4);
    uint32_t pushed = 0, popped = 0;
    for(int round = 0; round < 200; round++) {
        // The burst repeats every 23 rounds and the take every 19, so the two drift against each
        // other and the run starts and ends at many different slots. Pushes average about 11 a
        // round and pops at most about 9, so a backlog builds up over time.
        int burst = (round * 7) % 23;
        for(int i = 0; i < burst; i++)
            channel_push(ch, pushed++);
        int take = (round * 5) % 19;
        for(int i = 0; i < take && ch.count > 0; i++) {
            uint32_t v;
            channel_pop(ch, v);
            ASSERT_EQ(v, popped++);
            // The write index must always follow from the read index and the count, also after a
            // pop that resized the ring. With capacity 8, read index 6 and count 5, it is 11 % 8 =
            // 3.
            ASSERT_EQ(ch.write_index, (ch.read_index + ch.count) % ch.capacity);
        }
    }
    // Whatever the rounds left queued is drained too, so equal totals show that no element was
    // lost or repeated.
    for(uint32_t v : drain(ch))
        ASSERT_EQ(v, popped++);
    EXPECT_EQ(popped, pushed);
}

TEST(Channel, PopBlocksUntilAnotherThreadPushes) {
    Channel<uint32_t> ch;
    channel_setup(ch, 4);
    // The flag is atomic because this thread reads it while the consumer may be writing it. The
    // plain value is read only after join, which orders the two accesses.
    std::atomic<bool> got{false};
    uint32_t value = 0;
    std::thread consumer([&] {
        channel_pop(ch, value);
        got = true;
    });
    // The pause gives the consumer time to reach the pop, so a pop that did not block would have
    // set the flag by now. A slow thread start cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    channel_push(ch, 42U);
    consumer.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(value, 42U);
}

TEST(Channel, ClearDropsQueuedElements) {
    Channel<uint32_t> ch;
    channel_setup(ch, 4);
    for(uint32_t i = 0; i < 3; i++)
        channel_push(ch, i);
    channel_clear(ch);
    EXPECT_EQ(channel_count(ch), 0U);
    // A push after the clear shows that the indices still agree: the drain must yield 7 and none
    // of the dropped 0, 1, 2.
    channel_push(ch, 7U);
    EXPECT_EQ(drain(ch), std::vector<uint32_t>{7});
}

TEST(LockedList, DoublesWhenFullAndRemovalMovesTheLast) {
    LockedList<Record> list;
    lockedlist_setup(list, 2);
    for(int i = 0; i < 3; i++)
        lockedlist_add(list, Record{i, {}});
    EXPECT_EQ(list.items.capacity(), 4U);
    // lockedlist_add is called above without the mutex, while lockedlist_remove is called with it
    // held. The guard also covers the direct reads of items.
    std::lock_guard lock(list.mutex);
    // The last element fills the hole, so ids 0, 1, 2 become 2, 1. Order is not kept, and a loop
    // that removes by index must look at the same index again.
    lockedlist_remove(list, 0);
    ASSERT_EQ(list.items.size(), 2U);
    EXPECT_EQ(list.items[0].id, 2);
    EXPECT_EQ(list.items[1].id, 1);
    lockedlist_remove(list, 1);
    lockedlist_remove(list, 0);
    EXPECT_TRUE(list.items.empty());
}

// The hash starts at 5381 and, for each byte, multiplies by 33 and XORs in the byte widened as a
// signed value. For 0x80 that is 0x0002B5A5 ^ 0xFFFFFF80 = 0xFFFD4A25. Bytes up to 0x7F give the
// same result signed or unsigned, so only the higher ones tell the two apart.
TEST(HashTable, DefaultHashSignExtendsBytes) {
    struct Case {
        std::vector<uint8_t> key;
        uint32_t hash;
    };
    const Case cases[] = {
        {{}, 5381u},
        {{0x01}, (5381u * 33u) ^ 0x01u},
        {{0x7F}, (5381u * 33u) ^ 0x7Fu},
        {{0x80}, (5381u * 33u) ^ 0xFFFFFF80u},
        {{0xFF, 0x10}, (((5381u * 33u) ^ 0xFFFFFFFFu) * 33u) ^ 0x10u},
    };
    for(const Case& c : cases)
        EXPECT_EQ(hashtable_default_hash(c.key.data(), c.key.size()), c.hash);
}

TEST(HashTable, DoublesWhenFullAndOverwritesExistingKeys) {
    HashTable<uint32_t, uint64_t> table;
    ASSERT_TRUE(hashtable_setup(table, 16));
    for(uint32_t k = 0; k < 16; k++)
        hashtable_insert(table, k, uint64_t{k} * 10);
    EXPECT_EQ(table.capacity, 16U);
    hashtable_insert(table, 3u, uint64_t{333}); // overwrite: still doubles, since 16 are present
    EXPECT_EQ(table.capacity, 32U);
    EXPECT_EQ(table.size, 16U);
    EXPECT_EQ(*hashtable_lookup(table, 3u), 333U);
    for(uint32_t k = 0; k < 16; k++) {
        if(k != 3) {
            EXPECT_EQ(*hashtable_lookup(table, k), uint64_t{k} * 10);
        }
    }
    EXPECT_EQ(hashtable_lookup(table, 99u), nullptr);
}

TEST(HashTable, EmptyingShrinksToEightBuckets) {
    struct Case {
        uint32_t capacity;
        uint32_t after;
    };
    // Only the 64-bucket table shrinks when emptied. The table of 4 stays at 4, since emptying
    // must not enlarge a table that is already below eight.
    for(Case c : {Case{64, 8}, Case{8, 8}, Case{4, 4}}) {
        SCOPED_TRACE(c.capacity);
        HashTable<uint32_t, uint32_t> table;
        hashtable_setup(table, c.capacity);
        hashtable_insert(table, 1u, 2u);
        hashtable_insert(table, 2u, 3u);
        hashtable_erase(table, 1u);
        EXPECT_EQ(table.capacity, c.capacity);
        hashtable_erase(table, 77u); // absent: no change
        EXPECT_EQ(table.size, 1U);
        hashtable_erase(table, 2u);
        EXPECT_EQ(table.size, 0U);
        EXPECT_EQ(table.capacity, c.after);
    }
}

TEST(HashTable, RemoveIfVisitsEveryEntryAndShrinksWhenEmptied) {
    HashTable<uint32_t, uint32_t> table;
    hashtable_setup(table, 64);
    for(uint32_t k = 0; k < 40; k++)
        hashtable_insert(table, k, k % 2);
    hashtable_remove_if(table, [](const uint32_t&, const uint32_t& v) { return v == 1; });
    EXPECT_EQ(table.size, 20U);
    // 20 entries in 64 buckets do not trigger a shrink; only emptying the table does.
    EXPECT_EQ(table.capacity, 64U);
    int seen = 0;
    hashtable_for_each(table, [&](const uint32_t& k, const uint32_t& v) {
        EXPECT_EQ(k % 2, 0U);
        EXPECT_EQ(v, 0U);
        seen++;
    });
    EXPECT_EQ(seen, 20);
    hashtable_remove_if(table, [](const uint32_t&, const uint32_t&) { return true; });
    EXPECT_EQ(table.size, 0U);
    EXPECT_EQ(table.capacity, 8U);
}

TEST(HashTable, ReplacedHashAndCompareAreUsed) {
    // A hash that puts every key in one bucket and a compare on the low byte only.
    HashTable<uint32_t, uint32_t> table;
    hashtable_setup(table, 8);
    // Both functions are replaced while the table is empty, because entries are placed and found
    // by the hash. Keys that compare equal must also hash equal, which a constant hash guarantees.
    table.hash = [](const void*, size_t) { return 0u; };
    table.compare = [](const void* a, const void* b, size_t) {
        return (*static_cast<const uint32_t*>(a) & 0xFF) == (*static_cast<const uint32_t*>(b) & 0xFF) ? 0 : 1;
    };
    hashtable_insert(table, 0x101u, 1u);
    hashtable_insert(table, 0x201u, 2u); // same low byte: overwrites
    // Its low byte differs, so this key is a new entry that shares the single bucket with the
    // first one.
    hashtable_insert(table, 0x002u, 3u);
    EXPECT_EQ(table.size, 2U);
    // 0x301 was never inserted; it finds the entry of 0x101 because their low bytes match.
    EXPECT_EQ(*hashtable_lookup(table, 0x301u), 2U);
    EXPECT_EQ(*hashtable_lookup(table, 0x002u), 3U);
}
