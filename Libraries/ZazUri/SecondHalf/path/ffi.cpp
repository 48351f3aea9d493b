// The flat path entries. Every body runs under guard_entry_point, so that a
// panic, an allocation failure included, ends the process here instead of
// unwinding into the caller.

#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/FFI/Path.h>
#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <memory>

using gfx::path::PathGeometry;

namespace {

// Reverses the cast made in adopt, so the pointer must come from there. It dereferences without a
// test, so entries that use it directly need a non-null path.
PathGeometry& geometry_of(GfxPath* path) { return *reinterpret_cast<PathGeometry*>(path); }
PathGeometry const& geometry_of(GfxPath const* path) { return *reinterpret_cast<PathGeometry const*>(path); }

// Records live in the first half's heap, like all memory of the second half.
GfxPath* adopt(PathGeometry geometry)
{
    // The allocator gives raw storage, so the record is constructed in place. The caller owns the
    // result until it passes it to gfx_path_destroy.
    ak::Allocator<PathGeometry> allocator;
    auto* record = allocator.allocate(1);
    std::construct_at(record, std::move(geometry));
    return reinterpret_cast<GfxPath*>(record);
}

}

extern "C" {

GfxPath* gfx_path_create(void)
{
    return ak::guard_entry_point([] { return adopt(PathGeometry()); });
}

void gfx_path_destroy(GfxPath* path)
{
    ak::guard_entry_point([path] {
        // A null path is accepted here and does nothing.
        if (!path)
            return;
        auto* record = &geometry_of(path);
        // The destructor releases the record's own arrays and must run before the storage goes
        // back. The count of 1 matches the allocation in adopt.
        std::destroy_at(record);
        ak::Allocator<PathGeometry>().deallocate(record, 1);
    });
}

void gfx_path_clear(GfxPath* path)
{
    ak::guard_entry_point([path] { geometry_of(path).clear(); });
}

void gfx_path_move_to(GfxPath* path, float x, float y)
{
    ak::guard_entry_point([=] { geometry_of(path).move_to(x, y); });
}

void gfx_path_line_to(GfxPath* path, float x, float y)
{
    ak::guard_entry_point([=] { geometry_of(path).line_to(x, y); });
}

void gfx_path_quad_to(GfxPath* path, float cx, float cy, float x, float y)
{
    ak::guard_entry_point([=] { geometry_of(path).quad_to(cx, cy, x, y); });
}

void gfx_path_cubic_to(GfxPath* path, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    ak::guard_entry_point([=] { geometry_of(path).cubic_to(c1x, c1y, c2x, c2y, x, y); });
}

void gfx_path_close(GfxPath* path)
{
    ak::guard_entry_point([path] { geometry_of(path).close(); });
}

void gfx_path_get_data(GfxPath const* path, GfxPathView* view)
{
    // The view borrows the record's arrays without copying them, so a later change to the path or
    // its destruction can leave the pointers dangling.
    ak::guard_entry_point([=] { *view = geometry_of(path).view(); });
}

GfxPath* gfx_path_create_from_encoding(uint8_t const* bytes, size_t length)
{
    return ak::guard_entry_point([=] {
        auto decoded = gfx::path::encoding::decode(ak::slice_from_raw_parts(bytes, length));
        // Bytes that fail to decode give an empty path, so the caller gets a record to destroy in
        // either case.
        return adopt(decoded ? std::move(*decoded) : PathGeometry());
    });
}
}
