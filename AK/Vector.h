/*
 * Keeps elements in raw storage, first inside the object and then in a heap block, with data()
 * choosing between them by m_outline_buffer. Slots below m_size hold constructed objects and the
 * rest up to m_capacity are raw, so elements are built with placement new and destroyed by hand.
 * Growth allocates a padded block and adopt() relocates the old elements into it, which makes
 * earlier pointers, references and spans stale. The try_ methods return ENOMEM when no block can
 * be had and leave the existing elements in place; their plain counterparts wrap the same calls in
 * MUST.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <AK/TypedTransfer.h>
#include <AK/kmalloc.h>
#include <cerrno>
#include <initializer_list>
#include <new>

namespace AK {

namespace Detail {

    // Raw bytes rather than an array of T, so no element is constructed until the vector places
    // one there. The specialisation for capacity 0 has no members, which lets no_unique_address
    // give it no room of its own.
    template<typename T, size_t capacity>
    struct VectorInlineStorage {
        T* elements() { return std::launder(reinterpret_cast<T*>(bytes)); }
        T const* elements() const { return std::launder(reinterpret_cast<T const*>(bytes)); }

        alignas(T) unsigned char bytes[sizeof(T) * capacity];
    };

    template<typename T>
    struct VectorInlineStorage<T, 0> {
        T* elements() { return nullptr; }
        T const* elements() const { return nullptr; }
    };

}

// A growable array. Up to inline_capacity elements live inside the vector
// itself; beyond that the elements move to one heap block whose whole usable
// size counts as capacity.
template<typename T, size_t inline_capacity = 0>
class Vector {
    // Blocks are requested by size alone, with no alignment passed to the allocator, so types
    // needing more than the usual maximum are refused.
    static_assert(alignof(T) <= alignof(std::max_align_t));

public:
    using ValueType = T;

    Vector() = default;

    Vector(std::initializer_list<T> values)
    {
        // Reserving the full count first satisfies the capacity check in unchecked_append().
        ensure_capacity(values.size());
        for (auto const& value : values)
            unchecked_append(value);
    }

    Vector(Vector const& other)
    {
        ensure_capacity(other.size());
        TypedTransfer<T>::copy(data(), other.data(), other.size());
        m_size = other.size();
    }

    Vector(Vector&& other) { take_storage_of(other); }

    ~Vector() { clear(); }

    Vector& operator=(Vector const& other)
    {
        if (this != &other) {
            // Copying first means the old elements are released only once the new ones exist.
            Vector copy{other};
            *this = AK::move(copy);
        }
        return *this;
    }

    Vector& operator=(Vector&& other)
    {
        if (this != &other) {
            // take_storage_of() overwrites the buffer pointer and size without looking at them, so
            // the old contents must be gone by now.
            clear();
            take_storage_of(other);
        }
        return *this;
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool is_empty() const { return m_size == 0; }

    // Without inline storage this is the heap pointer itself, which is null until the first
    // allocation.
    T* data() { return inline_capacity == 0 || m_outline_buffer ? m_outline_buffer : m_inline_storage.elements(); }
    T const* data() const { return inline_capacity == 0 || m_outline_buffer ? m_outline_buffer : m_inline_storage.elements(); }

    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    T const* begin() const { return data(); }
    T const* end() const { return data() + m_size; }

    // The view records the pointer and size of this moment; later growth or removal does not
    // update it.
    Span<T> span() { return {data(), m_size}; }
    Span<T const> span() const { return {data(), m_size}; }
    operator Span<T>() { return span(); }
    operator Span<T const>() const { return span(); }

    T const& at(size_t i) const
    {
        VERIFY(i < m_size);
        return data()[i];
    }

    T& at(size_t i)
    {
        VERIFY(i < m_size);
        return data()[i];
    }

    T const& operator[](size_t i) const { return at(i); }
    T& operator[](size_t i) { return at(i); }

    T const& first() const { return at(0); }
    T& first() { return at(0); }
    // On an empty vector the index wraps to the largest size_t, which at() rejects.
    T const& last() const { return at(m_size - 1); }
    T& last() { return at(m_size - 1); }

    ErrorOr<void> try_append(T&& value) { return try_append_one(AK::move(value)); }
    ErrorOr<void> try_append(T const& value) { return try_append_one(value); }

    ErrorOr<void> try_append(T const* values, size_t count)
    {
        if (count == 0)
            return {};
        // Written as a subtraction because m_size + count could wrap; m_size does not exceed
        // m_capacity, so the difference cannot.
        if (count <= m_capacity - m_size) {
            TypedTransfer<T>::copy(data() + m_size, values, count);
            m_size += count;
            return {};
        }
        // The values may live in the current storage: copy them into the new
        // block before the old one goes away.
        auto grown = TRY(try_allocate_for_growth(count));
        TypedTransfer<T>::copy(grown.elements + m_size, values, count);
        adopt(grown);
        m_size += count;
        return {};
    }

    // The element is built as a temporary before any storage changes, so the arguments may refer
    // to elements of this vector.
    template<typename... Args>
    ErrorOr<void> try_empend(Args&&... arguments)
    {
        return try_append_one(T(forward<Args>(arguments)...));
    }

    void append(T&& value) { MUST(try_append(AK::move(value))); }
    void append(T const& value) { MUST(try_append(value)); }
    void append(T const* values, size_t count) { MUST(try_append(values, count)); }

    template<typename... Args>
    void empend(Args&&... arguments)
    {
        MUST(try_empend(forward<Args>(arguments)...));
    }

    // Extending a vector with itself works: other.size() is read before m_size changes, and
    // try_append() copies from the old block before giving it up.
    ErrorOr<void> try_extend(Vector const& other) { return try_append(other.data(), other.size()); }
    void extend(Vector const& other) { MUST(try_extend(other)); }

    // Appends within the current capacity; running out of room is a bug.
    template<typename U>
    void unchecked_append(U&& value)
    {
        VERIFY(m_size < m_capacity);
        new (data() + m_size) T(forward<U>(value));
        ++m_size;
    }

    // Taking the value by value detaches it from the vector, so inserting one of its own elements
    // is unaffected by the shift. An index equal to the size appends.
    ErrorOr<void> try_insert(size_t index, T value)
    {
        VERIFY(index <= m_size);
        if (m_size == m_capacity)
            adopt(TRY(try_allocate_for_growth(1)));
        // Opens a raw slot at index. Inserting at 1 into three elements moves slots 1 and 2 to 2
        // and 3, then the new value is constructed in slot 1. Growth has to come first, because
        // the shift writes one slot past the current end.
        TypedTransfer<T>::move(data() + index + 1, data() + index, m_size - index);
        new (data() + index) T(AK::move(value));
        ++m_size;
        return {};
    }

    void insert(size_t index, T value) { MUST(try_insert(index, AK::move(value))); }

    void remove(size_t index)
    {
        VERIFY(index < m_size);
        // Destroyed first because the transfer below fills this slot as raw storage. Later
        // elements move down by one, so order is kept at a cost linear in their number.
        data()[index].~T();
        TypedTransfer<T>::move(data() + index, data() + index + 1, m_size - index - 1);
        --m_size;
    }

    // Compacts in one pass, keeping the order of the survivors. Removing even numbers from 1, 2,
    // 3, 4 moves 3 into slot 1 and ends with kept at 2; shrink() then destroys slots 2 and 3. The
    // capacity stays even if nothing survives.
    template<typename Predicate>
    bool remove_all_matching(Predicate predicate)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_size; ++i) {
            if (predicate(data()[i]))
                continue;
            // Avoids assigning an element to itself while nothing has been removed yet.
            if (kept != i)
                data()[kept] = AK::move(data()[i]);
            ++kept;
        }
        bool removed_any = kept != m_size;
        shrink(kept, true);
        return removed_any;
    }

    T take_last()
    {
        VERIFY(!is_empty());
        T value = AK::move(data()[m_size - 1]);
        // Destroys the moved-from element but keeps the heap block, so taking and appending in
        // turn does not reallocate.
        shrink(m_size - 1, true);
        return value;
    }

    // Shifts the remaining elements down, so draining a vector from the front takes quadratic
    // time.
    T take_first()
    {
        VERIFY(!is_empty());
        T value = AK::move(data()[0]);
        remove(0);
        return value;
    }

    Optional<size_t> find_first_index(T const& value) const
    {
        for (size_t i = 0; i < m_size; ++i) {
            if (data()[i] == value)
                return i;
        }
        return {};
    }

    bool contains_slow(T const& value) const { return find_first_index(value).has_value(); }

    // Makes room for at least count elements, allocating exactly that many
    // when it has to grow.
    ErrorOr<void> try_ensure_capacity(size_t count)
    {
        if (count <= m_capacity)
            return {};
        adopt(TRY(try_allocate(count)));
        return {};
    }

    void ensure_capacity(size_t count) { MUST(try_ensure_capacity(count)); }

    // Shrinks or grows to count elements; new elements are value-initialised.
    ErrorOr<void> try_resize(size_t count, bool keep_capacity = false)
    {
        if (count <= m_size) {
            shrink(count, keep_capacity);
            return {};
        }
        // Fails before any element is added, leaving size and contents unchanged. The reservation
        // has no padding, unlike that of an append.
        TRY(try_ensure_capacity(count));
        for (size_t i = m_size; i < count; ++i)
            new (data() + i) T();
        m_size = count;
        return {};
    }

    void resize(size_t count, bool keep_capacity = false) { MUST(try_resize(count, keep_capacity)); }

    // Drops the elements from count on; dropping all of them without
    // keep_capacity also gives the heap block back.
    void shrink(size_t count, bool keep_capacity = false)
    {
        VERIFY(count <= m_size);
        for (size_t i = count; i < m_size; ++i)
            data()[i].~T();
        m_size = count;
        // The block can go only when no elements are left, because releasing it does not move
        // survivors back into inline storage.
        if (count == 0 && !keep_capacity)
            release_outline_buffer();
    }

    void clear() { shrink(0, false); }
    void clear_with_capacity() { shrink(0, true); }

    bool operator==(Vector const& other) const { return span() == other.span(); }

private:
    // Plain numbers share a heap with the byte buffers; everything else comes
    // from the thread's default heap.
    static constexpr int heap_index = std::is_arithmetic_v<T> ? KMALLOC_CONTAINER_HEAP : KMALLOC_DEFAULT_HEAP;

    // A plain pair with no destructor: whoever receives one has to pass it to adopt(), or the
    // block leaks.
    struct Allocation {
        T* elements;
        size_t capacity;
    };

    // Checks the byte count for overflow before allocating, so a huge count fails instead of
    // yielding a small block. The capacity is rounded down from the usable size: 64 usable bytes
    // hold five 12-byte elements.
    static ErrorOr<Allocation> try_allocate(size_t element_count)
    {
        Checked<size_t> byte_count = element_count;
        byte_count *= sizeof(T);
        if (byte_count.has_overflow())
            return Error::from_errno(ENOMEM);
        void* block = kmalloc_in_heap(heap_index, byte_count.value());
        if (!block)
            return Error::from_errno(ENOMEM);
        return Allocation{static_cast<T*>(block), kmalloc_usable_size(block) / sizeof(T)};
    }

    // A block for count more elements with room to spare, so that repeated
    // appends stay amortised constant.
    ErrorOr<Allocation> try_allocate_for_growth(size_t count) const
    {
        // With 8 elements and one more to come, needed is 9 and the request is 9 + 2 + 4 = 15. The
        // single check at the end relies on Checked remembering an overflow from an earlier
        // addition; the unchecked value may have wrapped, but is then discarded.
        Checked<size_t> padded = m_size;
        padded += count;
        size_t needed = padded.value_unchecked();
        padded += needed / 4;
        padded += 4;
        if (padded.has_overflow())
            return Error::from_errno(ENOMEM);
        return try_allocate(padded.value());
    }

    // The common case is a comparison and a construction, kept inline; growth sits in a separate
    // function so that call sites stay small.
    template<typename U>
    ALWAYS_INLINE ErrorOr<void> try_append_one(U&& value)
    {
        if (m_size < m_capacity) [[likely]] {
            new (data() + m_size) T(forward<U>(value));
            ++m_size;
            return {};
        }
        return try_grow_and_append(forward<U>(value));
    }

    // The value may be an element of this vector: it is constructed in the
    // new block before the old elements move over.
    template<typename U>
    NEVER_INLINE ErrorOr<void> try_grow_and_append(U&& value)
    {
        auto grown = TRY(try_allocate_for_growth(1));
        new (grown.elements + m_size) T(forward<U>(value));
        // adopt() moves exactly m_size elements, so the size is raised afterwards; the new element
        // already sits in the slot behind them.
        adopt(grown);
        ++m_size;
        return {};
    }

    // Serves both the step from inline storage to the heap and the step from block to block. The
    // transfer must come before the pointer changes, since data() still has to find the old
    // elements. The old slots get no destructor calls here, so TypedTransfer::move must leave them
    // as raw storage.
    void adopt(Allocation allocation)
    {
        TypedTransfer<T>::move(allocation.elements, data(), m_size);
        if (m_outline_buffer)
            kfree(m_outline_buffer);
        m_outline_buffer = allocation.elements;
        m_capacity = allocation.capacity;
    }

    // Expects the elements to be destroyed already. Capacity falls back to the inline amount,
    // which data() serves again once the pointer is null.
    void release_outline_buffer()
    {
        if (!m_outline_buffer)
            return;
        kfree(m_outline_buffer);
        m_outline_buffer = nullptr;
        m_capacity = inline_capacity;
    }

    // The receiver must be empty and own no heap block, as after construction or clear(). A heap
    // block changes hands as it is, so element addresses survive; inline elements are relocated
    // into this object and get new ones. The source ends up empty and usable at its inline
    // capacity.
    void take_storage_of(Vector& other)
    {
        if (other.m_outline_buffer) {
            m_outline_buffer = exchange(other.m_outline_buffer, nullptr);
            m_capacity = exchange(other.m_capacity, inline_capacity);
        } else if constexpr (inline_capacity > 0) {
            // Without inline storage, a vector without a buffer is empty.
            TypedTransfer<T>::move(data(), other.data(), other.m_size);
        }
        m_size = exchange(other.m_size, 0);
    }

    size_t m_size{0};
    size_t m_capacity{inline_capacity};
    T* m_outline_buffer{nullptr};
    [[no_unique_address]] Detail::VectorInlineStorage<T, inline_capacity> m_inline_storage;
};

}

using AK::Vector;
