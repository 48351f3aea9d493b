#pragma once

// An operand that lives in its own allocation so that the instruction array
// stays dense: copying it copies the value, comparing it compares the values.

#include <AK/SecondHalf/Box.h>
#include <utility>

namespace regex::bytecode {

template<typename T>
class Owned {
public:
    Owned(T value)
        : m_value(ak::make_box<T>(std::move(value)))
    {
    }
    Owned(Owned const& other)
        : m_value(ak::make_box<T>(*other.m_value))
    {
    }
    Owned(Owned&&) noexcept = default;
    Owned& operator=(Owned const& other)
    {
        if (this != &other)
            m_value = ak::make_box<T>(*other.m_value);
        return *this;
    }
    Owned& operator=(Owned&&) noexcept = default;

    T& operator*() { return *m_value; }
    T const& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    T const* operator->() const { return m_value.get(); }

    bool operator==(Owned const& other) const { return *m_value == *other.m_value; }

private:
    ak::Box<T> m_value;
};

}
