#pragma once

// A frozen font list: an immutable copy of a font cascade list, made once on
// the list owner's thread and then shared by counted references, that any
// thread may ask which font draws a code point. Fonts that were still loading
// stay in it as entries that may receive their font later (an in-place
// update); the lookups ask the owner's thread to load them through the
// process queue, ask the system for fallback fonts themselves, and cache
// their answers as 64-bit tokens that carry the list's generation, so that an
// update makes every cached answer stale at once.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/write_once.h>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace gfx::font {

class FrozenFontList;
class FrozenFontListUpdate;

// The state of an entry that is not, or no longer, pending.
constexpr std::uint8_t settled_pending_state = GFX_PENDING_FONT_UNAVAILABLE;

struct FrozenFontEntry {
    // 0 for an entry that was never pending.
    std::uint64_t pending_id{0};
    // settled_pending_state, or how a lookup treats the pending font while
    // its font is missing (GFX_PENDING_FONT_LOADING_*).
    std::uint8_t state{settled_pending_state};
    // What the export carried.
    std::optional<FontHandle> font;
    // This entry's ranges in its vector's range array: [range_start, range_end).
    std::size_t range_start{0};
    std::size_t range_end{0};
    // Smallest first and largest last code point of the ranges.
    std::uint32_t bound_first{0};
    std::uint32_t bound_last{0xFFFFFFFF};
    std::uint64_t load_token{0};
    // Written once, by an in-place update, while lookups may be reading.
    mutable WriteOnce<FontHandle> loaded_font;
    // Set by the first lookup that asked the owner's thread to load the font.
    mutable std::atomic<std::uint8_t> requested{0};

    // The exported font, else the loaded one; null with neither.
    FontHandle const* font_if_any() const { return font ? &*font : loaded_font.get(); }
    bool is_settled() const { return state == settled_pending_state || loaded_font.is_written(); }
    bool is_pending_unloaded() const { return !is_settled(); }
};

// One of the two entry vectors with its range array.
struct FrozenEntries {
    ak::Vector<FrozenFontEntry> entries;
    ak::Vector<GfxUnicodeRange> ranges;

    std::span<GfxUnicodeRange const> ranges_of(FrozenFontEntry const&) const;
    // Without ranges an entry covers every code point.
    bool covers(FrozenFontEntry const&, char32_t code_point) const;
};

// Answers for code points past ASCII or with a presentation demand, and the
// system-fallback fonts that tokens can name.
struct CodePointFontCache {
    static constexpr std::size_t token_count = 512;
    static constexpr std::size_t system_fallback_slot_count = 32;

    static std::size_t slot_of(char32_t code_point, bool wants_emoji) { return (code_point & 0x1FF) ^ (wants_emoji ? 256 : 0); }

    std::array<std::atomic<std::uint64_t>, token_count> tokens{};
    std::array<WriteOnce<FontHandle>, system_fallback_slot_count> system_fallback_slots;
    // Scanning and filling the slots.
    std::mutex lock;
    // System-fallback answers that found every slot taken: kept here so that
    // the borrowed pointers handed out for them live as long as the list. A
    // deque, so that what it holds stays where it is as it grows.
    std::deque<FontHandle, ak::Allocator<FontHandle>> retained_past_slots;
};

// A counted reference on a frozen list.
class FrozenFontListRef {
public:
    // Takes a reference of its own; none for null.
    static std::optional<FrozenFontListRef> from_raw(GfxFrozenFontList const*);
    // Takes over a reference the caller held.
    static FrozenFontListRef adopt(FrozenFontList&);
    // Takes a reference of its own.
    static FrozenFontListRef share(FrozenFontList const&);

    FrozenFontListRef(FrozenFontListRef const&);
    FrozenFontListRef(FrozenFontListRef&&) noexcept;
    FrozenFontListRef& operator=(FrozenFontListRef const&);
    FrozenFontListRef& operator=(FrozenFontListRef&&) noexcept;
    ~FrozenFontListRef();

    FrozenFontList& operator*() const { return *m_list; }
    FrozenFontList* operator->() const { return m_list; }
    FrozenFontList* ptr() const { return m_list; }
    // Hands the reference over to the caller.
    GfxFrozenFontList* leak_raw();

private:
    explicit FrozenFontListRef(FrozenFontList* list)
        : m_list(list)
    {
    }

    FrozenFontList* m_list{nullptr};
};

// "FrozenFontListRef(0x...)".
std::ostream& operator<<(std::ostream&, FrozenFontListRef const&);

struct AsciiFastPath {
    // The font that draws every ASCII code point whose bit is set, when the
    // list has one.
    std::optional<FontHandle> font;
    // Bit i of word i / 64 for code point i.
    std::array<std::uint64_t, 2> mask{};
};

class alignas(128) FrozenFontList {
public:
    // Reads the cascade list's export, so it runs on the list owner's thread.
    static FrozenFontListRef build(GfxFontCascadeList*);
    // No fonts at all: every lookup stops the process.
    static FrozenFontListRef empty();

    FontHandle font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation) const;
    // The same answer, borrowed: the list keeps every handle it answers
    // with for as long as it lives.
    FontHandle const& borrowed_font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation) const;
    FontHandle first_available_font() const;
    // None for a stale or zero token, or one naming an entry whose loaded
    // font is not there yet.
    std::optional<FontHandle> resolve_font_token(std::uint64_t token) const;
    std::uint32_t generation() const { return m_generation.load(std::memory_order_acquire); }
    AsciiFastPath ascii_fast_path() const;
    static bool has_pending_fonts(FrozenEntries const&);
    // The update that makes older equal to newer by giving its loading
    // entries the fonts that newer has for them; none when anything else
    // differs (frozen_font_list_update.h).
    static std::optional<FrozenFontListUpdate> update_towards(FrozenFontList const& older, FrozenFontList const& newer);

    FrozenEntries const& entries() const { return m_entries; }
    FrozenEntries const& fallback_entries() const { return m_fallback_entries; }
    std::optional<FontHandle> const& last_resort_font() const { return m_last_resort_font; }
    bool has_system_fallback() const { return m_has_system_fallback; }
    float fallback_point_size() const { return m_point_size; }
    std::uint16_t fallback_weight() const { return m_weight; }
    std::uint16_t fallback_width() const { return m_width; }
    std::uint8_t fallback_slope() const { return m_slope; }

    // The ASCII token of a code point below 128, for those who check what
    // the cache holds.
    std::uint64_t ascii_token(char32_t code_point) const { return m_ascii_tokens[code_point].load(std::memory_order_acquire); }
    // Null until a lookup needed it.
    CodePointFontCache const* code_point_cache() const { return m_code_point_cache.load(std::memory_order_acquire); }

    // An in-place update: the font goes into the loaded-font cell of entry
    // index unless the cell was written meanwhile (the font is then dropped),
    // and the generation goes up once all cells are written.
    bool write_loaded_font(std::size_t index, FontHandle) const;
    void advance_generation() const;

    ~FrozenFontList();

private:
    friend class FrozenFontListRef;
    struct Answer;
    struct Walk;

    FrozenFontList() = default;

    void add_reference() const;
    // True for the last reference.
    bool release_reference() const;

    Answer walk(char32_t code_point, bool wants_emoji, bool explicit_presentation) const;
    FontHandle const& record(char32_t code_point, bool wants_emoji, bool explicit_presentation, std::uint32_t generation, Answer) const;
    FontHandle const& provisional_font_for(FontHandle const&) const;
    FontHandle const& keep_system_fallback_font(FontHandle) const;
    FontHandle const* font_of_list_token(std::uint64_t token) const;
    // Where the list holds the font, in the order tokens prefer: its fonts
    // list, an entry's loaded font, then (given the cache) a system-fallback
    // slot. kind is a code point token's kind.
    struct FontPlace {
        std::uint32_t kind;
        std::size_t index;
    };
    std::optional<FontPlace> place_of(FontId, CodePointFontCache const*) const;
    // The list token naming the font: fonts-list index + 1, else a loaded
    // entry; 0 when the list holds it under neither.
    std::uint32_t list_token_of(FontId) const;
    FontHandle const* resolve_code_point_token(std::uint64_t token, char32_t code_point, bool wants_emoji, bool explicit_presentation) const;
    void write_code_point_token(char32_t code_point, bool wants_emoji, bool explicit_presentation, std::uint32_t generation, FontId) const;
    CodePointFontCache& ensured_code_point_cache() const;

    mutable std::atomic<std::uint64_t> m_reference_count{1};

    bool m_has_system_fallback{false};
    float m_point_size{0};
    std::uint16_t m_weight{0};
    std::uint16_t m_width{0};
    std::uint8_t m_slope{0};

    FrozenEntries m_entries;
    FrozenEntries m_fallback_entries;
    // Every font the export carried, in order, then the last resort.
    ak::Vector<FontHandle> m_fonts;
    std::optional<FontHandle> m_last_resort_font;

    mutable std::array<std::atomic<std::uint64_t>, 128> m_ascii_tokens{};
    mutable std::array<std::atomic<std::uint64_t>, 2> m_ascii_fast_path_mask{};
    mutable std::atomic<std::uint64_t> m_ascii_fast_path_state{0};
    mutable std::atomic<std::uint64_t> m_first_font_token{0};

    // Same-style copies answered while a loading font is in the way, one per
    // chosen font.
    mutable std::mutex m_provisional_lock;
    mutable std::deque<std::pair<FontId, FontHandle>, ak::Allocator<std::pair<FontId, FontHandle>>> m_provisional_fonts;

    mutable std::once_flag m_code_point_cache_once;
    mutable std::atomic<CodePointFontCache*> m_code_point_cache{nullptr};

    mutable std::atomic<std::uint32_t> m_generation{0};
};

// "FrozenFontList { entries: 2, fallback_entries: 1 }".
std::ostream& operator<<(std::ostream&, FrozenFontList const&);

}
