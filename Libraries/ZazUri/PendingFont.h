#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <AK/Types.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/UnicodeRangeSet.h>

namespace Gfx {

class Font;

enum class PendingFontState : u8 {
    // Lookups go on past it, and answer with a provisional copy of what they
    // found instead.
    LoadingProvisional = GFX_PENDING_FONT_LOADING_PROVISIONAL,
    // Lookups go on past it and answer with what they found.
    LoadingUseFallback = GFX_PENDING_FONT_LOADING_USE_FALLBACK,
    // Lookups ignore it.
    Unavailable = GFX_PENDING_FONT_UNAVAILABLE,
};

// A font of a cascade list that is not available yet, shared with the code
// that loads it. It is listed in the pending-font registry under its id, so
// that any thread that found it in the way can ask for it to be loaded, for
// as long as it lives.
class PendingFont : public AtomicRefCountedBase {
public:
    struct Callbacks {
        // Required; asks for the font to be loaded and tells how far it got.
        Function<PendingFontState()> request_load;
        // The font once it is available, else null. Without it the pending
        // font never has a font.
        Function<RefPtr<Font>()> loaded_font;
        // The state without asking for a load; exports use it when given.
        Function<PendingFontState()> peek_state;
    };

    static NonnullRefPtr<PendingFont> create(u64 id, u64 load_token, Vector<UnicodeRange> ranges, Callbacks);

    // The last release takes the pending font out of the registry first.
    void unref() const;

    u64 id() const { return m_id; }
    u64 load_token() const { return m_load_token; }
    UnicodeRangeSet const& ranges() const { return m_ranges; }

    PendingFontState request_load();
    PendingFontState peek_state();
    // The first font the loader handed over, kept from then on.
    Font* loaded_font();

private:
    PendingFont(u64 id, u64 load_token, Vector<UnicodeRange> ranges, Callbacks);
    ~PendingFont();

    u64 m_id{0};
    u64 m_load_token{0};
    UnicodeRangeSet m_ranges;
    Callbacks m_callbacks;
    RefPtr<Font> m_loaded_font;
};

}
