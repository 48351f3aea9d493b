/*
 * Implements the mutex over pthread calls, which return their error number directly instead of
 * setting errno; apart from a busy try_lock, a failure checked here is printed and stops the
 * process.
 */
#include <AK/Format.h>
#include <AK/Mutex.h>
#include <cerrno>

namespace AK {

Mutex::~Mutex()
{
    if (int result = pthread_mutex_destroy(&m_mutex); result != 0) {
        warnln("pthread_mutex_destroy failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

bool Mutex::try_lock()
{
    int result = pthread_mutex_trylock(&m_mutex);
    if (result == 0)
        return true;
    // Also the answer when the calling thread itself holds an error-checking mutex, so try_lock
    // returns false where lock() would stop the process.
    if (result == EBUSY)
        return false;
    warnln("pthread_mutex_lock failed with: {}", Error::from_errno(result));
    VERIFY_NOT_REACHED();
}

void Mutex::lock()
{
    if (int result = pthread_mutex_lock(&m_mutex); result != 0) {
        warnln("pthread_mutex_lock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

void Mutex::unlock()
{
    if (int result = pthread_mutex_unlock(&m_mutex); result != 0) {
        warnln("pthread_mutex_unlock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

Mutex::Mutex()
    : Mutex(Type::ErrorChecking)
{
}

Mutex::Mutex(Type type)
{
    pthread_mutexattr_t attributes;
    int result = pthread_mutexattr_init(&attributes);
    // Each step runs only if the one before succeeded, so result keeps the first error.
    if (result == 0)
        result = pthread_mutexattr_settype(&attributes, type == Type::Recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    if (result == 0)
        result = pthread_mutex_init(&m_mutex, &attributes);
    if (result != 0) {
        warnln("pthread_mutex_init failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
    // The attributes matter only to the init call and can go once the mutex exists.
    pthread_mutexattr_destroy(&attributes);
}

}
