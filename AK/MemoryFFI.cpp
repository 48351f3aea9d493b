#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/FFI/Memory.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>
#include <cstring>

// Up to this alignment the allocator's own blocks serve, once the size is at
// least the alignment.
static constexpr size_t natural_alignment = 16;

// Larger alignments: the block starts at the first aligned address at least
// eight bytes into a bigger allocation, and the allocation's own address is
// kept in the eight bytes just before the block.
static void* allocate_over_aligned(size_t size, size_t alignment, bool zeroed)
{
    VERIFY((alignment & (alignment - 1)) == 0);
    Checked<size_t> padded_size = size;
    padded_size += alignment - 1;
    padded_size += sizeof(void*);
    if (padded_size.has_overflow())
        return nullptr;
    auto* raw = static_cast<u8*>(kmalloc(padded_size.value()));
    if (!raw)
        return nullptr;
    auto const address = (reinterpret_cast<FlatPtr>(raw) + alignment + 7) & ~static_cast<FlatPtr>(alignment - 1);
    auto* block = reinterpret_cast<u8*>(address);
    std::memcpy(block - sizeof(void*), &raw, sizeof(raw));
    if (zeroed)
        std::memset(block, 0, size);
    return block;
}

static void* raw_allocation_of(void* block)
{
    void* raw;
    std::memcpy(&raw, static_cast<u8*>(block) - sizeof(void*), sizeof(raw));
    return raw;
}

extern "C" void* ak_ffi_alloc(size_t size, size_t alignment)
{
    if (alignment <= natural_alignment)
        return kmalloc(max(size, alignment));
    return allocate_over_aligned(size, alignment, false);
}

extern "C" void* ak_ffi_alloc_zeroed(size_t size, size_t alignment)
{
    if (alignment <= natural_alignment)
        return kcalloc(1, max(size, alignment));
    return allocate_over_aligned(size, alignment, true);
}

extern "C" void ak_ffi_dealloc(void* block, size_t alignment)
{
    if (alignment <= natural_alignment || !block) {
        kfree(block);
        return;
    }
    kfree(raw_allocation_of(block));
}

extern "C" void* ak_ffi_realloc(void* block, size_t old_size, size_t new_size, size_t alignment)
{
    if (alignment <= natural_alignment)
        return krealloc(block, max(new_size, alignment));
    void* new_block = allocate_over_aligned(new_size, alignment, false);
    if (!new_block)
        return nullptr;
    if (block) {
        std::memcpy(new_block, block, min(old_size, new_size));
        kfree(raw_allocation_of(block));
    }
    return new_block;
}

extern "C" void ak_collect_heaps(void)
{
    kmalloc_collect_heaps();
}

extern "C" void* ak_use_scratch_heap(void)
{
    return kmalloc_use_scratch_heap();
}

extern "C" void ak_restore_heap(void* previous_default_heap)
{
    kmalloc_restore_heap(static_cast<AK::KmallocHeapHandle>(previous_default_heap));
}
