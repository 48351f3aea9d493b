/*
 * Implements the lock on POSIX threads and treats each failure as fatal, so a lock call that
 * returns has the lock.
 */
#include <AK/Format.h>
#include <AK/RWLock.h>

namespace AK {

RWLock::RWLock()
{
    // The pthread functions return the error number instead of setting errno, so the result itself
    // is what gets reported.
    if (int result = pthread_rwlock_init(&m_lock, nullptr); result != 0) {
        warnln("pthread_rwlock_init failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

void RWLock::lock_read()
{
    if (int result = pthread_rwlock_rdlock(&m_lock); result != 0) {
        warnln("pthread_rwlock_rdlock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

void RWLock::lock_write()
{
    if (int result = pthread_rwlock_wrlock(&m_lock); result != 0) {
        warnln("pthread_rwlock_wrlock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

void RWLock::unlock_read()
{
    if (int result = pthread_rwlock_unlock(&m_lock); result != 0) {
        warnln("pthread_rwlock_unlock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

void RWLock::unlock_write()
{
    // POSIX has one unlock call for both modes; the separate methods only make the caller's intent
    // and the message distinct.
    if (int result = pthread_rwlock_unlock(&m_lock); result != 0) {
        warnln("pthread_rwlock_unlock failed with: {}", Error::from_errno(result));
        VERIFY_NOT_REACHED();
    }
}

}
