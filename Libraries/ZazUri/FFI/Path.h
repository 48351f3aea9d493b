#pragma once

// Flat entry points of the path record, through which the font half builds
// glyph outlines. A handle is an opaque, heap-allocated record; it is never
// checked for null except by gfx_path_destroy. The builders keep the record
// well formed: a non-empty record starts with a Move, drawing after a Close
// restarts at the last Move's point, and a trailing Move is replaced rather
// than stacked.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GfxPath GfxPath;

// Verb bytes: 0 Move (1 point), 1 Line (1), 2 Quad (2), 3 Conic (2 and one
// weight), 4 Cubic (3), 5 Close (none).
#define GFX_PATH_VERB_MOVE 0
#define GFX_PATH_VERB_LINE 1
#define GFX_PATH_VERB_QUAD 2
#define GFX_PATH_VERB_CONIC 3
#define GFX_PATH_VERB_CUBIC 4
#define GFX_PATH_VERB_CLOSE 5

// A borrowed view of a record: points are x, y pairs of floats, one weight per
// Conic. A record with a non-finite coordinate, or without verbs, shows all
// three counts 0; the fill rule (0 non-zero, 1 even-odd) is the record's in
// either case.
typedef struct GfxPathView {
    uint8_t const* verbs;
    uint64_t verb_count;
    float const* points;
    uint64_t point_count;
    float const* weights;
    uint64_t weight_count;
    uint8_t fill_rule;
} GfxPathView;

GfxPath* gfx_path_create(void);
// Null is ignored.
void gfx_path_destroy(GfxPath* path);
void gfx_path_clear(GfxPath* path);

void gfx_path_move_to(GfxPath* path, float x, float y);
void gfx_path_line_to(GfxPath* path, float x, float y);
void gfx_path_quad_to(GfxPath* path, float cx, float cy, float x, float y);
void gfx_path_cubic_to(GfxPath* path, float c1x, float c1y, float c2x, float c2y, float x, float y);
void gfx_path_close(GfxPath* path);

// The arrays stay the record's and are valid until its next change or
// destruction.
void gfx_path_get_data(GfxPath const* path, GfxPathView* view);

// Bytes that do not decode give an empty record, never null. A null pointer
// with a non-zero length stops the process.
GfxPath* gfx_path_create_from_encoding(uint8_t const* bytes, size_t length);

#ifdef __cplusplus
}
#endif
