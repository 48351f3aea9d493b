/*
 * Checks a hash map's results for setting, reading, creating on demand and removing entries, and
 * that its ordered form iterates by insertion rather than by hash. A lookup gives an optional, so
 * a missing key is seen as an empty result, and reading that result's value stops the process.
 */
#include <AK/HashMap.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(HashMap, SetGetAndRemove)
{
    HashMap<u64, std::string> map;
    EXPECT_EQ(map.set(7, "seven"), HashSetResult::InsertedNewEntry);
    EXPECT_EQ(map.set(7, "SEVEN"), HashSetResult::ReplacedExistingEntry);
    EXPECT_EQ(map.set(7, "ignored", HashSetExistingEntryBehavior::Keep), HashSetResult::KeptExistingEntry);
    ASSERT_TRUE(map.get(7).has_value());
    EXPECT_EQ(*map.get(7), "SEVEN");
    EXPECT_FALSE(map.get(8).has_value());

    // ensure() returns a reference to the stored value, so the append shows up in the next lookup.
    map.ensure(8, [] { return std::string{"eight"}; }).append("!");
    EXPECT_EQ(map.get(8).value(), "eight!");
    EXPECT_EQ(map.take(7).value(), "SEVEN");
    EXPECT_FALSE(map.contains(7));
    EXPECT_TRUE(map.remove(8));
    EXPECT_TRUE(map.is_empty());
}

TEST(HashMap, OrderedFormIteratesInInsertionOrder)
{
    OrderedHashMap<StringView, int> map;
    std::vector<StringView> keys{"zeta"sv, "alpha"sv, "mu"sv, "beta"sv, "omega"sv, "kappa"sv, "pi"sv};
    for (size_t i = 0; i < keys.size(); ++i)
        map.set(keys[i], static_cast<int>(i));
    // Overwriting keeps alpha in second place; erasing mu from keys then gives the expected order.
    map.set("alpha"sv, 100);
    map.remove("mu"sv);
    std::erase(keys, "mu"sv);

    std::vector<StringView> order;
    for (auto const& entry : map)
        order.push_back(entry.key);
    EXPECT_EQ(order, keys);
    EXPECT_EQ(map.get("alpha"sv).value(), 100);
}

TEST(HashMap, ReadingAMissingValueStops)
{
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        HashMap<int, int> map;
        (void)map.get(1).value();
    },
        "self.has_value()", "AK/Optional.h"));
}
