#include <AK/Singleton.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/RecentlyCreatedFonts.h>

namespace Gfx {

namespace {

    Singleton<RecentlyCreatedFonts> s_recently_created_fonts;

}

RecentlyCreatedFonts& RecentlyCreatedFonts::the()
{
    return *s_recently_created_fonts;
}

void RecentlyCreatedFonts::remember(NonnullRefPtr<Font> font)
{
    // Released after the lock: dropping a last reference takes the lock of
    // that font's typeface cache.
    RefPtr<Font> oldest;
    {
        MutexLocker locker(m_mutex);
        oldest = exchange(m_slots[m_cursor], RefPtr<Font>{move(font)});
        m_cursor = (m_cursor + 1) % capacity;
    }
}

}
