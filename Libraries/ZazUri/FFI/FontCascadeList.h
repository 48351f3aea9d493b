#pragma once

// Flat entry points through which the library's second half reads a font
// cascade list of the first half: the font for a code point, a self-
// describing copy of the list (the export) and notifications to fonts that
// are still loading. A list and its export belong to the list owner's thread.

#include <ZazUri/FFI/Font.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace Gfx {
class FontCascadeList;
struct FontCascadeListExport;
}
typedef Gfx::FontCascadeList GfxFontCascadeList;
typedef Gfx::FontCascadeListExport GfxFontCascadeListExport;
extern "C" {
#else
#    include <stdbool.h>
typedef struct GfxFontCascadeList GfxFontCascadeList;
typedef struct GfxFontCascadeListExport GfxFontCascadeListExport;
#endif

// The second half's immutable copy of a list; opaque here.
typedef struct GfxFrozenFontList GfxFrozenFontList;

// Both ends inclusive.
typedef struct GfxUnicodeRange {
    uint32_t first;
    uint32_t last;
} GfxUnicodeRange;

// What a lookup does with a pending font whose font is not there yet.
#define GFX_PENDING_FONT_LOADING_PROVISIONAL 0
#define GFX_PENDING_FONT_LOADING_USE_FALLBACK 1
#define GFX_PENDING_FONT_UNAVAILABLE 2

// Kinds of gfx_font_cascade_list_handle_entries.
#define GFX_FONT_CASCADE_LIST_ENTRIES 0
#define GFX_FONT_CASCADE_LIST_FALLBACK_ENTRIES 1

// Bits of gfx_code_point_presentation.
#define GFX_PRESENTATION_WANTS_EMOJI 1
#define GFX_PRESENTATION_EXPLICIT 2

// One entry of the cascade; an ordinary entry has pending id 0, state 1 and
// load token 0. No reference is taken on the font, which is null for a
// pending font whose font is not there yet.
typedef struct FontCascadeListExportEntry {
    GfxFont const* font;
    union {
        // In the export: the entry's own ranges.
        GfxUnicodeRange const* ranges;
        // In the caller's copy: where its ranges start in the caller's array.
        uint64_t first_range_index;
    };
    // 0 when the entry has no range set.
    uint64_t range_count;
    uint64_t pending_id;
    uint8_t state;
    uint64_t load_token;
} FontCascadeListExportEntry;

typedef struct __attribute__((packed)) FontCascadeListExportHeader {
    uint64_t entry_count;
    uint64_t entry_range_count;
    uint64_t fallback_entry_count;
    uint64_t fallback_entry_range_count;
    GfxFont const* last_resort_font;
    // The fallback style; all zero unless the list asks the system for
    // fallback fonts.
    float point_size;
    uint16_t weight;
    uint16_t width;
    uint8_t slope;
    uint8_t has_system_fallback;
} FontCascadeListExportHeader;

// Borrowed: the list keeps the font alive.
GfxFont const* gfx_font_cascade_list_font_for_code_point(GfxFontCascadeList* list, uint32_t code_point, uint8_t wants_emoji, uint8_t explicit_presentation);
GfxFont const* gfx_font_cascade_list_first_font(GfxFontCascadeList const* list);
bool gfx_font_cascade_list_equals(GfxFontCascadeList const* list, GfxFontCascadeList const* other);
// GFX_PRESENTATION_* bits: what a variation selector after the code point,
// or else the code point's own Emoji_Presentation, asks for.
uint8_t gfx_code_point_presentation(uint32_t code_point, uint32_t next_code_point, uint8_t has_next);
// Null while the list has none.
GfxFrozenFontList* gfx_font_cascade_list_frozen_list(GfxFontCascadeList const* list);

// The export borrows the list's fonts and ranges: the list must stay alive
// and unchanged until the export is destroyed.
GfxFontCascadeListExport* gfx_font_cascade_list_create_handle(GfxFontCascadeList* list);
void gfx_font_cascade_list_handle_header(GfxFontCascadeListExport const* handle, FontCascadeListExportHeader* out_header);
// Writes the header's count of records and of ranges for the kind; each
// record's first_range_index says where its ranges start.
void gfx_font_cascade_list_handle_entries(GfxFontCascadeListExport const* handle, uint8_t kind, FontCascadeListExportEntry* out_entries,
    GfxUnicodeRange* out_ranges);
void gfx_font_cascade_list_handle_destroy(GfxFontCascadeListExport* handle);

// 1 when a pending font with this id lives and was asked to load. Runs the
// pending font's callback, so it belongs to the thread that owns it.
uint8_t gfx_font_cascade_list_notify(uint64_t pending_id);

#ifdef __cplusplus
}
#endif
