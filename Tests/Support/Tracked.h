#pragma once

#include <utility>

namespace TestSupport {

// A non-trivial element that counts its live instances; moving one leaves -1
// behind, like a descriptor handed to a new owner.
struct Tracked {
    static inline int live = 0;

    Tracked(int initial_value = 0)
        : value(initial_value)
    {
        ++live;
    }
    Tracked(Tracked const& other)
        : value(other.value)
    {
        ++live;
    }
    Tracked(Tracked&& other)
        : value(std::exchange(other.value, -1))
    {
        ++live;
    }
    Tracked& operator=(Tracked const& other) = default;
    Tracked& operator=(Tracked&& other)
    {
        value = std::exchange(other.value, -1);
        return *this;
    }
    ~Tracked() { --live; }

    bool operator==(Tracked const&) const = default;

    int value;
};

}
