/*
 * Forwards heap collection and switches to a scratch heap for a guard's lifetime.
 */
#include <AK/FFI/Memory.h>
#include <AK/SecondHalf/Heap.h>

namespace ak {

void collect_heaps() { ak_collect_heaps(); }

ScratchHeapGuard::ScratchHeapGuard()
    : m_previous_heap(ak_use_scratch_heap())
{
}

// Nested guards must end in reverse order, as each restores the heap it found.
ScratchHeapGuard::~ScratchHeapGuard() { ak_restore_heap(m_previous_heap); }

}
