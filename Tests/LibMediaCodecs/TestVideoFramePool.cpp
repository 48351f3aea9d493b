/*
 * Exercises a pool that lends shared memory buffers as reference-counted frames. Dropping the last
 * reference to a frame returns its slot, so the tests control the pool by keeping frames or
 * setting them to null. They follow the slot count, the allocated bytes and the file descriptors,
 * which show whether memory was reused, replaced or freed. The two limits, eight slots and a byte
 * budget, are tested apart by making the other one too generous to matter or by holding few
 * frames.
 */
#include <AK/Format.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <ChildProcess.h>
#include <ExpectFailure.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/VideoFramePool.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Media;

namespace {

constexpr u64 MiB = 1024 * 1024;

using Frame = RefPtr<HeldFrame>;

// Requires a frame whose contents are shared memory. The reference is into the frame, so it must
// not outlive it.
Core::AnonymousBuffer const& buffer_of(HeldFrame const& frame)
{
    return frame.contents().get<Core::AnonymousBuffer>();
}

// Null means that the pool refused for now; a real error ends the test through MUST. The result
// has to be kept, as dropping it returns the slot at once.
Frame acquire(VideoFramePool& pool, u64 byte_count)
{
    auto acquired = MUST(pool.try_acquire(byte_count));
    if (!acquired.has_value())
        return nullptr;
    // The lent bytes are exactly the request, at the start of the slot's
    // shared memory.
    EXPECT_EQ(acquired->bytes.size(), byte_count);
    EXPECT_EQ(acquired->bytes.data(), buffer_of(*acquired->frame).data<u8>());
    return acquired->frame;
}

}

TEST(VideoFramePool, EightSlotsAtMost)
{
    // Eight buffers of 1 MiB are far below the budget, so a refusal can come only from the slot
    // limit.
    auto pool = MUST(VideoFramePool::try_create(256 * MiB));
    Vector<Frame> held;
    for (int i = 0; i < 8; ++i) {
        held.append(acquire(*pool, MiB));
        ASSERT_TRUE(held.last()) << i;
    }
    EXPECT_FALSE(acquire(*pool, MiB));
    EXPECT_EQ(pool->slot_count(), 8u);

    held.remove(held.size() - 1);
    // All eight slots exist already, so the returned one has to exchange its 1 MiB buffer for a 2
    // MiB one.
    EXPECT_TRUE(acquire(*pool, 2 * MiB));
}

TEST(VideoFramePool, GoesOverBudgetOnlyWhileFewerThanFourFramesAreHeld)
{
    auto pool = MUST(VideoFramePool::try_create(4 * MiB));
    Vector<Frame> held;
    // The second buffer already makes 6 MiB against a budget of 4, yet it is granted because one
    // frame is held. With four held, the fifth request is refused.
    for (int i = 0; i < 4; ++i) {
        held.append(acquire(*pool, 3 * MiB));
        ASSERT_TRUE(held.last()) << i;
    }
    EXPECT_EQ(pool->allocated_bytes(), 12 * MiB);
    EXPECT_FALSE(acquire(*pool, 3 * MiB));
    // The refused acquisition still added a slot, without a buffer.
    EXPECT_EQ(pool->slot_count(), 5u);
    EXPECT_EQ(pool->allocated_bytes(), 12 * MiB);
}

TEST(VideoFramePool, ReplacesTheLargestIdleBufferAndShedsIdleBuffersOverBudget)
{
    auto pool = MUST(VideoFramePool::try_create(16 * MiB));
    Vector<int> original_fds;
    {
        // The inner scope returns all five frames at its end, leaving five idle buffers of 3 MiB.
        Vector<Frame> held;
        for (int i = 0; i < 5; ++i) {
            held.append(acquire(*pool, 3 * MiB));
            original_fds.append(buffer_of(*held.last()).fd());
        }
    }
    EXPECT_EQ(pool->allocated_bytes(), 15 * MiB);

    // No idle buffer has 4 MiB: the first of the equally large ones goes.
    auto first = acquire(*pool, 4 * MiB);
    // 15 - 3 + 4 = 16 MiB, exactly the budget, so nothing more is dropped.
    EXPECT_EQ(pool->allocated_bytes(), 16 * MiB);

    // 17 MiB is over budget with one frame held: the largest idle buffer,
    // the third slot's, is dropped.
    auto second = acquire(*pool, 4 * MiB);
    EXPECT_EQ(pool->allocated_bytes(), 14 * MiB);
    EXPECT_EQ(pool->slot_count(), 5u);

    // The fourth and fifth slots kept their buffers.
    Vector<int> reused_fds;
    Vector<Frame> held;
    for (int i = 0; i < 2; ++i) {
        held.append(acquire(*pool, 3 * MiB));
        reused_fds.append(buffer_of(*held.last()).fd());
    }
    // These two buffers were never closed, so equal descriptor numbers mean the same memory and
    // not a number handed out again.
    EXPECT_EQ(reused_fds, (Vector<int>{original_fds[3], original_fds[4]}));
}

TEST(VideoFramePool, SameSizeReusesTheSlotsMemoryAndAnotherSizeReplacesIt)
{
    auto pool = MUST(VideoFramePool::try_create(256 * MiB));
    auto frame = acquire(*pool, 2 * MiB);
    // This copy keeps the descriptor open after the slot has let go of it. Otherwise the
    // replacement buffer could get the same number and the inequality below would prove nothing.
    auto const buffer = buffer_of(*frame);
    buffer.bytes()[0] = 0x5A;
    frame = nullptr;

    frame = acquire(*pool, 2 * MiB);
    EXPECT_EQ(buffer_of(*frame).fd(), buffer.fd());
    EXPECT_EQ(buffer_of(*frame).bytes()[0], 0x5A);
    frame = nullptr;

    // A smaller request does not borrow the larger buffer: the slot's 2 MiB are exchanged for
    // exactly 1 MiB.
    frame = acquire(*pool, MiB);
    EXPECT_NE(buffer_of(*frame).fd(), buffer.fd());
    EXPECT_EQ(buffer_of(*frame).size(), MiB);
    EXPECT_EQ(pool->slot_count(), 1u);
    EXPECT_EQ(pool->allocated_bytes(), MiB);
}

TEST(VideoFramePool, ReleasingUnheldStorageDropsBuffersUntilTheNextAcquisition)
{
    auto pool = MUST(VideoFramePool::try_create(256 * MiB));
    auto kept = acquire(*pool, MiB);
    auto returned = acquire(*pool, 2 * MiB);
    returned = nullptr;
    EXPECT_EQ(pool->allocated_bytes(), 3 * MiB);

    pool->release_unheld_storage();
    EXPECT_EQ(pool->allocated_bytes(), MiB);
    // The held buffer survived the release call; it is freed now, on its return, instead of
    // becoming idle.
    kept = nullptr;
    EXPECT_EQ(pool->allocated_bytes(), 0u);

    // An acquisition turns the mode off: this frame's buffer stays idle.
    auto again = acquire(*pool, MiB);
    again = nullptr;
    EXPECT_EQ(pool->allocated_bytes(), MiB);
}

TEST(VideoFramePool, EveryReturnCallsBackOnTheReturningThreadOutsideTheLock)
{
    auto pool = MUST(VideoFramePool::try_create(256 * MiB));
    int calls = 0;
    std::thread::id caller;
    // A raw pointer, because a counted reference inside the pool's own callback would keep the
    // pool alive forever.
    VideoFramePool* raw_pool = pool.ptr();
    pool->set_storage_available_callback([&] {
        ++calls;
        caller = std::this_thread::get_id();
        // The callback may use the pool: its lock is not held.
        EXPECT_EQ(raw_pool->slot_count(), 2u);
    });

    // A decoded frame is what the client returns; its lease goes with it.
    RefPtr<DecodedFrame> frame = MUST(DecodedFrame::try_create({}, *acquire(*pool, MiB)));
    // Acquired before the thread starts, so that the callback finds two slots.
    auto other = acquire(*pool, MiB);
    std::thread returner([frame = move(frame)]() mutable { frame = nullptr; });
    // Has to be read before join(), after which the thread object no longer has an id.
    auto const returner_id = returner.get_id();
    returner.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(caller, returner_id);

    other = nullptr;
    EXPECT_EQ(calls, 2);
}

TEST(VideoFramePool, LeasesKeepThePoolAlive)
{
    RefPtr<VideoFramePool> pool = MUST(VideoFramePool::try_create(256 * MiB));
    auto frame = acquire(*pool, MiB);
    auto const fd = buffer_of(*frame).fd();
    pool = nullptr;
    // F_GETFD fails on a closed descriptor, so this tells whether the lease still keeps the memory
    // open without the test's pool reference.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    frame = nullptr;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(VideoFramePool, FailingToMakeSharedMemoryIsAnErrorNotAFullPool)
{
    // The lowered descriptor limit would hamper all later tests, so it is set in a child process
    // that reports through its output.
    auto outcome = TestSupport::run_in_child([] {
        auto pool = MUST(VideoFramePool::try_create(256 * MiB));
        // No descriptor can be opened any more, so memfd_create fails.
        int const next_fd = ::dup(0);
        ::close(next_fd);
        // dup() returns the lowest free number, and descriptors must stay below the limit. With
        // the limit equal to that number, the next one cannot be opened.
        rlimit const limit{static_cast<rlim_t>(next_fd), static_cast<rlim_t>(next_fd)};
        VERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);

        auto result = pool->try_acquire(MiB);
        if (!result.is_error())
            ::_exit(3);
        outln("{} {}", static_cast<u8>(result.error().category()), result.error());
        outln("{} {}", pool->slot_count(), pool->allocated_bytes());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    // rfind from position 0 tests for a prefix, which ends before the source line number so that
    // edits to the pool don't break it.
    EXPECT_EQ(outcome.standard_output.rfind("7 [try_acquire @ Libraries/LibMediaCodecs/VideoFramePool.cpp:", 0), 0u) << outcome.standard_output;
    // One slot and no bytes: the slot was added before its memory could not be made.
    EXPECT_NE(outcome.standard_output.find("\n1 0\n"), std::string::npos) << outcome.standard_output;
}

TEST(VideoFramePool, MisuseIsABug)
{
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        auto pool = MUST(VideoFramePool::try_create(MiB));
        // One acquisition creates a slot, and the callback may be set only while there are none.
        auto frame = MUST(pool->try_acquire(1));
        pool->set_storage_available_callback([] {});
    },
        "m_slots.is_empty()", "Libraries/LibMediaCodecs/VideoFramePool.cpp"));
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        auto pool = MUST(VideoFramePool::try_create(MiB));
        (void)pool->try_acquire(0);
    },
        "byte_count > 0", "Libraries/LibMediaCodecs/VideoFramePool.cpp"));
}
