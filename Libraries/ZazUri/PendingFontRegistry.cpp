/*
 * Maps ids to raw pointers under one mutex; notify turns a pointer into a reference while it holds
 * the lock.
 */
#include <AK/RefPtr.h>
#include <AK/Singleton.h>
#include <ZazUri/PendingFont.h>
#include <ZazUri/PendingFontRegistry.h>

namespace Gfx {

static Singleton<PendingFontRegistry> s_pending_font_registry;

PendingFontRegistry& PendingFontRegistry::the()
{
    return *s_pending_font_registry;
}

void PendingFontRegistry::add(PendingFont& pending_font)
{
    MutexLocker locker(m_mutex);
    m_pending_fonts.set(pending_font.id(), &pending_font);
}

void PendingFontRegistry::remove(PendingFont const& pending_font)
{
    MutexLocker locker(m_mutex);
    auto it = m_pending_fonts.find(pending_font.id());
    // A replaced font that dies later must not take out the entry of its successor.
    if (it != m_pending_fonts.end() && it->value == &pending_font)
        m_pending_fonts.remove(it);
}

bool PendingFontRegistry::notify(u64 id)
{
    RefPtr<PendingFont> pending_font;
    {
        MutexLocker locker(m_mutex);
        auto it = m_pending_fonts.find(id);
        // A record whose count already reached 0 is being destroyed: its
        // last release is waiting for this lock to take it out.
        if (it != m_pending_fonts.end() && it->value->try_ref())
            pending_font = adopt_ref(*it->value);
    }
    if (!pending_font)
        return false;
    // The lock is released by now. The reference held here may turn out to be the last, and
    // dropping it calls remove, which takes the lock itself.
    pending_font->request_load();
    return true;
}

}
