#pragma once

#include <AK/Types.h>
#include <AK/Vector.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FontCascadeList.h>

namespace Gfx {

// A plain copy of what a frozen copy of a cascade list needs: the entries
// with the pending fonts in cascade order, the fallback entries, the last
// resort and the fallback style. It borrows the list's fonts and ranges.
struct FontCascadeListExport {
    // Asks the pending fonts for their state, so it runs on the list's
    // thread.
    explicit FontCascadeListExport(FontCascadeList&);

    FontCascadeListExportHeader header() const;
    // Each record goes out with the index of its first range in out_ranges,
    // where its ranges are copied.
    static void copy_records(Vector<FontCascadeListExportEntry> const&, FontCascadeListExportEntry* out_entries, GfxUnicodeRange* out_ranges);

    Vector<FontCascadeListExportEntry> entries;
    Vector<FontCascadeListExportEntry> fallback_entries;
    Font const* last_resort_font{nullptr};
    bool has_system_fallback{false};
    // All zero unless the list asks the system for fallback fonts.
    FallbackFontStyle style{0, {0, 0, 0}};
};

}
