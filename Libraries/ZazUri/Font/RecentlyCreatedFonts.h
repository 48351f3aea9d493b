#pragma once

#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>

namespace Gfx {

class Font;

// Holds a reference on each of the last fonts the typeface caches made, so
// that asking again for a font nobody holds at the moment still finds it.
class RecentlyCreatedFonts {
    AK_MAKE_NONCOPYABLE(RecentlyCreatedFonts);
    AK_MAKE_NONMOVABLE(RecentlyCreatedFonts);

public:
    static constexpr size_t capacity = 256;

    RecentlyCreatedFonts() = default;

    static RecentlyCreatedFonts& the();

    // Takes the place of the oldest font, whose reference goes.
    void remember(NonnullRefPtr<Font>);

private:
    Mutex m_mutex;
    RefPtr<Font> m_slots[capacity];
    size_t m_cursor{0};
};

}
