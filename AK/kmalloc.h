#pragma once

#include <AK/Types.h>

struct mi_heap_s;

namespace AK {

// Heap indices of kmalloc_in_heap: 0 is the thread's current default heap.
enum KmallocHeap : int {
    KMALLOC_DEFAULT_HEAP = 0,
    KMALLOC_CONTAINER_HEAP = 2,
    KMALLOC_STRING_HEAP = 5,
};

using KmallocHeapHandle = mi_heap_s*;

}

void* kmalloc(size_t size);
void* kcalloc(size_t count, size_t size);
void* krealloc(void* block, size_t new_size);
void kfree(void* block);
size_t kmalloc_usable_size(void* block);

// Allocation from one of the calling thread's named heaps (1 to 5), created on
// first use; index 0 is the thread's current default heap.
void* kmalloc_in_heap(int heap_index, size_t size);
void* krealloc_in_heap(int heap_index, void* block, size_t new_size);

// Gives free memory of the calling thread's heaps back to the system.
void kmalloc_collect_heaps();

// Makes the thread's scratch heap its default; returns the previous default
// for kmalloc_restore_heap.
AK::KmallocHeapHandle kmalloc_use_scratch_heap();
void kmalloc_restore_heap(AK::KmallocHeapHandle previous_default);
