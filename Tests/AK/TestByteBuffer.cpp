/*
 * Checks where a ByteBuffer keeps its bytes and that they survive each change of place: up to 32
 * stay inside the object, more go to the container heap. The allocation counter shows when the
 * allocator is reached, and with what size and heap. Broken preconditions and exhausted memory run
 * through helpers that expect the process to stop.
 */
#include <AK/ByteBuffer.h>
#include <AllocationCounting.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>

using TestSupport::AllocationCounter;
using TestSupport::stops_out_of_memory;
using TestSupport::stops_verifying;

static mi_heap_t* container_heap()
{
    // Allocates one byte just to make its heap the last one recorded. The counter is made
    // afterwards, so that record must not depend on a living counter.
    kfree(kmalloc_in_heap(AK::KMALLOC_CONTAINER_HEAP, 1));
    return AllocationCounter{}.last_heap();
}

TEST(ByteBuffer, ThirtyTwoBytesStayInlineThirtyThreeGoToTheContainerHeap)
{
    mi_heap_t* heap = container_heap();
    AllocationCounter counter;
    auto inline_buffer = MUST(ByteBuffer::create_uninitialized(32));
    EXPECT_TRUE(inline_buffer.is_inline());
    EXPECT_EQ(counter.count(), 0u);

    auto outline_buffer = MUST(ByteBuffer::create_uninitialized(33));
    EXPECT_FALSE(outline_buffer.is_inline());
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(counter.last_heap(), heap);
    // The request is the inline 32 and half as much again, not 33; the capacity may be larger if
    // the allocator rounds up.
    EXPECT_EQ(counter.last_size(), 48u);
    EXPECT_GE(outline_buffer.capacity(), 48u);
    EXPECT_EQ(outline_buffer.size(), 33u);
}

TEST(ByteBuffer, GrowsByHalfItsCapacity)
{
    ByteBuffer buffer;
    buffer.append(nullptr, 0);
    for (u8 byte = 0; byte < 32; ++byte)
        buffer.append(byte);
    EXPECT_TRUE(buffer.is_inline());
    buffer.append(32);
    EXPECT_GE(buffer.capacity(), 48u);

    // Filling the whole capacity makes the next append grow, and the counter starts after this to
    // see that allocation alone.
    buffer.resize(buffer.capacity());
    size_t capacity = buffer.capacity();
    AllocationCounter counter;
    buffer.append(0xff);
    EXPECT_EQ(counter.last_size(), capacity * 3 / 2);
    for (u8 byte = 0; byte <= 32; ++byte)
        EXPECT_EQ(buffer[byte], byte);
}

TEST(ByteBuffer, ShrinkingTo32BytesMovesBackInline)
{
    auto buffer = MUST(ByteBuffer::create_uninitialized(100));
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<u8>(i);
    buffer.resize(20);
    EXPECT_TRUE(buffer.is_inline());
    EXPECT_EQ(buffer.capacity(), 32u);
    EXPECT_EQ(buffer[19], 19);
}

TEST(ByteBuffer, MovingLeavesTheSourceInlineAndEmpty)
{
    for (size_t size : {10u, 100u}) {
        auto source = MUST(ByteBuffer::create_uninitialized(size));
        source[size - 1] = 7;
        u8 const* outline_data = source.data();
        ByteBuffer destination{std::move(source)};
        EXPECT_EQ(destination.size(), size);
        EXPECT_EQ(destination[size - 1], 7);
        // Heap bytes change owner without a copy, so their address stays; inline bytes live in the
        // object and have to be copied.
        if (!destination.is_inline()) {
            EXPECT_EQ(destination.data(), outline_data);
        }
        EXPECT_TRUE(source.is_inline());
        EXPECT_TRUE(source.is_empty());
    }
}

TEST(ByteBuffer, AppendingItsOwnBytesSurvivesGrowth)
{
    auto text = "0123456789abcdefghijklmnopqrstuv"sv;
    auto buffer = MUST(ByteBuffer::copy({text.bytes(), text.length()}));
    EXPECT_TRUE(buffer.is_inline());
    // The text is exactly 32 bytes, so this append outgrows the inline storage while reading from
    // it, and the source must stay readable until it is copied.
    buffer.append(buffer.data(), buffer.size());
    ASSERT_EQ(buffer.size(), 64u);
    EXPECT_EQ(std::memcmp(buffer.data(), buffer.data() + 32, 32), 0);
}

TEST(ByteBuffer, ExhaustedMemoryLeavesTheBufferUnchanged)
{
    auto buffer = MUST(ByteBuffer::create_uninitialized(40));
    u8 const* data = buffer.data();
    auto result = buffer.try_resize(SIZE_MAX / 2);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), ENOMEM);
    EXPECT_EQ(buffer.size(), 40u);
    EXPECT_EQ(buffer.data(), data);
    // Where try_resize returns the error, resize stops the process.
    EXPECT_TRUE(stops_out_of_memory([&] { buffer.resize(SIZE_MAX / 2); }, "AK/ByteBuffer.h"));
}

TEST(ByteBuffer, BrokenPreconditionsStop)
{
    EXPECT_TRUE(stops_verifying([] { ByteBuffer buffer; (void)buffer[0]; }, "i < m_size", "AK/ByteBuffer.h"));
    EXPECT_TRUE(stops_verifying([] { ByteBuffer buffer; buffer.append(nullptr, 1); }, "data != nullptr", "AK/ByteBuffer.h"));
}
