#pragma once

// A value in its own allocation from the first half's heap, owned by exactly
// one holder. Empty boxes cost a pointer, which makes them the form for
// optional children of recursive records.

#include <AK/SecondHalf/Allocator.h>
#include <memory>
#include <utility>

namespace ak {

template<typename T>
struct BoxDeleter {
    void operator()(T* value) const
    {
        std::destroy_at(value);
        Allocator<T>().deallocate(value, 1);
    }
};

template<typename T>
using Box = std::unique_ptr<T, BoxDeleter<T>>;

template<typename T, typename... Args>
Box<T> make_box(Args&&... args)
{
    Allocator<T> allocator;
    T* block = allocator.allocate(1);
    try {
        std::construct_at(block, std::forward<Args>(args)...);
    } catch (...) {
        allocator.deallocate(block, 1);
        throw;
    }
    return Box<T>(block);
}

}
