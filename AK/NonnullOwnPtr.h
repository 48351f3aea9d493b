#pragma once

#include <AK/Assertions.h>
#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <type_traits>

namespace AK {

// The sole owner of a heap object; never null while in use. Moving it out
// leaves null behind, which may only be destroyed or assigned to.
template<typename T>
class [[nodiscard]] NonnullOwnPtr {
    AK_MAKE_NONCOPYABLE(NonnullOwnPtr);

public:
    enum AdoptTag {
        Adopt,
    };

    NonnullOwnPtr(AdoptTag, T& object)
        : m_ptr(&object)
    {
        VERIFY(m_ptr);
    }

    NonnullOwnPtr(NonnullOwnPtr&& other)
        : m_ptr(other.leak_ptr())
    {
        VERIFY(m_ptr);
    }

    template<typename U>
    requires(std::is_convertible_v<U*, T*>)
        NonnullOwnPtr(NonnullOwnPtr<U>&& other)
        : m_ptr(other.leak_ptr())
    {
        VERIFY(m_ptr);
    }

    ~NonnullOwnPtr() { delete m_ptr; }

    NonnullOwnPtr& operator=(NonnullOwnPtr&& other)
    {
        NonnullOwnPtr taken{move(other)};
        swap(m_ptr, taken.m_ptr);
        return *this;
    }

    T* ptr() const
    {
        VERIFY(m_ptr);
        return m_ptr;
    }

    T* operator->() const { return ptr(); }
    T& operator*() const { return *ptr(); }
    operator T&() const { return *ptr(); }

    // Gives the object up to the caller.
    T* leak_ptr() { return exchange(m_ptr, nullptr); }

private:
    T* m_ptr{nullptr};
};

template<typename T>
NonnullOwnPtr<T> adopt_own(T& object)
{
    return {NonnullOwnPtr<T>::Adopt, object};
}

template<typename T, typename... Args>
NonnullOwnPtr<T> make(Args&&... arguments)
{
    return adopt_own(*new T(forward<Args>(arguments)...));
}

}

using AK::adopt_own;
using AK::make;
using AK::NonnullOwnPtr;
