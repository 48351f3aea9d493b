#pragma once

#include <AK/Assertions.h>
#include <AK/Atomic.h>
#include <AK/Checked.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>

namespace AK {

// An intrusive reference count that any thread may raise and drop. A new
// object starts with one reference, which its creator adopts.
class AtomicRefCountedBase {
    AK_MAKE_NONCOPYABLE(AtomicRefCountedBase);
    AK_MAKE_NONMOVABLE(AtomicRefCountedBase);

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
        auto old_ref_count = m_ref_count.fetch_add(1);
        VERIFY(old_ref_count > 0);
        VERIFY(!Checked<RefCountType>::addition_would_overflow(old_ref_count, 1));
    }

    // Takes a reference unless the count already reached 0: an object that
    // is being destroyed is never revived. This is how holders of
    // non-owning pointers get a reference.
    [[nodiscard]] bool try_ref() const
    {
        RefCountType expected = m_ref_count.load(memory_order_relaxed);
        while (expected != 0) {
            VERIFY(!Checked<RefCountType>::addition_would_overflow(expected, 1));
            if (m_ref_count.compare_exchange_strong(expected, expected + 1))
                return true;
        }
        return false;
    }

    RefCountType ref_count() const { return m_ref_count.load(memory_order_relaxed); }

protected:
    AtomicRefCountedBase() = default;
    ~AtomicRefCountedBase() { VERIFY(m_ref_count.load(AK::MemoryOrder::memory_order_relaxed) == 0); }

    // True when the last reference went.
    bool deref_base() const
    {
        auto old_ref_count = m_ref_count.fetch_sub(1);
        VERIFY(old_ref_count > 0);
        return old_ref_count == 1;
    }

    mutable Atomic<RefCountType> m_ref_count{1};
};

template<typename T>
class AtomicRefCounted : public AtomicRefCountedBase {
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

using AK::AtomicRefCounted;
using AK::AtomicRefCountedBase;
