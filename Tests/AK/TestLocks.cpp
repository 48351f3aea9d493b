/*
 * Checks the locking types with real threads. Misuse that ends the process runs in a child, whose
 * signal and error output are inspected. In the other tests helper threads probe a lock from
 * outside, and the tests join them before reading the plain variables they wrote, so those
 * variables need no locking of their own.
 */
#include <AK/ConditionVariable.h>
#include <AK/Mutex.h>
#include <AK/RWLock.h>
#include <ChildProcess.h>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using TestSupport::run_in_child;

TEST(Mutex, LockingTwiceOnOneThreadStopsTheProcess)
{
    auto outcome = run_in_child([] {
        Mutex mutex;
        mutex.lock();
        mutex.lock();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    // rfind with position 0 can match only at the very start, so a result of 0 means the error
    // output begins with this text.
    EXPECT_EQ(outcome.standard_error.rfind("pthread_mutex_lock failed with: Resource deadlock avoided (errno=35)\n"
                                           "VERIFICATION FAILED: false at AK/MutexPOSIX.cpp:",
                  0),
        0u)
        << outcome.standard_error;
}

TEST(Mutex, UnlockingWithoutHoldingStopsTheProcess)
{
    auto outcome = run_in_child([] {
        Mutex mutex;
        mutex.unlock();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_EQ(outcome.standard_error.rfind("pthread_mutex_unlock failed with: Operation not permitted (errno=1)\n", 0), 0u) << outcome.standard_error;
}

TEST(Mutex, TryLockHeldElsewhereFailsQuietly)
{
    Mutex mutex;
    mutex.lock();
    bool acquired = true;
    std::thread([&] { acquired = mutex.try_lock(); }).join();
    EXPECT_FALSE(acquired);
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(Mutex, RecursiveMutexNeedsAsManyUnlocks)
{
    RecursiveMutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    bool acquired = true;
    // One unlock after two locks leaves the mutex held, which only another thread can observe,
    // since the owner could simply lock it again.
    std::thread([&] { acquired = mutex.try_lock(); }).join();
    EXPECT_FALSE(acquired);
    mutex.unlock();
    std::thread([&] {
        acquired = mutex.try_lock();
        // The probing thread releases the mutex itself because ownership belongs to the thread
        // that locked it.
        if (acquired)
            mutex.unlock();
    }).join();
    EXPECT_TRUE(acquired);
}

TEST(ConditionVariable, BroadcastWakesAWaiterThatHoldsTheMutexAgain)
{
    Mutex mutex;
    ConditionVariable condition { mutex };
    bool ready = false;
    bool held_after_wait = false;

    std::thread waiter([&] {
        MutexLocker locker { mutex };
        // The loop covers both orders of events: if the broadcast comes before the waiter gets the
        // mutex, ready is already true and it does not wait at all. It also absorbs spurious
        // wakeups.
        while (!ready)
            condition.wait();
        bool other_thread_acquired = true;
        // A third thread makes the attempt, and its failure shows that wait() returned with the
        // mutex locked again.
        std::thread([&] { other_thread_acquired = mutex.try_lock(); }).join();
        held_after_wait = !other_thread_acquired;
    });
    {
        MutexLocker locker { mutex };
        ready = true;
        condition.broadcast();
    }
    waiter.join();
    EXPECT_TRUE(held_after_wait);
}

TEST(RWLock, ReadersShareAndWritersExclude)
{
    RWLock lock;
    lock.lock_read();
    bool second_reader = false;
    // The main thread still holds its read lock here, so if readers excluded each other this join
    // would never return.
    std::thread([&] {
        RWLockReadLocker locker { lock };
        second_reader = true;
    }).join();
    EXPECT_TRUE(second_reader);
    lock.unlock_read();

    int value = 0;
    std::thread writers[4];
    for (auto& writer : writers) {
        writer = std::thread([&] {
            // The increment is not atomic, so 4 threads times 1000 rounds reach 4000 only if
            // writers exclude one another; lost updates would leave the total lower.
            for (int i = 0; i < 1000; ++i) {
                RWLockWriteLocker locker { lock };
                ++value;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(value, 4000);
}
