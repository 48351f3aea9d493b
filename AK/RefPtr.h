/*
 * Shares an object by counting references through its ref() and unref(). Copies add a reference,
 * while moves and adoption hand over an existing one without touching the count. Every non-null
 * m_ptr therefore stands for exactly one reference, which clear() gives back.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/NonnullRefPtr.h>
#include <AK/StdLibExtras.h>
#include <type_traits>

namespace AK {

// One counted reference to an object, or nothing.
template<typename T>
class [[nodiscard]] RefPtr {
    template<typename U>
    friend class RefPtr;

public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) { }

    // Adds a reference of its own. A new RefCounted object already starts at one, so passing it
    // here would leave it at two and it would never be freed; adopt_ref_if_nonnull() takes over
    // the first one instead.
    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(U* ptr)
        : m_ptr(ptr)
    {
        if (m_ptr)
            m_ptr->ref();
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(U& object)
        : RefPtr(&object)
    {
    }

    // A template never acts as a copy constructor, so the same-type case needs this one beside the
    // converting form.
    RefPtr(RefPtr const& other)
        : RefPtr(other.m_ptr)
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(RefPtr<U> const& other)
        : RefPtr(other.m_ptr)
    {
    }

    RefPtr(RefPtr&& other)
        : m_ptr(other.leak_ref())
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(RefPtr<U>&& other)
        : m_ptr(other.leak_ref())
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(NonnullRefPtr<U> const& other)
        : RefPtr(other.ptr())
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        RefPtr(NonnullRefPtr<U>&& other)
        : m_ptr(&other.leak_ref())
    {
    }

    ~RefPtr() { clear(); }

    // The parameter is already a copy or a moved value, so one operator serves both. After the
    // swap it carries the old reference away. Self-assignment only raises the count by one and
    // lowers it again.
    RefPtr& operator=(RefPtr other)
    {
        swap(m_ptr, other.m_ptr);
        return *this;
    }

    void clear()
    {
        // Nulled before unref(), which may destroy the object and run code that reaches this
        // pointer again.
        if (auto* ptr = exchange(m_ptr, nullptr))
            ptr->unref();
    }

    T* ptr() const { return m_ptr; }
    T* operator->() const { return as_nonnull_ptr(); }
    T& operator*() const { return *as_nonnull_ptr(); }

    bool is_null() const { return !m_ptr; }
    explicit operator bool() const { return m_ptr; }

    // Gives the reference up to the caller.
    T* leak_ref() { return exchange(m_ptr, nullptr); }

    NonnullRefPtr<T> release_nonnull()
    {
        auto& object = *as_nonnull_ptr();
        // Nulled without unref(), because the adopted result now owns this reference.
        m_ptr = nullptr;
        return {NonnullRefPtr<T>::Adopt, object};
    }

    bool operator==(RefPtr const& other) const { return m_ptr == other.m_ptr; }
    bool operator==(T const* other) const { return m_ptr == other; }
    bool operator==(std::nullptr_t) const { return !m_ptr; }

private:
    T* as_nonnull_ptr() const
    {
        VERIFY(m_ptr);
        return m_ptr;
    }

    T* m_ptr{nullptr};
};

// Takes over the reference of an object that may be missing.
template<typename T>
RefPtr<T> adopt_ref_if_nonnull(T* object)
{
    if (!object)
        return {};
    return adopt_ref(*object);
}

}

using AK::adopt_ref_if_nonnull;
using AK::RefPtr;
