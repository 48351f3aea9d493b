/*
 * Puts a typed cell over the compiler's __atomic builtins. Enumerations are cast to their
 * underlying integer on the way in and back on the way out, and the caller's memory order goes
 * straight to the builtin, except for the failure side of a compare-exchange, which is derived
 * from it.
 */
#pragma once

#include <AK/Platform.h>
#include <type_traits>

namespace AK {

enum MemoryOrder {
    memory_order_relaxed = __ATOMIC_RELAXED,
    memory_order_consume = __ATOMIC_CONSUME,
    memory_order_acquire = __ATOMIC_ACQUIRE,
    memory_order_release = __ATOMIC_RELEASE,
    memory_order_acq_rel = __ATOMIC_ACQ_REL,
    memory_order_seq_cst = __ATOMIC_SEQ_CST,
};

// A value changed only by atomic operations; every operation is sequentially
// consistent unless told otherwise.
template<typename T>
class Atomic {
    AK_MAKE_NONCOPYABLE(Atomic);
    AK_MAKE_NONMOVABLE(Atomic);

public:
    constexpr Atomic() = default;
    constexpr Atomic(T value)
        : m_value(static_cast<Storage>(value))
    {
    }

    T load(MemoryOrder order = memory_order_seq_cst) const { return static_cast<T>(__atomic_load_n(&m_value, order)); }
    void store(T value, MemoryOrder order = memory_order_seq_cst) { __atomic_store_n(&m_value, static_cast<Storage>(value), order); }
    T exchange(T value, MemoryOrder order = memory_order_seq_cst) { return static_cast<T>(__atomic_exchange_n(&m_value, static_cast<Storage>(value), order)); }
    // Returns the value from before the change, as does fetch_sub(): a reference count that yields
    // 1 from fetch_sub(1) has just reached 0.
    T fetch_add(T value, MemoryOrder order = memory_order_seq_cst) { return __atomic_fetch_add(&m_value, value, order); }
    T fetch_sub(T value, MemoryOrder order = memory_order_seq_cst) { return __atomic_fetch_sub(&m_value, value, order); }

    // On failure, expected receives the value found.
    bool compare_exchange_strong(T& expected, T desired, MemoryOrder order = memory_order_seq_cst)
    {
        // The builtin writes the value it found through a Storage pointer, so it works on a local,
        // which is then copied back into expected.
        auto expected_storage = static_cast<Storage>(expected);
        bool exchanged = __atomic_compare_exchange_n(&m_value, &expected_storage, static_cast<Storage>(desired), false, order, failure_order(order));
        expected = static_cast<T>(expected_storage);
        return exchanged;
    }

    operator T() const { return load(); }

private:
    // A failed exchange stores nothing, so its order may not include a release: release becomes
    // relaxed, acq_rel becomes acquire, and the others serve as they are.
    static constexpr MemoryOrder failure_order(MemoryOrder order)
    {
        if (order == memory_order_release)
            return memory_order_relaxed;
        if (order == memory_order_acq_rel)
            return memory_order_acquire;
        return order;
    }

    // Some compilers accept only integers and pointers in the atomic
    // builtins, so enumerations are kept as their underlying integer.
    using Storage = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    Storage m_value{};
};

}

using AK::Atomic;
using AK::MemoryOrder;
