#pragma once

// Each thread keeps the texts it shaped, by font, text and options, and asks
// the shaper only for what it has not seen. Text is laid out word by word and
// the same words come back all the time, so nearly every request is answered
// from here with a shared result instead of a new shaping call.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/seeded_hash_table.h>
#include <ZazUri/SecondHalf/shared.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace gfx::text_layout {

struct ShapingOptions {
    float letter_spacing{0};
    float word_spacing{0};
    // As gfx_shape_text takes it: 0 detects the direction from the text.
    std::uint8_t direction{0};
    std::uint8_t joins_previous{0};
    std::uint8_t joins_next{0};

    // Spacings by bit pattern: a result for -0 is not handed out for 0.
    bool matches(ShapingOptions const&) const;
    std::uint32_t shaping_flags() const;
};

struct ShapedVariant {
    Shared<ShapedText> result;
    ShapingOptions options;
};

struct TextCacheEntry {
    // One per option set this text was shaped with.
    ak::Vector<ShapedVariant> variants;
    std::uint64_t last_use{0};

    // What the entry is counted as against the cache's memory bound.
    std::uint64_t byte_estimate(std::size_t key_length) const;
};

// A table's hash seeded at random, so that texts from a page cannot be
// chosen to collide.
struct TextHash {
    std::uint64_t seed{0};
    std::uint64_t operator()(std::span<std::uint16_t const>) const;
};

struct TextEqual {
    bool operator()(std::span<std::uint16_t const>, std::span<std::uint16_t const>) const;
};

struct FontIdHash {
    std::uint64_t seed{0};
    std::uint64_t operator()(font::FontId) const;
};

class FontShapingCache {
public:
    using TextKey = ak::Vector<std::uint16_t>;
    using TextTable = SeededHashTable<TextKey, TextCacheEntry, TextHash, TextEqual>;
    // Single code units 0 to 127, shaped with the default options.
    using AsciiSlots = std::array<Shared<ShapedText>, 128>;

    FontShapingCache(font::FontId, std::uint64_t text_seed);

    font::FontId font_id() const { return m_font_id; }
    std::uint64_t last_use() const { return m_last_use; }
    std::uint64_t bytes() const { return m_bytes; }
    std::size_t text_count() const { return m_texts.size(); }
    TextCacheEntry const* find(std::span<std::uint16_t const>) const;
    Shared<ShapedText> const& ascii_slot(std::uint16_t unit) const { return m_ascii_slots[unit]; }

    // Removes the texts last used at or before the threshold; returns their
    // bytes.
    std::uint64_t evict_entries_used_until(std::uint64_t threshold);

private:
    friend class ShapingCache;

    font::FontId m_font_id;
    TextTable m_texts;
    std::uint64_t m_last_use{0};
    AsciiSlots m_ascii_slots;
    std::uint64_t m_bytes{0};
};

class ShapingCache {
public:
    static constexpr std::size_t max_fonts = 65;
    static constexpr std::size_t max_texts_per_font = 0x4000;
    static constexpr std::uint64_t max_bytes = 0x400000;

    ShapingCache();

    // The result for the text in this font with these options, shaped now
    // only when it is not known yet.
    Shared<ShapedText> shape(font::FontHandle const&, std::span<std::uint16_t const> text, ShapingOptions const&);

    // Empties the calling thread's cache, unless a call on this thread is
    // using it right now.
    static void clear();

    std::size_t font_count() const { return m_fonts.size(); }
    FontShapingCache const* find(font::FontId) const;
    std::uint64_t byte_total() const { return m_byte_total; }

private:
    using FontTable = SeededHashTable<font::FontId, FontShapingCache, FontIdHash, std::equal_to<>>;

    FontShapingCache& font_cache_for(font::FontId);
    void drop_older_half_of(FontShapingCache&);
    void evict_least_recently_used_font();
    // False when there was no text to evict.
    bool evict_older_half();

    FontTable m_fonts;
    std::uint64_t m_use_counter{0};
    std::uint64_t m_byte_total{0};
};

// The three ways to ask the calling thread's cache. Each holds the cache for
// the call; asking again from inside the call (from a typeface that shapes
// while it is being read, say) stops the process.

// A run at x of the text shaped with both joins off.
GlyphRun shape_run_at(font::FontHandle const&, std::uint16_t const* text, std::size_t length, std::uint8_t direction, float x,
    float letter_spacing, float word_spacing);
Shared<ShapedText> shape_shared(font::FontHandle const&, std::uint16_t const* text, std::size_t length, std::uint8_t direction,
    bool joins_previous, bool joins_next, float letter_spacing, float word_spacing);
float shaped_width(font::FontHandle const&, std::uint16_t const* text, std::size_t length, std::uint8_t direction, bool joins_previous,
    bool joins_next, float letter_spacing, float word_spacing);

}
