#pragma once

// The fonts of the first half as this half keeps them: a counted handle that
// holds one reference on the font and answers its identity and metrics
// without crossing back, and asks the flat font entries for the rest.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/Font.h>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>

namespace gfx::font {

// The number the font got when it was made; fonts compare by it, never by
// pointer.
struct FontId {
    std::uint64_t value{0};

    friend auto operator<=>(FontId, FontId) = default;
};

// "FontId(7)"; the number in hexadecimal when the stream asks for it.
std::ostream& operator<<(std::ostream&, FontId);

struct WidthMetrics {
    float average_width{0};
    float max_advance{0};
};

struct MathAssembly {
    ak::Vector<FontMathPart> parts;
    float italics_correction{0};
};

class FontHandle {
public:
    // Takes a reference of its own; the caller keeps its one.
    static FontHandle from_raw(GfxFont const*);
    // Takes over the reference the caller held.
    static FontHandle adopt_raw(GfxFont const*);

    FontHandle(FontHandle const&);
    FontHandle(FontHandle&&) noexcept;
    FontHandle& operator=(FontHandle const&);
    FontHandle& operator=(FontHandle&&) noexcept;
    ~FontHandle();

    // Borrowed: valid while this handle lives.
    GfxFont const* raw_font() const;
    FontId id() const;
    // As the font was when the handle was made; fonts never change metrics.
    FontSnapshot const& snapshot() const;

    bool is_emoji() const;
    bool contains_glyph(char32_t code_point) const;
    std::uint32_t glyph_id_for_code_point(char32_t code_point) const;
    FontGlyphMetrics glyph_metrics(std::uint32_t glyph_id) const;
    WidthMetrics width_metrics() const;
    float measure_text_width(std::uint16_t const* text_utf16, std::size_t length_in_code_units) const;
    FontMathConstants const& math_constants() const;
    ak::Vector<FontMathVariant> math_variants(std::uint32_t glyph_id, bool vertical) const;
    // None when the glyph has no assembly.
    std::optional<MathAssembly> math_assembly(std::uint32_t glyph_id, bool vertical) const;
    // 1 for a provisional font made as a same-style copy, else 0.
    std::uint8_t is_same_style_copy() const;
    // The width of the code point alone, through the calling thread's
    // shaping cache with the default options; a surrogate or a value past
    // U+10FFFF is measured as U+FFFD.
    float shape_code_point(char32_t code_point) const;

private:
    struct Record;

    explicit FontHandle(Record*);
    void release();

    Record* m_record{nullptr};
};

// "FontHandle(FontId(7))".
std::ostream& operator<<(std::ostream&, FontHandle const&);

// Gives back a reference that this half held on a raw font pointer.
void release_raw_font(GfxFont const*);

}
