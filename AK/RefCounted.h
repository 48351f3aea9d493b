#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>

namespace AK {

// An intrusive reference count for objects of one thread. A new object starts
// with one reference, which its creator adopts.
class RefCountedBase {
    AK_MAKE_NONCOPYABLE(RefCountedBase);
    AK_MAKE_NONMOVABLE(RefCountedBase);

public:
    using RefCountType = u32;

    static void* operator new(size_t size)
    {
        void* ptr = kmalloc(size);
        VERIFY(ptr);
        return ptr;
    }

    static void operator delete(void* ptr) { kfree(ptr); }

    void ref() const
    {
        VERIFY(m_ref_count > 0);
        VERIFY(!Checked<RefCountType>::addition_would_overflow(m_ref_count, 1));
        ++m_ref_count;
    }

    RefCountType ref_count() const { return m_ref_count; }

protected:
    RefCountedBase() = default;
    ~RefCountedBase() { VERIFY(!m_ref_count); }

    // True when the last reference went.
    bool deref_base() const
    {
        VERIFY(m_ref_count);
        return --m_ref_count == 0;
    }

    mutable RefCountType m_ref_count{1};
};

template<typename T>
class RefCounted : public RefCountedBase {
public:
    bool unref() const
    {
        if (!deref_base())
            return false;
        delete static_cast<T const*>(this);
        return true;
    }
};

}

using AK::RefCounted;
using AK::RefCountedBase;
