#pragma once

// Pending fonts whose loader is the test: it says how far the load got,
// hands over a font when the test has one, and counts how often it is asked.

#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <AK/Vector.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/PendingFont.h>
#include <functional>
#include <memory>
#include <optional>

namespace PendingFonts {

struct Loader {
    Gfx::PendingFontState state{Gfx::PendingFontState::LoadingUseFallback};
    // Handed over once not null.
    RefPtr<Gfx::Font> font;
    // Answers peek_state when set.
    std::optional<Gfx::PendingFontState> peeked_state;
    int request_loads{0};
    int peeks{0};
    // Run inside request_load, after it was counted.
    std::function<void()> on_request_load;
};

inline NonnullRefPtr<Gfx::PendingFont> create(uint64_t id, std::shared_ptr<Loader> loader, Vector<Gfx::UnicodeRange> ranges = {{0, 0x10FFFF}},
    uint64_t load_token = 0)
{
    Gfx::PendingFont::Callbacks callbacks;
    callbacks.request_load = [loader] {
        ++loader->request_loads;
        if (loader->on_request_load)
            loader->on_request_load();
        return loader->state;
    };
    callbacks.loaded_font = [loader] { return loader->font; };
    if (loader->peeked_state) {
        callbacks.peek_state = [loader] {
            ++loader->peeks;
            return *loader->peeked_state;
        };
    }
    return Gfx::PendingFont::create(id, load_token, move(ranges), move(callbacks));
}

inline std::shared_ptr<Loader> loader(Gfx::PendingFontState state = Gfx::PendingFontState::LoadingUseFallback)
{
    auto made = std::make_shared<Loader>();
    made->state = state;
    return made;
}

}
