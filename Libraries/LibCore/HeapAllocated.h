#pragma once

#include <AK/Assertions.h>
#include <AK/kmalloc.h>
#include <cstddef>

// Gives a class allocation operators over the allocation layer. Running out of
// memory for one of the loop's fixed-size records is a bug, not an error a
// caller could handle, so it stops the process.
#define CORE_MAKE_HEAP_ALLOCATED()              \
public:                                         \
    static void* operator new(std::size_t size) \
    {                                           \
        void* ptr = kmalloc(size);              \
        VERIFY(ptr);                            \
        return ptr;                             \
    }                                           \
    static void operator delete(void* ptr)      \
    {                                           \
        kfree(ptr);                             \
    }                                           \
                                                \
private:
