#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Platform.h>

namespace Media {

class OrvendelConnection;

// How decoder session threads reach their client connection. The connection
// revokes the link under its mutex before it stops anything, and a session
// uses the connection only while holding that mutex: a send in progress
// delays the connection's death, and nothing is sent after it.
class OrvendelConnectionLink final : public AtomicRefCounted<OrvendelConnectionLink> {
    AK_MAKE_NONCOPYABLE(OrvendelConnectionLink);
    AK_MAKE_NONMOVABLE(OrvendelConnectionLink);

public:
    static ErrorOr<NonnullRefPtr<OrvendelConnectionLink>> try_create(OrvendelConnection&);

    // Calls the function with the connection, under the link's mutex; does
    // nothing once the link is revoked. Returns whether it was called.
    template<typename Callback>
    bool with_connection(Callback callback)
    {
        MutexLocker locker(m_mutex);
        if (!m_connection)
            return false;
        callback(*m_connection);
        return true;
    }

    // Waits for a use in progress; from then on the link leads nowhere.
    void revoke();

private:
    explicit OrvendelConnectionLink(OrvendelConnection& connection)
        : m_connection(&connection)
    {
    }

    Mutex m_mutex;
    OrvendelConnection* m_connection{nullptr};
};

}
