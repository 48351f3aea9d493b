/*
 * Routes allocation to mimalloc and gives each thread its own set of heaps, created on first use.
 * Callers choose a heap by index, where 0 follows whatever the thread's default is at that moment,
 * including the scratch heap while it is in use. Freeing needs no index, because mi_free finds the
 * owner from the block.
 */
#include <AK/Assertions.h>
#include <AK/kmalloc.h>
#include <mimalloc.h>

namespace {

constexpr int named_heap_count = 5;

// Thread-local because a mimalloc heap may only be allocated from by the thread that created it.
// Slot 0 stays unused, so indices need no offset.
thread_local mi_heap_t* t_named_heaps[named_heap_count + 1];
thread_local mi_heap_t* s_scratch_heap;

mi_heap_t* heap_for_index(int heap_index)
{
    if (heap_index == AK::KMALLOC_DEFAULT_HEAP)
        return mi_heap_get_default();
    if (heap_index < 1 || heap_index > named_heap_count)
        return nullptr;
    auto*& heap = t_named_heaps[heap_index];
    if (!heap)
        heap = mi_heap_new();
    return heap;
}

// Purging resets pages instead of decommitting them; the allocator's own
// configuration, when given, wins.
[[gnu::constructor]] void configure_allocator()
{
    mi_option_set_default(mi_option_allow_decommit, 0);
}

}

void* kmalloc(size_t size) { return mi_malloc(size); }
void* kcalloc(size_t count, size_t size) { return mi_calloc(count, size); }
void* krealloc(void* block, size_t new_size) { return mi_realloc(block, new_size); }
void kfree(void* block) { mi_free(block); }
size_t kmalloc_usable_size(void* block) { return mi_usable_size(block); }

void* kmalloc_in_heap(int heap_index, size_t size)
{
    auto* heap = heap_for_index(heap_index);
    // An index out of range and a heap that could not be created both reach the caller as a null
    // result, like exhausted memory.
    if (!heap)
        return nullptr;
    return mi_heap_malloc(heap, size);
}

void* krealloc_in_heap(int heap_index, void* block, size_t new_size)
{
    auto* heap = heap_for_index(heap_index);
    if (!heap)
        return nullptr;
    return mi_heap_realloc(heap, block, new_size);
}

void kmalloc_collect_heaps()
{
    // Must run after kmalloc_restore_heap(), not while the scratch heap is the default.
    VERIFY(!s_scratch_heap || mi_heap_get_default() != s_scratch_heap);
    for (int index = 1; index <= named_heap_count; ++index) {
        if (t_named_heaps[index])
            mi_heap_collect(t_named_heaps[index], true);
    }
    if (s_scratch_heap)
        mi_heap_collect(s_scratch_heap, true);
    mi_collect(true);
}

AK::KmallocHeapHandle kmalloc_use_scratch_heap()
{
    if (!s_scratch_heap)
        s_scratch_heap = mi_heap_new();
    // If the heap cannot be created, the default stays as it is and is returned, so the matching
    // restore changes nothing.
    if (!s_scratch_heap)
        return mi_heap_get_default();
    return mi_heap_set_default(s_scratch_heap);
}

void kmalloc_restore_heap(AK::KmallocHeapHandle previous_default)
{
    mi_heap_set_default(previous_default);
}
