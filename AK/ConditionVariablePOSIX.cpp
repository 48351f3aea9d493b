/*
 * Wraps one pthread condition variable bound to a single mutex, with default attributes; any
 * pthread call that returns nonzero fails a VERIFY, so callers get no error to handle.
 */
#include <AK/Assertions.h>
#include <AK/ConditionVariable.h>

namespace AK {

ConditionVariable::ConditionVariable(Mutex& mutex)
    : m_mutex(mutex)
{
    int result = pthread_cond_init(&m_condition, nullptr);
    VERIFY(result == 0);
}

ConditionVariable::~ConditionVariable()
{
    int result = pthread_cond_destroy(&m_condition);
    VERIFY(result == 0);
}

void ConditionVariable::wait()
{
    int result = pthread_cond_wait(&m_condition, &m_mutex.m_mutex);
    VERIFY(result == 0);
}

void ConditionVariable::broadcast()
{
    int result = pthread_cond_broadcast(&m_condition);
    VERIFY(result == 0);
}

}
