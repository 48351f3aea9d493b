/*
 * Checks that a WeakPtr reads null once the last strong reference to its object is gone, and that
 * weak pointers to one object share a single allocation even when their declared types differ.
 */
#include <AK/RefCounted.h>
#include <AK/WeakPtr.h>
#include <AK/Weakable.h>
#include <AllocationCounting.h>
#include <gtest/gtest.h>

using TestSupport::AllocationCounter;

namespace {

struct Receiver : RefCounted<Receiver>
    , Weakable<Receiver> {
    int value{5};
};

struct Timer : Receiver {
    int interval{10};
};

}

TEST(WeakPtr, ReadsNullAfterTheObjectDies)
{
    WeakPtr<Receiver> weak;
    {
        auto receiver = make_ref_counted<Receiver>();
        weak = receiver->make_weak_ptr();
        ASSERT_TRUE(weak);
        EXPECT_EQ(weak->value, 5);
    }
    EXPECT_TRUE(weak.is_null());
    EXPECT_EQ(weak.ptr(), nullptr);
}

TEST(WeakPtr, TheFirstWeakPointerMakesTheOnlyLink)
{
    auto timer = make_ref_counted<Timer>();
    // The counter starts after the object exists, so it sees the link alone. Converting through
    // the base class and copying must leave it at 1.
    AllocationCounter counter;
    WeakPtr<Timer> first = timer->make_weak_ptr<Timer>();
    EXPECT_EQ(counter.count(), 1u);
    WeakPtr<Receiver> second = *timer;
    WeakPtr<Timer> copy = first;
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(first->interval, 10);
    EXPECT_EQ(second.ptr(), timer.ptr());
    EXPECT_EQ(copy.ptr(), timer.ptr());
}
