// The flat font catalog entries. Every body runs under guard_entry_point,
// so that an allocation failure ends the process here instead of unwinding
// into the caller.

#include <AK/SecondHalf/Panic.h>
#include <ZazUri/FFI/FontCatalog.h>
#include <ZazUri/SecondHalf/font_catalog/builder.h>
#include <ZazUri/SecondHalf/font_catalog/catalog.h>
#include <memory>

using gfx::font_catalog::FontCatalog;
using gfx::font_catalog::FontCatalogBuilder;

namespace {

// Records live in the first half's heap, like all memory of the second half.
template<typename T>
T* make_record(T&& value)
{
    // Callers pass rvalues, so T is the plain record type and the value is moved into the new
    // memory.
    ak::Allocator<T> allocator;
    auto* record = allocator.allocate(1);
    std::construct_at(record, std::move(value));
    return record;
}

// Undoes make_record(): the destructor first, then the memory, with the same count of 1. Null does
// nothing, so destroying a null handle is allowed.
template<typename T>
void destroy_record(T* record)
{
    if (!record)
        return;
    std::destroy_at(record);
    ak::Allocator<T>().deallocate(record, 1);
}

// A handle is the address of the C++ record itself under an opaque type, so these casts hold only
// for pointers that make_record() produced.
FontCatalogBuilder* builder_of(GfxFontCatalogBuilder* builder) { return reinterpret_cast<FontCatalogBuilder*>(builder); }
FontCatalogBuilder const* builder_of(GfxFontCatalogBuilder const* builder) { return reinterpret_cast<FontCatalogBuilder const*>(builder); }
FontCatalog* catalog_of(GfxFontCatalog* catalog) { return reinterpret_cast<FontCatalog*>(catalog); }
FontCatalog const* catalog_of(GfxFontCatalog const* catalog) { return reinterpret_cast<FontCatalog const*>(catalog); }

}

extern "C" {

GfxFontCatalogBuilder* gfx_font_catalog_builder_create(uint64_t key)
{
    return ak::guard_entry_point([key]() -> GfxFontCatalogBuilder* {
        // The reader refuses a key of 0, so a builder with it could only write blobs that never
        // open.
        if (key == 0)
            return nullptr;
        return reinterpret_cast<GfxFontCatalogBuilder*>(make_record(FontCatalogBuilder(key)));
    });
}

// add() copies the name, so the caller's bytes need to last only for this call.
bool gfx_font_catalog_builder_add(GfxFontCatalogBuilder* builder, FontCatalogEntry entry)
{
    return ak::guard_entry_point([&] { return builder && builder_of(builder)->add(entry); });
}

// Works in two calls: a null output gets the needed size, say 121, and a second call with that
// much room writes the blob and returns 121 again. A result of 0 means a null builder, sizes that
// overflow or too little capacity, and then nothing is written.
size_t gfx_font_catalog_builder_serialize(GfxFontCatalogBuilder const* builder, uint8_t* output, size_t capacity)
{
    return ak::guard_entry_point([&]() -> size_t {
        if (!builder)
            return 0;
        std::size_t const size = builder_of(builder)->serialized_size();
        if (!output || size == 0)
            return size;
        if (capacity < size)
            return 0;
        builder_of(builder)->serialize({output, size});
        return size;
    });
}

void gfx_font_catalog_builder_destroy(GfxFontCatalogBuilder* builder)
{
    ak::guard_entry_point([builder] { destroy_record(builder_of(builder)); });
}

GfxFontCatalog* gfx_font_catalog_open(uint8_t const* blob, size_t length, uint64_t expected_key)
{
    return ak::guard_entry_point([&]() -> GfxFontCatalog* {
        // A null blob gets length 0, so no span claims bytes behind a null pointer; open() then
        // refuses it.
        auto catalog = FontCatalog::open({blob, blob ? length : 0}, expected_key);
        if (!catalog)
            return nullptr;
        return reinterpret_cast<GfxFontCatalog*>(make_record(std::move(*catalog)));
    });
}

// Frees the entry list and the indexes; the blob stays the caller's.
void gfx_font_catalog_close(GfxFontCatalog* catalog)
{
    ak::guard_entry_point([catalog] { destroy_record(catalog_of(catalog)); });
}

size_t gfx_font_catalog_entry_count(GfxFontCatalog const* catalog)
{
    return catalog ? catalog_of(catalog)->entry_count() : 0;
}

uint64_t gfx_font_catalog_key(GfxFontCatalog const* catalog)
{
    // The 0 for a null handle cannot be mistaken for a real key, as open() refuses that key.
    return catalog ? catalog_of(catalog)->key() : 0;
}

// On false, out is left as it was; the find functions below keep the same rule.
bool gfx_font_catalog_entry_at(GfxFontCatalog const* catalog, size_t index, FontCatalogEntry* out)
{
    return catalog && out && catalog_of(catalog)->entry_at(index, *out);
}

bool gfx_font_catalog_find_by_id(GfxFontCatalog const* catalog, uint64_t id, FontCatalogEntry* out)
{
    return catalog && out && catalog_of(catalog)->find_by_id(id, *out);
}

size_t gfx_font_catalog_count_by_name(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length)
{
    return catalog && name ? catalog_of(catalog)->count_by_name({name, name_length}) : 0;
}

// n counts from 0 among the entries with this name, in blob order.
bool gfx_font_catalog_find_by_name(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length, size_t n, FontCatalogEntry* out)
{
    return catalog && name && out && catalog_of(catalog)->find_by_name({name, name_length}, n, *out);
}

bool gfx_font_catalog_find_by_style(GfxFontCatalog const* catalog, uint8_t const* name, size_t name_length, uint16_t weight, uint16_t width,
    uint8_t slope, FontCatalogEntry* out)
{
    return catalog && name && out && catalog_of(catalog)->find_by_style({name, name_length}, weight, width, slope, *out);
}
}
