#pragma once

// Flat entry points through which the libraries' second half allocates from
// the first half's allocator. A block is released through the same half's
// routine with the alignment it was allocated with.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Null when the allocation fails or the size cannot be padded for the
// alignment.
void* ak_ffi_alloc(size_t size, size_t alignment);
void* ak_ffi_alloc_zeroed(size_t size, size_t alignment);
void ak_ffi_dealloc(void* block, size_t alignment);
// Null when the new block cannot be made; the old block then stays valid.
void* ak_ffi_realloc(void* block, size_t old_size, size_t new_size, size_t alignment);

// Gives free memory of the calling thread's heaps back to the system.
void ak_collect_heaps(void);
// Makes the thread's scratch heap its default heap and returns the previous
// default, which ak_restore_heap puts back.
void* ak_use_scratch_heap(void);
void ak_restore_heap(void* previous_default_heap);

#ifdef __cplusplus
}
#endif
