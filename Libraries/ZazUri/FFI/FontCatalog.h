#pragma once

// Flat entry points of the font catalog: a read-only index of font faces
// that one party builds and serialises into one blob, and another opens in
// place and looks up by index, by id or by family name (ASCII letters in
// either case), optionally with an exact style. The blob binds itself to a
// non-zero key that its reader must expect. Opening validates the whole
// blob, so that no lookup reads outside it; the blob is borrowed and must
// stay alive and unchanged until the catalog is closed.
//
// Nothing here stops the process on bad input: refusals are null, false or
// 0, and a null handle, record or name is refused the same way.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

typedef struct GfxFontCatalogBuilder GfxFontCatalogBuilder;
typedef struct GfxFontCatalog GfxFontCatalog;

// One face. Names are UTF-8 without a terminator; in a reported entry the
// name points into the opened blob. The value and the flag (0 or 1) are the
// caller's, stored and returned as they are.
typedef struct FontCatalogEntry {
    uint8_t const* name;
    uint64_t name_length;
    uint64_t id;
    uint32_t value;
    // 1 to 1000.
    uint16_t weight;
    // 1 to 9.
    uint16_t width;
    // 0 normal, 1 italic, 2 oblique.
    uint8_t slope;
    uint8_t flag;
} FontCatalogEntry;

// Null for key 0.
GfxFontCatalogBuilder* gfx_font_catalog_builder_create(uint64_t key);
// Copies the entry in, unless its name is empty or not UTF-8, its id is 0
// or taken, or its style or flag is out of range.
bool gfx_font_catalog_builder_add(GfxFontCatalogBuilder* builder, FontCatalogEntry entry);
// With a null output, the blob's size; else the blob written and its size,
// or 0 (nothing written) when capacity is short of it. 0 also when the blob
// cannot be made (sizes past what a blob holds).
size_t gfx_font_catalog_builder_serialize(GfxFontCatalogBuilder const* builder, uint8_t* output, size_t capacity);
void gfx_font_catalog_builder_destroy(GfxFontCatalogBuilder* builder);

// Null unless the blob is a valid catalog made for expected_key.
GfxFontCatalog* gfx_font_catalog_open(uint8_t const* blob, size_t length, uint64_t expected_key);
// Frees the catalog, never the blob.
void gfx_font_catalog_close(GfxFontCatalog* catalog);

size_t gfx_font_catalog_entry_count(GfxFontCatalog const* catalog);
uint64_t gfx_font_catalog_key(GfxFontCatalog const* catalog);
bool gfx_font_catalog_entry_at(GfxFontCatalog const* catalog, size_t index, FontCatalogEntry* out);
bool gfx_font_catalog_find_by_id(GfxFontCatalog const* catalog, uint64_t id, FontCatalogEntry* out);
// Entries are in blob order; names compare with ASCII letters folded, every
// other byte as it is. An empty name matches nothing.
size_t gfx_font_catalog_count_by_name(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length);
// The n-th entry (from 0) of those with the name.
bool gfx_font_catalog_find_by_name(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length, size_t n, FontCatalogEntry* out);
// The first entry with the name and exactly this style.
bool gfx_font_catalog_find_by_style(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length, uint16_t weight, uint16_t width,
    uint8_t slope, FontCatalogEntry* out);

#ifdef __cplusplus
}
#endif
