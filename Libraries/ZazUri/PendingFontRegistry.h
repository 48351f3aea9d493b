#pragma once

#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <AK/Types.h>

namespace Gfx {

class PendingFont;

// Finds a live pending font by its id for any thread that wants it loaded.
// It holds no references: a pending font leaves the registry with its last
// reference, wherever that goes.
class PendingFontRegistry {
    AK_MAKE_NONCOPYABLE(PendingFontRegistry);
    AK_MAKE_NONMOVABLE(PendingFontRegistry);

public:
    PendingFontRegistry() = default;

    static PendingFontRegistry& the();

    // A newer pending font under an id that is taken replaces the older one.
    void add(PendingFont&);
    // Removes the id's entry only while it still names this pending font.
    void remove(PendingFont const&);
    // Asks the live pending font with this id to load; false when there is
    // none.
    bool notify(u64 id);

private:
    // Held only to look up, add or remove; never while a callback runs.
    Mutex m_mutex;
    HashMap<u64, PendingFont*> m_pending_fonts;
};

}
