/*
 * Checks that Utf16FlyString keeps one shared block per text, so equal texts can be compared by
 * raw_identity() alone. Text short enough for the string's own word carries its identity in that
 * word. Longer text is looked up in a set shared between threads, and its block leaves the set
 * with the last reference. Because of that, the tests hold their strings for as long as an
 * identity or a lookup matters.
 */
#include <AK/Utf16FlyString.h>
#include <ExpectFailure.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using TestSupport::stops_verifying;

TEST(Utf16FlyString, EqualTextSharesOneBlock)
{
    auto first = Utf16FlyString::from_utf8("interned text"sv);
    auto second = Utf16FlyString(Utf16String::from_utf8("interned text"sv));
    u16 const units[] = {'i', 'n', 't', 'e', 'r', 'n', 'e', 'd', ' ', 't', 'e', 'x', 't'};
    auto third = Utf16FlyString::from_utf16(Utf16View(units));
    EXPECT_EQ(first.raw_identity(), second.raw_identity());
    EXPECT_EQ(first.raw_identity(), third.raw_identity());
    EXPECT_TRUE(first.to_utf16_string().data().is_interned());

    auto found = Utf16FlyString::find_utf8("interned text"sv);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->raw_identity(), first.raw_identity());
    // Looking up an unknown text reports nothing found.
    EXPECT_FALSE(Utf16FlyString::find_utf8("not interned text"sv).has_value());
}

TEST(Utf16FlyString, ShortTextIsItsOwnShortForm)
{
    auto fly = Utf16FlyString::from_utf8("seven!!"sv);
    EXPECT_TRUE(fly.to_utf16_string().has_short_storage());
    // Equal short texts have equal words, so a plain Utf16String has the same identity as the
    // interned one.
    EXPECT_EQ(fly.raw_identity(), Utf16String::from_utf8("seven!!"sv).raw_identity());
    EXPECT_TRUE(Utf16FlyString::find_utf8("seven!!"sv).has_value());
    EXPECT_FALSE(Utf16FlyString::find_utf8(""sv).has_value());
    EXPECT_EQ(Utf16FlyString::from_utf8(""sv).raw_identity(), 1u);
}

// Equal text must hash and compare alike in Latin-1 and UTF-16 storage. latin1 is interned first
// and its own block enters the set, so the UTF-16 string gets that block as well. Swapping the two
// constructions would make the UTF-16 block the shared one.
TEST(Utf16FlyString, TheBlockInternedFirstServesEveryStorageKind)
{
    auto latin1 = Utf16String::from_utf8("caf\xC3\xA9 au lait"sv);
    ASSERT_TRUE(latin1.has_latin1_storage());
    u16 const units[] = {'c', 'a', 'f', 0xe9, ' ', 'a', 'u', ' ', 'l', 'a', 'i', 't'};
    auto utf16 = Utf16String::from_utf16_with_replacement(units);
    ASSERT_TRUE(utf16.has_utf16_storage());

    Utf16FlyString from_latin1{latin1};
    Utf16FlyString from_utf16{utf16};
    EXPECT_EQ(from_utf16.raw_identity(), latin1.raw_identity());
    EXPECT_EQ(from_latin1.raw_identity(), from_utf16.raw_identity());
    // Non-ASCII UTF-8 text is not found by its bytes' hash, but interning it
    // still finds the block.
    EXPECT_FALSE(Utf16FlyString::find_utf8("caf\xC3\xA9 au lait"sv).has_value());
    EXPECT_EQ(Utf16FlyString::from_utf8("caf\xC3\xA9 au lait"sv).raw_identity(), latin1.raw_identity());
    EXPECT_TRUE(Utf16FlyString::find_utf16(Utf16View(units)).has_value());
}

TEST(Utf16FlyString, TheLastReferenceTakesTheBlockOutOfTheSet)
{
    {
        auto fly = Utf16FlyString::from_utf8("short-lived interned text"sv);
        EXPECT_TRUE(Utf16FlyString::find_utf8("short-lived interned text"sv).has_value());
    }
    EXPECT_FALSE(Utf16FlyString::find_utf8("short-lived interned text"sv).has_value());
    auto again = Utf16FlyString::from_utf8("short-lived interned text"sv);
    // A count of 1 means that only again refers to the block. The set's entry adds no reference,
    // or the block could never die.
    EXPECT_EQ(again.to_utf16_string().data().ref_count(), 1u);
}

// Threads that keep interning and dropping one text race a dying block
// against a new one: the dying block's removal must take out only itself,
// so that whoever holds the text can always find it.
TEST(Utf16FlyString, ADyingBlockLeavesItsSuccessorInTheSet)
{
    constexpr size_t iterations = 20000;
    std::atomic<size_t> lost_entries{0};
    auto churn = [&] {
        for (size_t i = 0; i < iterations; ++i) {
            auto fly = Utf16FlyString::from_utf8("text that keeps dying"sv);
            // fly is still held here, so a failed lookup or another identity means the entry was
            // lost. Both references end with the iteration, which lets the block die and be made
            // anew.
            auto found = Utf16FlyString::find_utf8("text that keeps dying"sv);
            if (!found.has_value() || found->raw_identity() != fly.raw_identity())
                ++lost_entries;
        }
    };
    std::thread first{churn};
    std::thread second{churn};
    first.join();
    second.join();
    EXPECT_EQ(lost_entries.load(), 0u);
}

TEST(Utf16FlyString, TwoThreadsInterningTheSameTextGetOneBlock)
{
    constexpr size_t thread_count = 8;
    std::atomic<bool> start{false};
    std::vector<u64> identities(thread_count);
    std::vector<std::thread> threads;
    // Holds each result until the comparison, so the block cannot die midway and be replaced by
    // another with a different identity.
    std::vector<Utf16FlyString> keep(thread_count);
    for (size_t i = 0; i < thread_count; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes to its
        // own elements, so the vectors need no lock, but their size must not change while the
        // threads run.
        threads.emplace_back([&, i] {
            // The threads wait here until all of them exist, so that their first lookups overlap.
            while (!start.load()) { }
            keep[i] = Utf16FlyString::from_utf8("text interned on many threads"sv);
            identities[i] = keep[i].raw_identity();
        });
    }
    start = true;
    for (auto& thread : threads)
        thread.join();
    for (u64 identity : identities)
        EXPECT_EQ(identity, identities[0]);
}

// C0 80 is an overlong form. Where String::from_utf8 returns an error for it, this from_utf8 stops
// the process, so callers must validate first.
TEST(Utf16FlyString, Utf8TextMustBeValid)
{
    EXPECT_TRUE(stops_verifying([] { (void)Utf16FlyString::from_utf8("not \xC0\x80 valid"sv); },
        "Utf8View(utf8_string).validate()", "AK/Utf16FlyString.cpp"));
}
