/*
 * Keeps shaping results in a per-thread cache, so that repeated requests skip the shaper.
 * shape_run_at and shaped_width go through shape_shared, which enters the cache under a guard
 * against nested use. A request is looked up by font, then by text, then by options, except that
 * plain single ASCII units have a slot in their font's cache. Each request takes the next value of
 * a counter as its stamp, and eviction goes by the oldest stamps. Byte estimates are added after
 * shaping and subtracted on eviction, so they must come out the same both times.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/SecondHalf/seeded_hash.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <algorithm>
#include <cstring>

namespace gfx::text_layout {

namespace {

    // A single ASCII unit with options that change nothing: -0 spacing
    // shapes as 0 does.
    bool takes_ascii_fast_path(std::span<std::uint16_t const> text, ShapingOptions const& options)
    {
        return text.size() == 1 && text[0] <= 0x7F && options.letter_spacing == 0 && options.word_spacing == 0 && options.direction == 0
            && options.joins_previous == 0 && options.joins_next == 0;
    }

    Shared<ShapedText> shape_uncached(font::FontHandle const& font, std::span<std::uint16_t const> text, ShapingOptions const& options)
    {
        ShapedTextSlot slot;
        gfx_shape_text(font.raw_font(), text.data(), text.size(), options.direction, options.shaping_flags(), &slot, options.letter_spacing,
            options.word_spacing, collect_shaped_text);
        if (!slot)
            ak::panic("shaping emits exactly one shape");
        return Shared<ShapedText>::make(std::move(*slot));
    }

    // The last use at or below which half of the uses lie (the older half,
    // rounding up).
    std::uint64_t median_use(ak::Vector<std::uint64_t>& uses)
    {
        // For five uses this is index 2, so three go; for four it is index 1, so two go. The
        // vector must not be empty, or the size minus one wraps, and nth_element leaves it
        // reordered.
        auto const middle = uses.begin() + static_cast<std::ptrdiff_t>((uses.size() - 1) / 2);
        std::nth_element(uses.begin(), middle, uses.end());
        return *middle;
    }

    enum class ThreadCacheState : std::uint8_t {
        Free,
        InUse,
        TornDown,
    };

    // Plain, so that it can still be read after the thread's cache is gone.
    constinit thread_local ThreadCacheState t_cache_state = ThreadCacheState::Free;

    struct ThreadCache {
        // This body runs before the member cache is destroyed, so a request made during that
        // destruction meets the panic instead of a half-destroyed cache.
        ~ThreadCache() { t_cache_state = ThreadCacheState::TornDown; }

        ShapingCache cache;
    };

    ShapingCache& thread_cache()
    {
        thread_local ThreadCache holder;
        return holder.cache;
    }

    template<typename Body>
    auto with_thread_cache(Body body)
    {
        // A nested call could insert or evict, which moves table entries that the outer call still
        // refers to.
        if (t_cache_state == ThreadCacheState::InUse)
            ak::panic("the thread's shaping cache is asked again from inside a call that holds it");
        if (t_cache_state == ThreadCacheState::TornDown)
            ak::panic("the thread's shaping cache is asked while the thread ends");
        t_cache_state = ThreadCacheState::InUse;
        // Frees the cache on every way out of the body, after the result has been built.
        struct Release {
            ~Release() { t_cache_state = ThreadCacheState::Free; }
        } const release;
        return body(thread_cache());
    }

}

bool ShapingOptions::matches(ShapingOptions const& other) const
{
    return same_bits(letter_spacing, other.letter_spacing) && same_bits(word_spacing, other.word_spacing) && direction == other.direction
        && joins_previous == other.joins_previous && joins_next == other.joins_next;
}

std::uint32_t ShapingOptions::shaping_flags() const
{
    return (joins_previous ? GFX_SHAPING_JOINS_PREVIOUS : 0) | (joins_next ? GFX_SHAPING_JOINS_NEXT : 0);
}

std::uint64_t TextCacheEntry::byte_estimate(std::size_t key_length) const
{
    // A key of 5 units with one variant of sequence size 5 and no placements gives 58 + 128 = 186;
    // five placements add another 84.
    std::uint64_t bytes = 2 * key_length + 48;
    for (auto const& variant : variants) {
        auto const& sequence = variant.result->run.sequence;
        bytes += 88 + 8 * sequence.size();
        if (sequence.has_placements())
            bytes += 12 * sequence.placements().size() + 24;
    }
    return bytes;
}

std::uint64_t TextHash::operator()(std::span<std::uint16_t const> units) const
{
    std::uint64_t hash = seed;
    std::size_t index = 0;
    // Six units make one chunk of four and a tail of two, padded with zeros. The length goes into
    // the last step so that a text and the same text with zero units appended do not hash the same
    // input.
    for (; index + 4 <= units.size(); index += 4) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, units.data() + index, sizeof chunk);
        hash = fold_multiply(chunk ^ hash_multiplier_a, hash ^ hash_multiplier_b);
    }
    std::uint64_t tail = 0;
    if (index < units.size())
        std::memcpy(&tail, units.data() + index, (units.size() - index) * sizeof(std::uint16_t));
    return fold_multiply(tail ^ hash_multiplier_a ^ units.size(), hash ^ seed ^ hash_multiplier_b);
}

bool TextEqual::operator()(std::span<std::uint16_t const> a, std::span<std::uint16_t const> b) const
{
    // The four-iterator form also compares lengths, so a prefix is not equal to the longer text.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::uint64_t FontIdHash::operator()(font::FontId id) const
{
    return SeededIntegerHash{seed}(id.value);
}

FontShapingCache::FontShapingCache(font::FontId font_id, std::uint64_t text_seed)
    : m_font_id(font_id)
    , m_texts(TextHash{text_seed})
{
}

// Does not renew the text's stamp and does not look in the ASCII slots.
TextCacheEntry const* FontShapingCache::find(std::span<std::uint16_t const> text) const
{
    auto const* found = m_texts.find(text);
    return found ? &found->value : nullptr;
}

// Texts stamped exactly at the threshold go too. Only this font's total is lowered here; the
// caller has to take the returned bytes off the cache-wide total.
std::uint64_t FontShapingCache::evict_entries_used_until(std::uint64_t threshold)
{
    std::uint64_t freed = 0;
    m_texts.remove_if([&](TextTable::Entry const& entry) {
        if (entry.value.last_use > threshold)
            return false;
        freed += entry.value.byte_estimate(entry.key.size());
        return true;
    });
    m_bytes -= freed;
    return freed;
}

ShapingCache::ShapingCache()
    : m_fonts(FontIdHash{random_hash_seed()})
{
}

FontShapingCache const* ShapingCache::find(font::FontId id) const
{
    auto const* found = m_fonts.find(id);
    return found ? &found->value : nullptr;
}

Shared<ShapedText> ShapingCache::shape(font::FontHandle const& font, std::span<std::uint16_t const> text, ShapingOptions const& options)
{
    std::uint64_t const stamp = ++m_use_counter;
    // Evicting moves entries within the font table, so it has to come before the reference to the
    // font's cache is taken.
    if (m_fonts.size() >= max_fonts)
        evict_least_recently_used_font();
    FontShapingCache& font_cache = font_cache_for(font.id());
    font_cache.m_last_use = stamp;

    // These results are not in the byte totals and are not evicted one by one; they go with their
    // font.
    if (takes_ascii_fast_path(text, options)) {
        auto& slot = font_cache.m_ascii_slots[text[0]];
        if (!slot)
            slot = shape_uncached(font, text, options);
        return slot;
    }

    // Done before the lookup, since removing texts would invalidate the entry found.
    if (font_cache.text_count() > max_texts_per_font)
        drop_older_half_of(font_cache);
    // One hash serves both the lookup and the insertion.
    std::uint64_t const hash = font_cache.m_texts.hash_of(text);
    auto* found = font_cache.m_texts.find(text, hash);
    if (!found)
        found = &font_cache.m_texts.insert(hash, FontShapingCache::TextKey(text.begin(), text.end()), {});
    auto const& key = found->key;
    TextCacheEntry& entry = found->value;
    entry.last_use = stamp;

    Shared<ShapedText> answer;
    auto const variant = std::find_if(entry.variants.begin(), entry.variants.end(), [&](ShapedVariant const& known) { return known.options.matches(options); });
    if (variant != entry.variants.end()) {
        answer = variant->result;
    } else {
        // A new entry is not counted until it holds its first result.
        std::uint64_t const counted = entry.variants.empty() ? 0 : entry.byte_estimate(key.size());
        // The references to key and entry stay valid across this call only because nothing else
        // can change the cache meanwhile.
        answer = shape_uncached(font, text, options);
        entry.variants.push_back({answer, options});
        // For a new entry this is the whole estimate, key included; for a further variant only
        // that variant's share, such as 128 of the example in byte_estimate.
        std::uint64_t const added = entry.byte_estimate(key.size()) - counted;
        font_cache.m_bytes += added;
        m_byte_total += added;
    }

    // A result too large for the limit is evicted here as well, but answer holds its own reference
    // and is still returned. The entry must not be used after this loop.
    while (m_byte_total > max_bytes && evict_older_half()) {
    }
    return answer;
}

FontShapingCache& ShapingCache::font_cache_for(font::FontId id)
{
    std::uint64_t const hash = m_fonts.hash_of(id);
    if (auto* found = m_fonts.find(id, hash))
        return found->value;
    // The reference holds until the font table next changes.
    return m_fonts.insert(hash, id, FontShapingCache(id, random_hash_seed())).value;
}

void ShapingCache::drop_older_half_of(FontShapingCache& font_cache)
{
    ak::Vector<std::uint64_t> uses;
    uses.reserve(font_cache.m_texts.size());
    for (auto const& text : font_cache.m_texts.entries())
        uses.push_back(text.value.last_use);
    m_byte_total -= font_cache.evict_entries_used_until(median_use(uses));
}

void ShapingCache::evict_least_recently_used_font()
{
    auto const fonts = m_fonts.entries();
    auto const oldest = std::min_element(fonts.begin(), fonts.end(), [](auto const& a, auto const& b) { return a.value.last_use() < b.value.last_use(); });
    // Copied because remove_if moves later entries down over the removed one, and a reference to
    // its key would then name another font.
    font::FontId const oldest_id = oldest->key;
    m_byte_total -= oldest->value.bytes();
    m_fonts.remove_if([&](FontTable::Entry const& font) { return font.key == oldest_id; });
}

bool ShapingCache::evict_older_half()
{
    ak::Vector<std::uint64_t> uses;
    for (auto const& font : m_fonts.entries()) {
        for (auto const& text : font.value.m_texts.entries())
            uses.push_back(text.value.last_use);
    }
    if (uses.empty())
        return false;
    // One threshold for all fonts, so a font whose texts are all older can lose every one while
    // another loses none.
    std::uint64_t const threshold = median_use(uses);
    m_fonts.remove_if([&](FontTable::Entry& font) {
        m_byte_total -= font.value.evict_entries_used_until(threshold);
        // A font without texts stays if it was used after the threshold, which keeps its ASCII
        // slots.
        if (font.value.text_count() != 0 || font.value.last_use() > threshold)
            return false;
        m_byte_total -= font.value.bytes();
        return true;
    });
    return true;
}

void ShapingCache::clear()
{
    // Does nothing while a call holds the cache or once the thread's cache is gone. Other threads
    // keep theirs, and results already handed out live on through their references.
    if (t_cache_state != ThreadCacheState::Free)
        return;
    thread_cache() = ShapingCache();
}

GlyphRun shape_run_at(font::FontHandle const& font, std::uint16_t const* text, std::size_t length, std::uint8_t direction, float x,
    float letter_spacing, float word_spacing)
{
    // The position x is not part of the cached shape, so one entry serves a text wherever it is
    // placed.
    auto const shaped = shape_shared(font, text, length, direction, false, false, letter_spacing, word_spacing);
    return build_glyph_run(*shaped, x);
}

Shared<ShapedText> shape_shared(font::FontHandle const& font, std::uint16_t const* text, std::size_t length, std::uint8_t direction,
    bool joins_previous, bool joins_next, float letter_spacing, float word_spacing)
{
    auto const units = ak::slice_from_raw_parts(text, length);
    ShapingOptions const options{letter_spacing, word_spacing, direction, joins_previous, joins_next};
    return with_thread_cache([&](ShapingCache& cache) { return cache.shape(font, units, options); });
}

float shaped_width(font::FontHandle const& font, std::uint16_t const* text, std::size_t length, std::uint8_t direction, bool joins_previous,
    bool joins_next, float letter_spacing, float word_spacing)
{
    return shape_shared(font, text, length, direction, joins_previous, joins_next, letter_spacing, word_spacing)->run.width;
}

}
