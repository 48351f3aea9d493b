#pragma once

#include <AK/Assertions.h>
#include <AK/Atomic.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <sched.h>

namespace AK {

template<typename T>
T* create_singleton_instance()
{
    return new T;
}

// A process-wide object made on first use and never destroyed. Its pointer
// word is 0 before creation, 1 while one thread creates the object, and the
// object afterwards; threads that find 1 wait for the object.
template<typename T, T* (*InitFunction)() = create_singleton_instance<T>>
class Singleton {
    AK_MAKE_NONCOPYABLE(Singleton);
    AK_MAKE_NONMOVABLE(Singleton);

public:
    constexpr Singleton() = default;

    T* ptr() const { return get(m_obj); }
    T* operator->() const { return ptr(); }
    T& operator*() const { return *ptr(); }
    operator T*() const { return ptr(); }

    bool is_initialized() const { return reinterpret_cast<FlatPtr>(m_obj.load(memory_order_acquire)) > being_created; }

private:
    static constexpr FlatPtr being_created = 1;

    static T* get(Atomic<T*>& obj_var)
    {
        T* obj = obj_var.load(memory_order_acquire);
        if (reinterpret_cast<FlatPtr>(obj) > being_created)
            return obj;
        T* expected = nullptr;
        if (obj_var.compare_exchange_strong(expected, reinterpret_cast<T*>(being_created), memory_order_acq_rel)) {
            obj = InitFunction();
            obj_var.store(obj, memory_order_release);
        } else {
            obj = expected;
            while (reinterpret_cast<FlatPtr>(obj) == being_created) {
                sched_yield();
                obj = obj_var.load(memory_order_acquire);
            }
        }
        VERIFY(obj != nullptr);
        return obj;
    }

    mutable Atomic<T*> m_obj{nullptr};
};

}

using AK::Singleton;
