#pragma once

#include <AK/RefCounted.h>
#include <AK/RefPtr.h>

namespace AK {

template<typename T>
class WeakPtr;

// The record a weakly referenced object shares with its weak pointers: it
// outlives the object and then reads null.
class WeakLink : public RefCounted<WeakLink> {
    template<typename T>
    friend class Weakable;

public:
    template<typename T>
    T* object() const
    {
        return static_cast<T*>(m_object);
    }

private:
    explicit WeakLink(void* object)
        : m_object(object)
    {
    }

    void* m_object{nullptr};
};

// Base of the classes that hand out weak pointers to themselves. The link is
// made with the first weak pointer; the object clears it when it dies.
template<typename T>
class Weakable {
    template<typename U>
    friend class WeakPtr;

public:
    // Defined in WeakPtr.h.
    template<typename U = T>
    WeakPtr<U> make_weak_ptr();

protected:
    Weakable() = default;

    // A copy is another object: it gets a link of its own when asked.
    Weakable(Weakable const&) { }
    Weakable& operator=(Weakable const&) { return *this; }

    ~Weakable() { revoke_weak_ptrs(); }

    void revoke_weak_ptrs()
    {
        if (!m_link)
            return;
        m_link->m_object = nullptr;
        m_link = nullptr;
    }

private:
    NonnullRefPtr<WeakLink> link()
    {
        if (!m_link)
            m_link = adopt_ref(*new WeakLink(static_cast<T*>(this)));
        return *m_link;
    }

    RefPtr<WeakLink> m_link;
};

}

using AK::Weakable;
