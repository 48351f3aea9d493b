/*
 * Wraps a pthread mutex whose kind is fixed at construction, and adds a scope guard that locks
 * when built, unlocks when destroyed and keeps only a reference, so the lock must outlive it.
 */
#pragma once

#include <AK/Platform.h>
#include <pthread.h>

namespace AK {

// An error-checking mutex: relocking on the holding thread or unlocking from
// another thread stops the process instead of deadlocking.
class Mutex {
    // A pthread mutex must stay at the address where it was initialized.
    AK_MAKE_NONCOPYABLE(Mutex);
    AK_MAKE_NONMOVABLE(Mutex);

public:
    Mutex();
    ~Mutex();

    bool try_lock();
    void lock();
    void unlock();

protected:
    enum class Type {
        ErrorChecking,
        Recursive,
    };
    explicit Mutex(Type);

private:
    pthread_mutex_t m_mutex;

    friend class ConditionVariable;
};

// The holding thread may lock again, but must unlock once for each lock.
class RecursiveMutex : public Mutex {
public:
    RecursiveMutex()
        : Mutex(Type::Recursive)
    {
    }
};

template<typename LockType>
class [[nodiscard]] Locker {
    AK_MAKE_NONCOPYABLE(Locker);
    AK_MAKE_NONMOVABLE(Locker);

public:
    explicit Locker(LockType& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~Locker() { m_lock.unlock(); }

private:
    LockType& m_lock;
};

using MutexLocker = Locker<Mutex>;

}

using AK::Mutex;
using AK::MutexLocker;
using AK::RecursiveMutex;
