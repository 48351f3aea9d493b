#pragma once

// What gfx_glyph_outline_to_path reports, copied out of the views it lends,
// and the glyph words it takes.

#include <ZazUri/FFI/TextLayout.h>
#include <cstdint>
#include <vector>

namespace GlyphOutlines {

struct Outline {
    uint64_t index{0};
    std::vector<uint8_t> verbs;
    // x, y pairs.
    std::vector<float> points;
    uint64_t weight_count{0};
};

// A glyph word with the id in bits 32-47 and the other fields filled, which
// the outline entry must not read.
inline uint64_t word_of(uint32_t glyph_id) { return uint64_t{1} << 63 | uint64_t{3} << 48 | uint64_t{glyph_id} << 32 | 0x40A00000u; }

inline std::vector<uint64_t> words_of(std::vector<uint32_t> const& glyph_ids)
{
    std::vector<uint64_t> words;
    for (uint32_t glyph_id : glyph_ids)
        words.push_back(word_of(glyph_id));
    return words;
}

inline void collect(void* context, uint64_t glyph_index, GfxPathView const* view)
{
    Outline outline;
    outline.index = glyph_index;
    outline.verbs.assign(view->verbs, view->verbs + view->verb_count);
    outline.points.assign(view->points, view->points + 2 * view->point_count);
    outline.weight_count = view->weight_count;
    static_cast<std::vector<Outline>*>(context)->push_back(std::move(outline));
}

inline std::vector<Outline> outlines_of(GfxFont const* font, std::vector<uint32_t> const& glyph_ids)
{
    std::vector<Outline> outlines;
    auto const words = words_of(glyph_ids);
    gfx_glyph_outline_to_path(font, words.data(), words.size(), collect, &outlines);
    return outlines;
}

}
