#pragma once

#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <AK/RefPtr.h>
#include <AK/Types.h>
#include <ZazUri/Font/FontSettings.h>

namespace Gfx {

class Font;
class Typeface;

// The process-wide memory of what the system font provider answered, so that
// each code point and style asks it once. The point size is not part of the
// key: a later request at another size gets the remembered typeface's font
// at that size.
class SystemFallbackFonts {
    AK_MAKE_NONCOPYABLE(SystemFallbackFonts);
    AK_MAKE_NONMOVABLE(SystemFallbackFonts);

public:
    SystemFallbackFonts() = default;

    static SystemFallbackFonts& the();

    RefPtr<Font> font_for(u32 code_point, FontStyle, bool wants_emoji, float point_size);

private:
    struct Key {
        u32 code_point{0};
        FontStyle style;
        bool wants_emoji{false};

        bool operator==(Key const&) const = default;
    };

    struct KeyTraits : GenericTraits<Key> {
        static u32 hash(Key const&);
    };

    // Held while the provider runs, so that it is never entered twice at once
    // from here.
    Mutex m_mutex;
    // None where the provider found nothing; entries are never removed.
    HashMap<Key, RefPtr<Typeface>, KeyTraits> m_typefaces;
};

}
