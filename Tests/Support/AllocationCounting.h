#pragma once

// Counts, per thread, the allocations that reach the allocator. The functions
// below stand in for the allocator's entry points inside the test executable
// and forward to the real ones, so include this header from exactly one
// source file of an executable.

#include <cstddef>
#include <dlfcn.h>
#include <mimalloc.h>

namespace TestSupport {

struct AllocationLog {
    size_t count{0};
    size_t last_size{0};
    mi_heap_t* last_heap{nullptr}; // null when the last one named no heap
};

inline thread_local AllocationLog t_allocation_log;

// The allocations made on this thread since construction.
class AllocationCounter {
public:
    size_t count() const { return t_allocation_log.count - m_start; }
    size_t last_size() const { return t_allocation_log.last_size; }
    mi_heap_t* last_heap() const { return t_allocation_log.last_heap; }

private:
    size_t m_start{t_allocation_log.count};
};

inline void record_allocation(size_t size, mi_heap_t* heap)
{
    ++t_allocation_log.count;
    t_allocation_log.last_size = size;
    t_allocation_log.last_heap = heap;
}

template<typename Function>
Function* real_allocator_function(char const* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}

extern "C" {

void* mi_malloc(size_t size) noexcept
{
    static auto* real = TestSupport::real_allocator_function<void*(size_t)>("mi_malloc");
    TestSupport::record_allocation(size, nullptr);
    return real(size);
}

void* mi_calloc(size_t count, size_t size) noexcept
{
    static auto* real = TestSupport::real_allocator_function<void*(size_t, size_t)>("mi_calloc");
    TestSupport::record_allocation(count * size, nullptr);
    return real(count, size);
}

void* mi_realloc(void* block, size_t size) noexcept
{
    static auto* real = TestSupport::real_allocator_function<void*(void*, size_t)>("mi_realloc");
    TestSupport::record_allocation(size, nullptr);
    return real(block, size);
}

void* mi_heap_malloc(mi_heap_t* heap, size_t size) noexcept
{
    static auto* real = TestSupport::real_allocator_function<void*(mi_heap_t*, size_t)>("mi_heap_malloc");
    TestSupport::record_allocation(size, heap);
    return real(heap, size);
}

void* mi_heap_realloc(mi_heap_t* heap, void* block, size_t size) noexcept
{
    static auto* real = TestSupport::real_allocator_function<void*(mi_heap_t*, void*, size_t)>("mi_heap_realloc");
    TestSupport::record_allocation(size, heap);
    return real(heap, block, size);
}
}
