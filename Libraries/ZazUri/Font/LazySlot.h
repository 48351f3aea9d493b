#pragma once

#include <AK/Atomic.h>
#include <AK/Mutex.h>
#include <AK/Optional.h>
#include <AK/Platform.h>

namespace Gfx {

// A value computed once, on first use, by whichever thread gets there first.
// Readers after that take no lock: the ready flag is published after the
// value.
template<typename T>
class LazySlot {
    AK_MAKE_NONCOPYABLE(LazySlot);
    AK_MAKE_NONMOVABLE(LazySlot);

public:
    LazySlot() = default;

    template<typename Compute>
    T& ensure(Compute compute)
    {
        if (!m_ready.load(AK::memory_order_acquire)) {
            MutexLocker locker(m_mutex);
            if (!m_ready.load(AK::memory_order_relaxed)) {
                m_value = compute();
                m_ready.store(true, AK::memory_order_release);
            }
        }
        return *m_value;
    }

    // Only for the owner's destructor, when no other thread can fill it.
    Optional<T>& value_for_destruction() { return m_value; }

private:
    Mutex m_mutex;
    Atomic<bool> m_ready{false};
    Optional<T> m_value;
};

}
