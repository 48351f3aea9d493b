/*
 * Keeps one provider of system fonts for the whole process and passes fallback requests to it
 * under a mutex.
 */
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontDatabase.h>

namespace Gfx {

FontDatabase& FontDatabase::the()
{
    static FontDatabase database;
    return database;
}

void FontDatabase::set_system_font_provider(NonnullOwnPtr<SystemFontProvider> provider)
{
    MutexLocker locker(m_mutex);
    m_provider = move(provider);
}

bool FontDatabase::has_system_font_provider()
{
    MutexLocker locker(m_mutex);
    return static_cast<bool>(m_provider);
}

RefPtr<Font> FontDatabase::fallback_font_for(u32 code_point, u16 weight, u16 width, u8 slope, float point_size, bool wants_emoji)
{
    MutexLocker locker(m_mutex);
    if (!m_provider)
        return {};
    // The lock is kept during the call, so a concurrent set_system_font_provider cannot destroy
    // the provider while it runs.
    return m_provider->fallback_font_for(code_point, weight, width, slope, point_size, wants_emoji);
}

}
