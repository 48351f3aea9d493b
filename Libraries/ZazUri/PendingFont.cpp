/*
 * Creates pending fonts and passes questions about their load on to the loader's callbacks. Each
 * one's registry entry is tied to its life: create adds it, and the last unref removes it before
 * the object is deleted.
 */
#include <AK/Assertions.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/PendingFont.h>
#include <ZazUri/PendingFontRegistry.h>

namespace Gfx {

NonnullRefPtr<PendingFont> PendingFont::create(u64 id, u64 load_token, Vector<UnicodeRange> ranges, Callbacks callbacks)
{
    auto pending_font = adopt_ref(*new PendingFont(id, load_token, move(ranges), move(callbacks)));
    PendingFontRegistry::the().add(*pending_font);
    return pending_font;
}

PendingFont::PendingFont(u64 id, u64 load_token, Vector<UnicodeRange> ranges, Callbacks callbacks)
    : m_id(id)
    , m_load_token(load_token)
    , m_ranges(move(ranges))
    , m_callbacks(move(callbacks))
{
}

PendingFont::~PendingFont() = default;

void PendingFont::unref() const
{
    if (!deref_base())
        return;
    // Until the registry lets go, a notification may still find the record;
    // it sees a count of 0 and leaves it alone.
    PendingFontRegistry::the().remove(*this);
    delete this;
}

PendingFontState PendingFont::request_load()
{
    VERIFY(m_callbacks.request_load);
    return m_callbacks.request_load();
}

PendingFontState PendingFont::peek_state()
{
    if (m_callbacks.peek_state)
        return m_callbacks.peek_state();
    // Without a peek callback, asking for the state also asks for the load.
    return request_load();
}

Font* PendingFont::loaded_font()
{
    // A null answer is not kept, so the next call asks the loader again.
    if (!m_loaded_font && m_callbacks.loaded_font)
        m_loaded_font = m_callbacks.loaded_font();
    return m_loaded_font.ptr();
}

}
