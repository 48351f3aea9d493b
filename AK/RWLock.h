/*
 * Lets many readers or one writer in at a time, with guards that hold the lock for exactly their
 * own scope. The guards keep a reference, so the lock must outlive them. A thread holding the read
 * lock must release it before asking for the write lock, or it may wait for itself.
 */
#pragma once

#include <AK/Platform.h>
#include <pthread.h>

namespace AK {

// A read/write lock for objects that live as long as the process: it is
// never destroyed through the threads library.
class RWLock {
    AK_MAKE_NONCOPYABLE(RWLock);
    AK_MAKE_NONMOVABLE(RWLock);

public:
    RWLock();

    void lock_read();
    void lock_write();
    void unlock_read();
    void unlock_write();

private:
    pthread_rwlock_t m_lock;
};

// Needs a named variable: a discarded temporary would unlock again at the end of its statement.
class [[nodiscard]] RWLockReadLocker {
    AK_MAKE_NONCOPYABLE(RWLockReadLocker);
    AK_MAKE_NONMOVABLE(RWLockReadLocker);

public:
    explicit RWLockReadLocker(RWLock& lock)
        : m_lock(lock)
    {
        m_lock.lock_read();
    }
    ~RWLockReadLocker() { m_lock.unlock_read(); }

private:
    RWLock& m_lock;
};

class [[nodiscard]] RWLockWriteLocker {
    AK_MAKE_NONCOPYABLE(RWLockWriteLocker);
    AK_MAKE_NONMOVABLE(RWLockWriteLocker);

public:
    explicit RWLockWriteLocker(RWLock& lock)
        : m_lock(lock)
    {
        m_lock.lock_write();
    }
    ~RWLockWriteLocker() { m_lock.unlock_write(); }

private:
    RWLock& m_lock;
};

}

using AK::RWLock;
using AK::RWLockReadLocker;
using AK::RWLockWriteLocker;
