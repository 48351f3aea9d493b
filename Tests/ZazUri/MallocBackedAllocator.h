#pragma once

// The base library's allocator hands out blocks of its own heaps, where the
// sanitizers see no allocation and no free, nor the order between threads
// that reuse a block. A test that includes this header (in one source file
// of its executable) brings the allocator's entry points itself, over
// malloc, so the library's are never linked in and every block is tracked.

#include <AK/kmalloc.h>
#include <malloc.h>
#include <stdlib.h>

void* kmalloc(size_t size) { return malloc(size); }
void* kcalloc(size_t count, size_t size) { return calloc(count, size); }
void* krealloc(void* block, size_t new_size) { return realloc(block, new_size); }
void kfree(void* block) { free(block); }
size_t kmalloc_usable_size(void* block) { return malloc_usable_size(block); }
void* kmalloc_in_heap(int, size_t size) { return malloc(size); }
void* krealloc_in_heap(int, void* block, size_t new_size) { return realloc(block, new_size); }
void kmalloc_collect_heaps() { }
AK::KmallocHeapHandle kmalloc_use_scratch_heap() { return nullptr; }
void kmalloc_restore_heap(AK::KmallocHeapHandle) { }
