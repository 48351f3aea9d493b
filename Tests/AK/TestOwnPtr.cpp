/*
 * Follows single ownership through OwnPtr and NonnullOwnPtr, using the live counter of Tracked to
 * see when the object is destroyed, and checks that using an empty owner stops the process.
 */
#include <AK/NonnullOwnPtr.h>
#include <AK/OwnPtr.h>
#include <ExpectFailure.h>
#include <Tracked.h>
#include <gtest/gtest.h>

using TestSupport::stops_verifying;
using TestSupport::Tracked;

TEST(OwnPtr, OwnershipMovesAndEndsWithTheOwner)
{
    {
        NonnullOwnPtr<Tracked> first = make<Tracked>(1);
        OwnPtr<Tracked> second = move(first);
        EXPECT_EQ(second->value, 1);
        OwnPtr<Tracked> third;
        third = move(second);
        EXPECT_TRUE(second.is_null());
        NonnullOwnPtr<Tracked> back = third.release_nonnull();
        EXPECT_TRUE(third.is_null());
        // Four owners have held the object by now, but it was only handed on, so one instance is
        // alive until the scope ends.
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(OwnPtr, UsingAnEmptyOwnerStops)
{
    EXPECT_TRUE(stops_verifying([] { OwnPtr<Tracked> empty; (void)empty->value; }, "m_ptr", "AK/OwnPtr.h"));
    EXPECT_TRUE(stops_verifying([] { OwnPtr<Tracked> empty; (void)*empty; }, "m_ptr", "AK/OwnPtr.h"));
    EXPECT_TRUE(stops_verifying([] {
        auto owner = make<Tracked>(1);
        auto taken = move(owner);
        (void)owner->value;
    },
        "m_ptr", "AK/NonnullOwnPtr.h"));
    // A moved-from NonnullOwnPtr is empty despite its name, so even moving from it a second time
    // stops.
    EXPECT_TRUE(stops_verifying([] {
        auto owner = make<Tracked>(1);
        auto taken = move(owner);
        NonnullOwnPtr<Tracked> again = move(owner);
    },
        "m_ptr", "AK/NonnullOwnPtr.h"));
}
