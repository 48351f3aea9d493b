/*
 * Pins down the bucket layout, growth, removal and iteration order of a hash table that resolves
 * collisions by Robin Hood probing. The custom traits choose each key's home bucket, which makes
 * the layout predictable; the plain table iterates in bucket order and so exposes it, while the
 * ordered one iterates in insertion order. The last test compares the ordered table with a plain
 * vector through thousands of random operations.
 */
#include <AK/HashTable.h>
#include <ExpectFailure.h>
#include <Tracked.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using TestSupport::Tracked;

namespace {

int key_of(int key) { return key; }
// Lets the traits and the iteration helper below work on tables of int and of Tracked alike.
int key_of(Tracked const& entry) { return entry.value; }

// Keys that name their own home bucket, so tests can lay out collisions.
struct HomeTraits {
    template<typename T>
    static u32 hash(T const& key)
    {
        return static_cast<u32>(key_of(key)) >> 8;
    }
    template<typename T>
    static bool equals(T const& a, T const& b)
    {
        return a == b;
    }
};

// Tags must stay below 256 or they would change the home: home 3 with tag 1 gives 3 * 256 + 1 =
// 769, and 769 >> 8 is 3 again.
constexpr int key_at_home(u32 home, int tag) { return static_cast<int>(home << 8) | tag; }

// Every key lands in the same bucket: probe lengths grow past what a bucket
// state can hold.
struct CollidingTraits : GenericTraits<int> {
    static u32 hash(int) { return 5; }
};

template<typename Table>
std::vector<int> contents_in_iteration_order(Table const& table)
{
    std::vector<int> contents;
    for (auto const& value : table)
        contents.push_back(key_of(value));
    return contents;
}

}

TEST(HashTable, GrowsBeforeTheInsertThatReachesSeventyPercent)
{
    HashTable<int> table;
    EXPECT_EQ(table.capacity(), 0u);
    for (int key = 1; key <= 5; ++key)
        table.set(key);
    EXPECT_EQ(table.capacity(), 8u);
    // Five entries fill 5/8 = 62.5%; a sixth would make 75%, so the table doubles first.
    table.set(6);
    EXPECT_EQ(table.capacity(), 16u);

    // The check runs before probing, so setting an existing key grows too.
    while (table.size() + 1 < 11)
        table.set(static_cast<int>(table.size()) + 1);
    EXPECT_EQ(table.size(), 10u);
    // 10 + 1 of 16 is 68.75%, still under the limit. Once 11 is stored, set(3) is checked as 12/16
    // = 75% and doubles the table.
    EXPECT_EQ(table.set(1), HashSetResult::ReplacedExistingEntry);
    EXPECT_EQ(table.capacity(), 16u);
    EXPECT_EQ(table.set(2, HashSetExistingEntryBehavior::Keep), HashSetResult::KeptExistingEntry);
    table.set(11);
    EXPECT_EQ(table.set(3), HashSetResult::ReplacedExistingEntry);
    EXPECT_EQ(table.capacity(), 32u);
}

TEST(HashTable, RicherResidentsGiveWayToPoorerEntries)
{
    HashTable<int, HomeTraits> table;
    int a = key_at_home(3, 1), b = key_at_home(3, 2), c = key_at_home(4, 3), d = key_at_home(3, 4);
    for (int key : {a, b, c, d})
        EXPECT_EQ(table.set(key), HashSetResult::InsertedNewEntry);
    // d (probe length 2 at bucket 5) takes c's place; c moves to bucket 6.
    EXPECT_EQ(contents_in_iteration_order(table), (std::vector<int>{a, b, d, c}));

    // The same collisions occur here, but iteration follows insertion order, so the swap doesn't
    // show.
    OrderedHashTable<int, HomeTraits> ordered;
    for (int key : {a, b, c, d})
        ordered.set(key);
    EXPECT_EQ(contents_in_iteration_order(ordered), (std::vector<int>{a, b, c, d}));
}

TEST(HashTable, RemovalShiftsFollowingEntriesBack)
{
    HashTable<int, HomeTraits> table;
    int p = key_at_home(6, 1), q = key_at_home(7, 2), r = key_at_home(7, 3), s = key_at_home(0, 4);
    for (int key : {p, q, r, s})
        table.set(key);
    // r wraps around to bucket 0 and pushes s to bucket 1.
    EXPECT_EQ(contents_in_iteration_order(table), (std::vector<int>{r, s, p, q}));

    // r moves from bucket 0 back to 7 and s from 1 to 0, so each sits in its home bucket again,
    // with no gap left for a lookup to stop at.
    EXPECT_TRUE(table.remove(q));
    EXPECT_EQ(contents_in_iteration_order(table), (std::vector<int>{s, p, r}));
    for (int key : {p, r, s})
        EXPECT_TRUE(table.contains(key));
    EXPECT_FALSE(table.remove(q));
}

TEST(HashTable, ReplacingKeepsTheInsertionPosition)
{
    OrderedHashTable<int, HomeTraits> table;
    std::vector<int> keys;
    // Forty keys share five homes and outgrow the first table several times, so the order has to
    // survive both displacement and rehashing.
    for (int i = 0; i < 40; ++i)
        keys.push_back(key_at_home(static_cast<u32>(i % 5), i));
    for (int key : keys)
        table.set(key);
    EXPECT_EQ(table.set(keys[7]), HashSetResult::ReplacedExistingEntry);
    EXPECT_EQ(contents_in_iteration_order(table), keys);
}

TEST(HashTable, LongProbeLengthsAreRecomputedFromTheHash)
{
    OrderedHashTable<int, CollidingTraits> table;
    std::vector<int> keys;
    for (int key = 0; key < 300; ++key) {
        table.set(key);
        keys.push_back(key);
    }
    for (int key = 0; key < 300; key += 3) {
        EXPECT_TRUE(table.remove(key));
        std::erase(keys, key);
    }
    EXPECT_EQ(contents_in_iteration_order(table), keys);
    for (int key = 0; key < 300; ++key)
        EXPECT_EQ(table.contains(key), key % 3 != 0) << key;
}

TEST(HashTable, AgreesWithAReferenceUnderRandomChurn)
{
    // A fixed seed repeats the same sequence in each run.
    std::mt19937 random{1234};
    OrderedHashTable<Tracked, HomeTraits> table;
    std::vector<int> reference;
    for (int step = 0; step < 20000; ++step) {
        // 64 homes with 4 tags give 256 possible keys, so replacing and removing present keys
        // happens often.
        int key = key_at_home(random() % 64, static_cast<int>(random() % 4));
        bool present = std::find(reference.begin(), reference.end(), key) != reference.end();
        if (random() % 3 == 0) {
            EXPECT_EQ(table.remove(Tracked{key}), present);
            std::erase(reference, key);
        } else {
            auto expected = present ? HashSetResult::ReplacedExistingEntry : HashSetResult::InsertedNewEntry;
            EXPECT_EQ(table.set(Tracked{key}), expected);
            if (!present)
                reference.push_back(key);
        }
    }
    EXPECT_EQ(contents_in_iteration_order(table), reference);
    table.remove_all_matching([](Tracked const& entry) { return entry.value % 2 == 0; });
    std::erase_if(reference, [](int key) { return key % 2 == 0; });
    EXPECT_EQ(table.size(), reference.size());
    // The temporaries passed to set() and remove() are gone, so only stored entries may still
    // count.
    EXPECT_EQ(Tracked::live, static_cast<int>(reference.size()));
    table.clear();
    EXPECT_EQ(Tracked::live, 0);
}
