#pragma once

#include <AK/Mutex.h>
#include <pthread.h>

namespace AK {

// Waiters loop around wait() themselves and are woken with broadcast().
class ConditionVariable {
    AK_MAKE_NONCOPYABLE(ConditionVariable);
    AK_MAKE_NONMOVABLE(ConditionVariable);

public:
    explicit ConditionVariable(Mutex&);
    ~ConditionVariable();

    // The caller holds the mutex; it holds it again when this returns.
    void wait();
    void broadcast();

private:
    pthread_cond_t m_condition;
    Mutex& m_mutex;
};

}

using AK::ConditionVariable;
