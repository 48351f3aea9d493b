/*
 * Checks how vectors grow, where their memory comes from and what happens to their elements on the
 * way. AllocationCounter reports the number, size and heap of allocations, so growth can be tested
 * by what was asked for. Tracked elements count the living objects, which reveals a missed or
 * doubled destructor call. The last tests cover failed allocations and broken preconditions.
 */
#include <AK/Vector.h>
#include <AllocationCounting.h>
#include <ExpectFailure.h>
#include <Tracked.h>
#include <gtest/gtest.h>

using TestSupport::AllocationCounter;
using TestSupport::stops_out_of_memory;
using TestSupport::stops_verifying;
using TestSupport::Tracked;

TEST(Vector, FirstAppendAsksForFiveElements)
{
    // Creating the thread's container heap allocates too: do it first.
    kfree(kmalloc_in_heap(AK::KMALLOC_CONTAINER_HEAP, 1));
    Vector<u64> numbers;
    // Begins counting after the setup above, so only the append is seen. One element plus a
    // quarter of it, rounded down to 0, plus four gives the five. The capacity may be larger than
    // what was asked for, hence the looser check on it.
    AllocationCounter counter;
    numbers.append(1);
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(counter.last_size(), 5 * sizeof(u64));
    EXPECT_GE(numbers.capacity(), 5u);
}

TEST(Vector, AppendWithinCapacityAllocatesNothing)
{
    Vector<u64> numbers;
    numbers.append(1);
    AllocationCounter counter;
    while (numbers.size() < numbers.capacity())
        numbers.append(numbers.size());
    EXPECT_EQ(counter.count(), 0u);
}

TEST(Vector, GrowthPadsByAQuarterPlusFour)
{
    Vector<u32> numbers;
    numbers.ensure_capacity(100);
    // Fills the vector to its real capacity, so the next append must grow. If that were exactly
    // 100, 101 elements would be needed and 101 + 25 + 4 = 130 asked for.
    numbers.resize(numbers.capacity());
    size_t needed = numbers.size() + 1;
    AllocationCounter counter;
    numbers.append(7);
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(counter.last_size(), (needed + needed / 4 + 4) * sizeof(u32));
    EXPECT_EQ(numbers.last(), 7u);
}

TEST(Vector, EnsureCapacityAsksForExactlyTheCount)
{
    Vector<Tracked> values;
    AllocationCounter counter;
    // An explicit capacity gets no padding, unlike growth by append. The later call for 50 is
    // already satisfied and allocates nothing.
    values.ensure_capacity(100);
    EXPECT_EQ(counter.last_size(), 100 * sizeof(Tracked));
    EXPECT_GE(values.capacity(), 100u);
    values.ensure_capacity(50);
    EXPECT_EQ(counter.count(), 1u);
}

TEST(Vector, PlainNumbersUseTheContainerHeap)
{
    // This one-byte block serves only to learn which heap the container allocations use.
    void* container_block = kmalloc_in_heap(AK::KMALLOC_CONTAINER_HEAP, 1);
    mi_heap_t* container_heap = AllocationCounter{}.last_heap();
    kfree(container_block);

    Vector<float> floats;
    floats.append(1.5f);
    EXPECT_EQ(AllocationCounter{}.last_heap(), container_heap);

    // Pointers come from the default heap and not the one that serves plain numbers.
    Vector<void*> pointers;
    pointers.append(nullptr);
    EXPECT_EQ(AllocationCounter{}.last_heap(), mi_heap_get_default());
}

TEST(Vector, ResizeToZeroFreesUnlessCapacityIsKept)
{
    Vector<u8> bytes;
    bytes.resize(10);
    EXPECT_EQ(bytes[9], 0);
    // The second argument keeps the block for reuse; without it, as below, shrinking to zero gives
    // the memory back.
    bytes.resize(0, true);
    EXPECT_GE(bytes.capacity(), 10u);
    bytes.resize(3);
    bytes.resize(0);
    EXPECT_EQ(bytes.capacity(), 0u);
}

TEST(Vector, ElementsSurviveGrowthInsertAndRemove)
{
    {
        Vector<Tracked> values;
        for (int i = 0; i < 50; ++i)
            values.append(Tracked{i});
        // The front insertion shifts the rest by one, so remove(10) takes out the value 9. In C++
        // -5 % 2 is -1 and not 1, so -5 survives the filter on odd values. That leaves -5 and the
        // 25 even numbers from 0 to 48.
        values.insert(0, Tracked{-5});
        values.remove(10);
        values.remove_all_matching([](Tracked const& value) { return value.value % 2 == 1; });
        EXPECT_EQ(Tracked::live, static_cast<int>(values.size()));
        EXPECT_EQ(values.first().value, -5);
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_EQ(values[i].value % 2, 0);
        EXPECT_EQ(values.take_last().value, 48);
    }
    // Outside the scope the vector is gone, so any element still alive was leaked, and a negative
    // count would mean one was destroyed twice.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Vector, AppendingItsOwnElementWhileFullCopiesItBeforeGrowing)
{
    Vector<Tracked> values;
    values.append(Tracked{42});
    while (values.size() < values.capacity())
        values.append(Tracked{0});
    // The argument refers into the block that growth is about to replace. It has to be copied
    // before the old block goes, or the new element would be read from freed memory.
    values.append(values[0]);
    EXPECT_EQ(values.last().value, 42);
}

TEST(Vector, MovingTakesTheBlockOrTheInlineElements)
{
    Vector<Tracked> outline;
    outline.append(Tracked{1});
    Tracked const* block = outline.data();
    Vector<Tracked> taken{std::move(outline)};
    // The same address proves that the block changed hands and no element was moved.
    EXPECT_EQ(taken.data(), block);
    EXPECT_TRUE(outline.is_empty());
    EXPECT_EQ(outline.capacity(), 0u);

    Vector<Tracked, 4> inline_values;
    AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        inline_values.append(Tracked{i});
    // Inline elements live inside the vector object, so there is no block to hand over and they
    // are moved one by one, still without an allocation.
    Vector<Tracked, 4> moved{std::move(inline_values)};
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(moved[3].value, 3);
    EXPECT_TRUE(inline_values.is_empty());

    // The fifth element exceeds the inline room of four, and the earlier ones must survive the
    // move to the heap.
    moved.append(Tracked{4});
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(moved[0].value, 0);
}

TEST(Vector, ExhaustedMemoryLeavesTheVectorUnchanged)
{
    Vector<u64> numbers{1, 2, 3};
    size_t capacity = numbers.capacity();
    // With 8-byte elements the first count overflows when turned into bytes. The second gives 2^64
    // - 8, which fits a size_t but is more than can be allocated. Both have to end in the same
    // error.
    for (size_t count : {SIZE_MAX / 4, SIZE_MAX / 8}) {
        auto result = numbers.try_ensure_capacity(count);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().code(), ENOMEM);
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers.capacity(), capacity);
    EXPECT_EQ(numbers[2], 3u);

    // resize has no result to report failure with, so here it stops the program.
    EXPECT_TRUE(stops_out_of_memory([&] { numbers.resize(SIZE_MAX / 4); }, "AK/Vector.h"));
}

TEST(Vector, BrokenPreconditionsStop)
{
    EXPECT_TRUE(stops_verifying([] { Vector<int> values { 1 }; (void)values[1]; }, "i < m_size", "AK/Vector.h"));
    EXPECT_TRUE(stops_verifying([] { Vector<int> const values; (void)values[0]; }, "i < m_size", "AK/Vector.h"));
    EXPECT_TRUE(stops_verifying([] { Vector<int> values; (void)values.take_last(); }, "!is_empty()", "AK/Vector.h"));
}
