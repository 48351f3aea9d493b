/*
 * Creates the link, reporting lack of memory as an error, and cuts it by clearing the connection
 * pointer under the mutex that with_connection holds.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/OrvendelConnectionLink.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<OrvendelConnectionLink>> OrvendelConnectionLink::try_create(OrvendelConnection& connection)
{
    void* memory = TRY(try_allocate_object<OrvendelConnectionLink>());
    return adopt_ref(*::new (memory) OrvendelConnectionLink(connection));
}

void OrvendelConnectionLink::revoke()
{
    MutexLocker locker(m_mutex);
    m_connection = nullptr;
}

}
