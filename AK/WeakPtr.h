#pragma once

#include <AK/RefPtr.h>
#include <AK/Weakable.h>
#include <type_traits>

namespace AK {

namespace Detail {

    template<typename T>
    T* weakable_base_of(Weakable<T> const*);

    // The class that a weakly referenced type (or one derived from it) names as
    // its Weakable parameter; its links point at that class.
    template<typename T>
    using WeakableBaseOf = std::remove_pointer_t<decltype(weakable_base_of(static_cast<T*>(nullptr)))>;

}

// A reference that does not keep its object alive and reads null once the
// object has died.
template<typename T>
class WeakPtr {
    template<typename U>
    friend class Weakable;

public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) { }

    WeakPtr(T& object)
        : WeakPtr(object.template make_weak_ptr<T>())
    {
    }

    T* ptr() const
    {
        if (!m_link)
            return nullptr;
        return static_cast<T*>(m_link->object<Detail::WeakableBaseOf<T>>());
    }

    T* operator->() const { return ptr(); }
    T& operator*() const { return *ptr(); }
    explicit operator bool() const { return ptr(); }
    bool is_null() const { return !ptr(); }

    void clear() { m_link = nullptr; }

private:
    explicit WeakPtr(NonnullRefPtr<WeakLink> link)
        : m_link(move(link))
    {
    }

    RefPtr<WeakLink> m_link;
};

template<typename T>
template<typename U>
WeakPtr<U> Weakable<T>::make_weak_ptr()
{
    static_assert(std::is_base_of_v<T, U>);
    return WeakPtr<U>{link()};
}

}

using AK::WeakPtr;
