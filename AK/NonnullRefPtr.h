#pragma once

#include <AK/Assertions.h>
#include <AK/StdLibExtras.h>
#include <type_traits>

namespace AK {

// One counted reference to an object; never null while in use (a moved-from
// one holds nothing and may only be destroyed or assigned to).
template<typename T>
class [[nodiscard]] NonnullRefPtr {
    template<typename U>
    friend class NonnullRefPtr;

public:
    enum AdoptTag {
        Adopt,
    };

    // Takes over a reference the caller already holds.
    NonnullRefPtr(AdoptTag, T& object)
        : m_ptr(&object)
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        NonnullRefPtr(U& object)
        : m_ptr(&object)
    {
        m_ptr->ref();
    }

    explicit NonnullRefPtr(T* ptr)
        : m_ptr(ptr)
    {
        VERIFY(ptr);
        m_ptr->ref();
    }

    NonnullRefPtr(NonnullRefPtr const& other)
        : NonnullRefPtr(*other.m_ptr)
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        NonnullRefPtr(NonnullRefPtr<U> const& other)
        : NonnullRefPtr(*other.m_ptr)
    {
    }

    NonnullRefPtr(NonnullRefPtr&& other)
        : m_ptr(exchange(other.m_ptr, nullptr))
    {
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        NonnullRefPtr(NonnullRefPtr<U>&& other)
        : m_ptr(exchange(other.m_ptr, nullptr))
    {
    }

    ~NonnullRefPtr()
    {
        if (m_ptr)
            m_ptr->unref();
    }

    NonnullRefPtr& operator=(NonnullRefPtr other)
    {
        swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* ptr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    operator T&() const { return *m_ptr; }

    // Gives the reference up to the caller.
    T& leak_ref() { return *exchange(m_ptr, nullptr); }

    bool operator==(NonnullRefPtr const& other) const { return m_ptr == other.m_ptr; }
    bool operator==(T const* other) const { return m_ptr == other; }

private:
    T* m_ptr{nullptr};
};

template<typename T>
NonnullRefPtr<T> adopt_ref(T& object)
{
    return {NonnullRefPtr<T>::Adopt, object};
}

// Creates a counted object; its first reference is the result.
template<typename T, typename... Args>
NonnullRefPtr<T> make_ref_counted(Args&&... arguments)
{
    return adopt_ref(*new T(forward<Args>(arguments)...));
}

}

using AK::adopt_ref;
using AK::make_ref_counted;
using AK::NonnullRefPtr;
