#pragma once

#include <AK/Mutex.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/OwnPtr.h>
#include <AK/RefPtr.h>
#include <AK/Types.h>

namespace Gfx {

class Font;

// Finds the system's fonts; the program that uses the library supplies one.
class SystemFontProvider {
public:
    virtual ~SystemFontProvider() = default;

    // A font that draws the code point in about this style, or null.
    virtual RefPtr<Font> fallback_font_for(u32 code_point, u16 weight, u16 width, u8 slope, float point_size, bool wants_emoji) = 0;
};

class FontDatabase {
    AK_MAKE_NONCOPYABLE(FontDatabase);
    AK_MAKE_NONMOVABLE(FontDatabase);

public:
    static FontDatabase& the();

    void set_system_font_provider(NonnullOwnPtr<SystemFontProvider>);
    bool has_system_font_provider();

    // Null as well while no provider is installed.
    RefPtr<Font> fallback_font_for(u32 code_point, u16 weight, u16 width, u8 slope, float point_size, bool wants_emoji);

private:
    FontDatabase() = default;

    Mutex m_mutex;
    OwnPtr<SystemFontProvider> m_provider;
};

}
