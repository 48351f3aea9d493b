/*
 * Keeps fonts alive and answers questions about them through counted handles. Copies of a handle
 * share one Record, which holds a single reference on the raw font, a snapshot taken at creation
 * and a few answers filled in on first use; the last handle to let go gives the font reference
 * back. Identity and snapshot come from the record, and other questions go to the flat gfx_font
 * functions. A moved-from handle has no record, so it may only be assigned to, moved from or
 * destroyed.
 */
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>

// The records' layout is what the two halves agree on.
static_assert(sizeof(FontSnapshot) == 40);
// Offsets are pinned as well as the size, because two fields that swap places can leave the size
// unchanged.
static_assert(offsetof(FontSnapshot, ascent) == 8 && offsetof(FontSnapshot, point_size) == 32);
static_assert(sizeof(ShapedGlyph) == 32 && alignof(ShapedGlyph) == 8);
static_assert(offsetof(ShapedGlyph, cluster_length) == 8 && offsetof(ShapedGlyph, advance) == 16 && offsetof(ShapedGlyph, glyph_id) == 20);
static_assert(offsetof(ShapedGlyph, cluster_start) == 24 && offsetof(ShapedGlyph, visible) == 28 && offsetof(ShapedGlyph, right_to_left) == 29);

namespace gfx::font {

namespace {

    // Memo bytes: not asked yet, or the answer.
    constexpr std::uint8_t memo_unknown = 0;
    constexpr std::uint8_t memo_false = 1;
    constexpr std::uint8_t memo_true = 2;

    // Both math queries fit most glyphs in this many records, asked for once.
    constexpr std::size_t math_records_at_first = 8;

    // Answers from the memo byte once it is set, and otherwise calls ask and stores the result.
    // Relaxed order is enough because the byte is the whole answer and publishes no other memory.
    template<typename Ask>
    bool remembered(std::atomic<std::uint8_t>& memo, Ask ask)
    {
        // Racing first askers store the same answer, so no lock is needed.
        std::uint8_t known = memo.load(std::memory_order_relaxed);
        if (known == memo_unknown) {
            known = ask() ? memo_true : memo_false;
            memo.store(known, std::memory_order_relaxed);
        }
        return known == memo_true;
    }

}

// Cache-line pairs apart, so that handles used on different threads do not
// share a line.
struct alignas(128) FontHandle::Record {
    // Starts at one for the handle from_raw returns, which takes that count over without adding to
    // it.
    std::atomic<std::uint32_t> reference_count{1};
    GfxFont const* font{nullptr};
    FontSnapshot snapshot{};
    // Filled under width_metrics_once and read only after that call has returned.
    WidthMetrics width_metrics{};
    std::once_flag width_metrics_once;
    std::atomic<std::uint8_t> emoji_memo{memo_unknown};
    std::atomic<std::uint8_t> space_memo{memo_unknown};
};

std::ostream& operator<<(std::ostream& stream, FontId id)
{
    return stream << "FontId(" << id.value << ')';
}

std::ostream& operator<<(std::ostream& stream, FontHandle const& handle)
{
    return stream << "FontHandle(" << handle.id() << ')';
}

FontHandle FontHandle::from_raw(GfxFont const* font)
{
    if (!font)
        ak::panic("Gfx::Font pointer must not be null");
    FontSnapshot snapshot{};
    gfx_font_snapshot(font, &snapshot);
    gfx_font_ref(font);
    // The record is built by placement new in this block, so release must end it with an explicit
    // destructor call and ak_ffi_dealloc, not with delete.
    void* block = ak_ffi_alloc(sizeof(Record), alignof(Record));
    if (!block)
        ak::panic_allocation_failed(sizeof(Record));
    auto* record = new (block) Record;
    record->font = font;
    record->snapshot = snapshot;
    return FontHandle(record);
}

FontHandle FontHandle::adopt_raw(GfxFont const* font)
{
    // from_raw takes its reference first. Dropping the caller's reference before that could free a
    // font that had no other.
    auto handle = from_raw(font);
    gfx_font_unref(font);
    return handle;
}

FontHandle::FontHandle(Record* record)
    : m_record(record)
{
}

FontHandle::FontHandle(FontHandle const& other)
    : m_record(other.m_record)
{
    // Relaxed is enough here because the source handle already keeps the record alive. A previous
    // value of 4294967295 means the addition has wrapped the count to 0.
    auto const previous = m_record->reference_count.fetch_add(1, std::memory_order_relaxed);
    if (previous == std::numeric_limits<std::uint32_t>::max())
        ak::panic("font handle reference count overflow");
}

FontHandle::FontHandle(FontHandle&& other) noexcept
    : m_record(std::exchange(other.m_record, nullptr))
{
}

FontHandle& FontHandle::operator=(FontHandle const& other)
{
    if (this != &other) {
        // The new record is counted before the old one is let go; after the swap the old one
        // leaves with copy.
        FontHandle copy(other);
        std::swap(m_record, copy.m_record);
    }
    return *this;
}

FontHandle& FontHandle::operator=(FontHandle&& other) noexcept
{
    // Without this test a self-move would release the record and then read back null, leaving the
    // handle empty.
    if (this != &other) {
        release();
        m_record = std::exchange(other.m_record, nullptr);
    }
    return *this;
}

FontHandle::~FontHandle()
{
    release();
}

void FontHandle::release()
{
    if (!m_record)
        return;
    // Acquire-release makes the other threads' last uses of the record happen before the thread
    // that sees 1 destroys it. The font is given back first because its pointer is read from the
    // record.
    if (m_record->reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        gfx_font_unref(m_record->font);
        m_record->~Record();
        ak_ffi_dealloc(m_record, alignof(Record));
    }
    m_record = nullptr;
}

GfxFont const* FontHandle::raw_font() const { return m_record->font; }
FontId FontHandle::id() const { return {m_record->snapshot.id}; }
FontSnapshot const& FontHandle::snapshot() const { return m_record->snapshot; }

bool FontHandle::is_emoji() const
{
    return remembered(m_record->emoji_memo, [&] { return gfx_font_is_emoji(m_record->font); });
}

bool FontHandle::contains_glyph(char32_t code_point) const
{
    // Font lookups ask every candidate font for the space; other code points
    // are asked once each and not worth a memo.
    if (code_point != U' ')
        return gfx_font_contains_glyph(m_record->font, code_point);
    return remembered(m_record->space_memo, [&] { return gfx_font_contains_glyph(m_record->font, code_point); });
}

std::uint32_t FontHandle::glyph_id_for_code_point(char32_t code_point) const
{
    return gfx_font_glyph_id_for_code_point(m_record->font, code_point);
}

FontGlyphMetrics FontHandle::glyph_metrics(std::uint32_t glyph_id) const
{
    FontGlyphMetrics metrics{};
    gfx_font_glyph_metrics(m_record->font, glyph_id, &metrics);
    return metrics;
}

WidthMetrics FontHandle::width_metrics() const
{
    // Concurrent first callers wait here until both floats are written. The result lies in the
    // shared record, so it serves every copy of the handle.
    std::call_once(m_record->width_metrics_once, [record = m_record] {
        gfx_font_width_metrics(record->font, &record->width_metrics.average_width, &record->width_metrics.max_advance);
    });
    return m_record->width_metrics;
}

float FontHandle::measure_text_width(std::uint16_t const* text_utf16, std::size_t length_in_code_units) const
{
    return gfx_measure_text_width(m_record->font, text_utf16, length_in_code_units);
}

FontMathConstants const& FontHandle::math_constants() const
{
    return *gfx_font_math_constants(m_record->font);
}

ak::Vector<FontMathVariant> FontHandle::math_variants(std::uint32_t glyph_id, bool vertical) const
{
    // The flat math functions take the opposite sense, so vertical is passed as 0.
    std::uint8_t const horizontal = vertical ? 0 : 1;
    std::array<FontMathVariant, math_records_at_first> first{};
    // The returned count is the full number, which may exceed the room offered: 8 variants come
    // straight from the array, while 9 lead to a vector of 9 and a second call.
    std::uint32_t const count = gfx_font_math_variants(m_record->font, glyph_id, horizontal, first.data(), first.size());
    if (count <= first.size())
        return ak::Vector<FontMathVariant>(first.begin(), first.begin() + count);
    ak::Vector<FontMathVariant> variants(count);
    gfx_font_math_variants(m_record->font, glyph_id, horizontal, variants.data(), variants.size());
    return variants;
}

std::optional<MathAssembly> FontHandle::math_assembly(std::uint32_t glyph_id, bool vertical) const
{
    std::uint8_t const horizontal = vertical ? 0 : 1;
    std::array<FontMathPart, math_records_at_first> first{};
    MathAssembly assembly;
    std::uint32_t const count = gfx_font_math_assembly(m_record->font, glyph_id, horizontal, first.data(), first.size(), &assembly.italics_correction);
    // No parts means no assembly, and the italics correction is dropped with it.
    if (count == 0)
        return std::nullopt;
    if (count <= first.size()) {
        assembly.parts.assign(first.begin(), first.begin() + count);
        return assembly;
    }
    assembly.parts.resize(count);
    gfx_font_math_assembly(m_record->font, glyph_id, horizontal, assembly.parts.data(), assembly.parts.size(), &assembly.italics_correction);
    return assembly;
}

std::uint8_t FontHandle::is_same_style_copy() const
{
    return gfx_font_is_same_style_copy(m_record->font);
}

float FontHandle::shape_code_point(char32_t code_point) const
{
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        code_point = 0xFFFD;
    std::array<std::uint16_t, 2> units{};
    std::size_t length = 1;
    if (code_point < 0x10000) {
        units[0] = static_cast<std::uint16_t>(code_point);
    } else {
        // Splits the code point into a surrogate pair: U+1F600 gives offset 0xF600, whose upper
        // bits 0x3D make 0xD83D and whose lower ten bits 0x200 make 0xDE00.
        char32_t const offset = code_point - 0x10000;
        units[0] = static_cast<std::uint16_t>(0xD800 + (offset >> 10));
        units[1] = static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF));
        length = 2;
    }
    return text_layout::shaped_width(*this, units.data(), length, 0, false, false, 0, 0);
}

void release_raw_font(GfxFont const* font)
{
    gfx_font_unref(font);
}

}
