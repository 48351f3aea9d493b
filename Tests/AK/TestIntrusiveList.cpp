/*
 * Checks that elements carrying their own list node are in one list at a time, and leave it when
 * appended elsewhere, taken or destroyed.
 */
#include <AK/IntrusiveList.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <vector>

using TestSupport::stops_verifying;

namespace {

struct Item {
    int value;
    IntrusiveListNode node;
};

using ItemList = IntrusiveList<Item, &Item::node>;

std::vector<int> values_of(ItemList const& list)
{
    std::vector<int> values;
    for (auto& item : list)
        values.push_back(item.value);
    return values;
}

}

TEST(IntrusiveList, ElementsMoveBetweenListsAndLeaveThemWhenTheyDie)
{
    Item a{1, {}}, b{2, {}};
    ItemList first;
    ItemList second;
    first.append(a);
    first.append(b);
    {
        Item c{3, {}};
        first.append(c);
        EXPECT_EQ(values_of(first), (std::vector<int>{1, 2, 3}));
    }
    // No remove() is needed first: appending to second unlinks a from first.
    second.append(a);
    EXPECT_EQ(values_of(first), (std::vector<int>{2}));
    EXPECT_TRUE(second.contains(a));
    EXPECT_EQ(second.take_first(), &a);
    EXPECT_FALSE(a.node.is_in_list());

    // a was already taken out, so its node belongs to no list.
    EXPECT_TRUE(stops_verifying([&] { second.remove(a); }, "m_storage", "AK/IntrusiveList.h"));
}
