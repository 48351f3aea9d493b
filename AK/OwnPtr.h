/*
 * Deletes a heap object when its single owner goes away, and passes ownership on only by move.
 * Each transfer runs through leak_ptr(), which nulls the source, so two owners never delete the
 * same object. Dereferencing checks for null, while ptr() may return null.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <type_traits>

namespace AK {

// The sole owner of a heap object, or nothing.
template<typename T>
class [[nodiscard]] OwnPtr {
    AK_MAKE_NONCOPYABLE(OwnPtr);

public:
    OwnPtr() = default;
    OwnPtr(std::nullptr_t) { }

    OwnPtr(OwnPtr&& other)
        : m_ptr(other.leak_ptr())
    {
    }

    // The object will be deleted through a T*, so T needs a virtual destructor when U is a class
    // derived from it.
    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        OwnPtr(OwnPtr<U>&& other)
        : m_ptr(other.leak_ptr())
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        OwnPtr(NonnullOwnPtr<U>&& other)
        : m_ptr(other.leak_ptr())
    {
    }

    ~OwnPtr() { clear(); }

    OwnPtr& operator=(OwnPtr&& other)
    {
        // Taking the pointer into a local first makes self-move harmless: the swap puts it back.
        // Otherwise the local leaves with the old object and deletes it.
        OwnPtr taken{move(other)};
        swap(m_ptr, taken.m_ptr);
        return *this;
    }

    OwnPtr& operator=(std::nullptr_t)
    {
        clear();
        return *this;
    }

    // The member is null before the destructor runs, so code reached from there finds this empty.
    void clear() { delete exchange(m_ptr, nullptr); }

    T* ptr() const { return m_ptr; }

    T* operator->() const
    {
        VERIFY(m_ptr);
        return m_ptr;
    }

    T& operator*() const
    {
        VERIFY(m_ptr);
        return *m_ptr;
    }

    bool is_null() const { return !m_ptr; }
    explicit operator bool() const { return m_ptr; }

    // Gives the object up to the caller.
    T* leak_ptr() { return exchange(m_ptr, nullptr); }

    NonnullOwnPtr<T> release_nonnull()
    {
        VERIFY(m_ptr);
        return adopt_own(*leak_ptr());
    }

    bool operator==(std::nullptr_t) const { return !m_ptr; }

private:
    T* m_ptr{nullptr};
};

template<typename T>
OwnPtr<T> adopt_own_if_nonnull(T* object)
{
    if (!object)
        return {};
    return adopt_own(*object);
}

}

using AK::adopt_own_if_nonnull;
using AK::OwnPtr;
