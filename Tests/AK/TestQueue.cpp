/*
 * Fills and drains a Queue across the boundary between two blocks of 1000 elements. Allocation
 * counts show when a block is obtained, and the number of live Tracked objects shows when elements
 * are destroyed.
 */
#include <AK/Queue.h>
#include <AllocationCounting.h>
#include <ExpectFailure.h>
#include <Tracked.h>
#include <gtest/gtest.h>

using TestSupport::AllocationCounter;
using TestSupport::stops_verifying;
using TestSupport::Tracked;

TEST(Queue, AllocatesOneBlockPerThousandElements)
{
    Queue<int> queue;
    AllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
        queue.enqueue(i);
    EXPECT_EQ(counter.count(), 1u);
    // Element 1001 no longer fits the first block and starts a second.
    queue.enqueue(1000);
    EXPECT_EQ(counter.count(), 2u);
    for (int i = 0; i <= 1000; ++i)
        EXPECT_EQ(queue.dequeue(), i);
    EXPECT_TRUE(queue.is_empty());
}

TEST(Queue, EmptiedSegmentsAreFreedAndTheLastOneIsKept)
{
    {
        Queue<Tracked> queue;
        for (int i = 0; i < 1001; ++i)
            queue.enqueue(Tracked{i});
        // One element of the first segment is left, so none of its 1000 slots is destroyed yet.
        // The next dequeue empties it, and the live count drops from 1001 to 1.
        for (int i = 0; i < 999; ++i)
            (void)queue.dequeue();
        // Moved-from elements stay in their segment until it goes.
        EXPECT_EQ(Tracked::live, 1001);
        EXPECT_EQ(queue.dequeue().value, 999);
        EXPECT_EQ(Tracked::live, 1);

        AllocationCounter counter;
        EXPECT_EQ(queue.dequeue().value, 1000);
        EXPECT_EQ(Tracked::live, 0);
        queue.enqueue(Tracked{5});
        // The emptied last segment lost its elements but kept its memory, so this enqueue
        // allocates nothing.
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(queue.head().value, 5);
        // Two elements stay queued for the destructor to destroy.
        queue.enqueue(Tracked{6});
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Queue, DequeuingFromAnEmptyQueueStops)
{
    EXPECT_TRUE(stops_verifying([] { Queue<int> queue; (void)queue.dequeue(); }, "!is_empty()", "AK/Queue.h"));
}
