#pragma once

// The base library's allocator hands out blocks of its own heaps, where the
// sanitizers see no allocation and no free, nor the order between threads
// that reuse a block. A test that includes this header (in one source file
// of its executable) brings the allocator's entry points itself, over
// malloc, so the library's are never linked in and every block is tracked.
// It also counts the bytes the blocks hold, so that a test can tell how much
// memory an operation had in use at most.

#include <AK/kmalloc.h>
#include <atomic>
#include <malloc.h>
#include <stdlib.h>

namespace MallocBackedAllocator {

inline std::atomic<size_t> live_bytes{0};
inline std::atomic<size_t> peak_bytes{0};

inline void* counted(void* block)
{
    if (block) {
        auto const live = live_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
        auto peak = peak_bytes.load();
        while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) { }
    }
    return block;
}

inline void uncount(void* block)
{
    if (block)
        live_bytes.fetch_sub(malloc_usable_size(block));
}

inline void* reallocate(void* block, size_t new_size)
{
    size_t const old_size = block ? malloc_usable_size(block) : 0;
    void* moved = realloc(block, new_size);
    if (!moved)
        return nullptr;
    live_bytes.fetch_sub(old_size);
    return counted(moved);
}

// The most the blocks held at once since the last call; starts the next
// span from what they hold now.
inline size_t take_peak_bytes()
{
    return peak_bytes.exchange(live_bytes.load());
}

}

void* kmalloc(size_t size) { return MallocBackedAllocator::counted(malloc(size)); }
void* kcalloc(size_t count, size_t size) { return MallocBackedAllocator::counted(calloc(count, size)); }
void* krealloc(void* block, size_t new_size) { return MallocBackedAllocator::reallocate(block, new_size); }
void kfree(void* block)
{
    MallocBackedAllocator::uncount(block);
    free(block);
}
size_t kmalloc_usable_size(void* block) { return malloc_usable_size(block); }
void* kmalloc_in_heap(int, size_t size) { return kmalloc(size); }
void* krealloc_in_heap(int, void* block, size_t new_size) { return krealloc(block, new_size); }
void kmalloc_collect_heaps() { }
AK::KmallocHeapHandle kmalloc_use_scratch_heap() { return nullptr; }
void kmalloc_restore_heap(AK::KmallocHeapHandle) { }
