#include <AK/Diagnostics.h>
#include <AK/RWLock.h>

namespace AK {

static void warn_failure(StringView prefix, int result)
{
    Detail::warn_error_line(prefix, Error::from_errno(result));
}

RWLock::RWLock()
{
    if (int result = pthread_rwlock_init(&m_lock, nullptr); result != 0) {
        warn_failure("pthread_rwlock_init failed with: "sv, result);
        VERIFY_NOT_REACHED();
    }
}

void RWLock::lock_read()
{
    if (int result = pthread_rwlock_rdlock(&m_lock); result != 0) {
        warn_failure("pthread_rwlock_rdlock failed with: "sv, result);
        VERIFY_NOT_REACHED();
    }
}

void RWLock::lock_write()
{
    if (int result = pthread_rwlock_wrlock(&m_lock); result != 0) {
        warn_failure("pthread_rwlock_wrlock failed with: "sv, result);
        VERIFY_NOT_REACHED();
    }
}

void RWLock::unlock_read()
{
    if (int result = pthread_rwlock_unlock(&m_lock); result != 0) {
        warn_failure("pthread_rwlock_unlock failed with: "sv, result);
        VERIFY_NOT_REACHED();
    }
}

void RWLock::unlock_write()
{
    if (int result = pthread_rwlock_unlock(&m_lock); result != 0) {
        warn_failure("pthread_rwlock_unlock failed with: "sv, result);
        VERIFY_NOT_REACHED();
    }
}

}
