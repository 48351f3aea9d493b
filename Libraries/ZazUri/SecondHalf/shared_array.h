/*
 * Holds trivially copyable elements behind one pointer, with a tag that is both the marker of the
 * form and the capacity. Copying a shared array only adds a reference, while copying an owned one
 * duplicates its elements. The editing methods pass through make_owned first, and only after that
 * may the tag be read as a capacity. Freeing also goes by the tag, so pointer and tag must change
 * together.
 */
#pragma once

// An array that is either an immutable block shared by reference count, or
// an owned growable array. Cached shaping results are shared; an edit copies
// a shared array into an owned one first, so that nobody else sees it.

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/shared.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace gfx::text_layout {

template<typename T>
class SharedArray {
    // Elements are moved by memcpy, memmove and realloc, so no constructor may matter. The
    // alignment bound lets them start right behind the count in a block aligned for the count.
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(ReferenceCount));

public:
    // Owned and empty.
    SharedArray() = default;

    // A new shared block of length elements, written by fill(std::span<T>).
    template<typename Fill>
    static SharedArray shared_filled(std::size_t length, Fill fill)
    {
        SharedArray array;
        array.m_tag = shared_tag;
        array.m_length = length;
        // An empty shared array has no block at all: its pointer stays null and fill is not
        // called.
        if (length == 0)
            return array;
        array.m_elements = allocate_shared_block(length);
        // The block's elements are uninitialized here, so fill has to write all of them.
        fill(std::span<T>(array.m_elements, length));
        return array;
    }

    static SharedArray owned_copy_of(std::span<T const> elements)
    {
        SharedArray array;
        array.m_tag = elements.size();
        array.m_length = elements.size();
        array.m_elements = allocate_owned(elements.size());
        copy_elements(array.m_elements, elements.data(), elements.size());
        return array;
    }

    // Shared arrays gain a reference; owned ones are copied at exactly their
    // length.
    SharedArray(SharedArray const& other)
    {
        if (other.is_shared()) {
            m_tag = shared_tag;
            m_elements = other.m_elements;
            m_length = other.m_length;
            if (m_elements)
                header_of(m_elements)->add();
            return;
        }
        *this = owned_copy_of(other.span());
    }
    // The source is left owned and empty, with tag 0, and can be used again.
    SharedArray(SharedArray&& other) noexcept
        : m_tag(std::exchange(other.m_tag, 0))
        , m_elements(std::exchange(other.m_elements, nullptr))
        , m_length(std::exchange(other.m_length, 0))
    {
    }
    SharedArray& operator=(SharedArray const& other)
    {
        // The copy is complete before the old elements are released by the move assignment.
        if (this != &other)
            *this = SharedArray(other);
        return *this;
    }
    SharedArray& operator=(SharedArray&& other) noexcept
    {
        if (this != &other) {
            release();
            m_tag = std::exchange(other.m_tag, 0);
            m_elements = std::exchange(other.m_elements, nullptr);
            m_length = std::exchange(other.m_length, 0);
        }
        return *this;
    }
    ~SharedArray() { release(); }

    bool is_shared() const { return m_tag == shared_tag; }
    std::size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    std::span<T const> span() const { return {m_elements, m_length}; }
    T const& operator[](std::size_t index) const { return m_elements[index]; }
    // Owned arrays never match, not even with themselves; two empty shared arrays do, both
    // pointers being null.
    bool is_same_block(SharedArray const& other) const { return is_shared() && other.is_shared() && m_elements == other.m_elements; }

    // The elements, owned from now on.
    std::span<T> make_mut()
    {
        make_owned(m_length);
        return {m_elements, m_length};
    }

    void push(T const& element)
    {
        make_owned(m_length);
        // Capacity goes 0, 4, 8, 16 for an array that starts empty. A shared array of 3 is copied
        // at capacity 3, then grows to max(6, 7) = 7.
        if (m_length == m_tag)
            grow_to(std::max<std::uint64_t>(m_tag * 2, m_length + 4));
        m_elements[m_length++] = element;
    }

    void append(std::span<T const> elements)
    {
        // Appending nothing leaves a shared array shared.
        if (elements.empty())
            return;
        reserve(elements.size());
        copy_elements(m_elements + m_length, elements.data(), elements.size());
        m_length += elements.size();
    }

    void pop()
    {
        // A shared array is copied without its last element; an owned one only lowers its length
        // and keeps its capacity.
        if (m_length != 0)
            make_owned(m_length - 1);
    }

    void reserve(std::size_t additional)
    {
        make_owned(m_length);
        // Unlike push, this grows to exactly what is asked for. The subtraction cannot wrap, since
        // an owned array's length never exceeds its capacity.
        if (m_tag - m_length < additional)
            grow_to(m_length + additional);
    }

    void truncate(std::size_t length)
    {
        if (length < m_length)
            make_owned(length);
    }

    // Keeps the elements start to end - 1; the caller has checked the range.
    void keep_range(std::size_t start, std::size_t end)
    {
        // The copy reaches to end because the range is moved to the front afterwards: keeping 2 to
        // 5 of a shared array copies five elements, moves three and leaves capacity 5.
        make_owned(end);
        std::memmove(static_cast<void*>(m_elements), m_elements + start, (end - start) * sizeof(T));
        m_length = end - start;
    }

    // A shared block with both its own and its readers' references from now on.
    void into_shared()
    {
        if (is_shared())
            return;
        // A new block is needed because an owned allocation has no room for a count before its
        // elements. Clearing the pointer first gives an empty array the null pointer that shared
        // empty arrays have.
        T* owned = std::exchange(m_elements, nullptr);
        if (m_length != 0) {
            m_elements = allocate_shared_block(m_length);
            copy_elements(m_elements, owned, m_length);
        }
        free_owned(owned);
        m_tag = shared_tag;
    }

private:
    // No owned array can reach this capacity, as it would take an allocation of at least 2⁶⁴ - 1
    // bytes.
    static constexpr std::uint64_t shared_tag = ~std::uint64_t{0};
    // The elements of a shared block follow its count.
    static constexpr std::size_t header_size = sizeof(ReferenceCount);

    static ReferenceCount* header_of(T* elements)
    {
        return std::launder(reinterpret_cast<ReferenceCount*>(reinterpret_cast<unsigned char*>(elements) - header_size));
    }

    static std::size_t checked_bytes(std::size_t length, std::size_t extra)
    {
        // Dividing the limit avoids the overflow that multiplying first could cause.
        if (length > (std::numeric_limits<std::size_t>::max() - extra) / sizeof(T))
            ak::panic_allocation_failed(std::numeric_limits<std::size_t>::max());
        return length * sizeof(T) + extra;
    }

    static T* allocate_shared_block(std::size_t length)
    {
        std::size_t const bytes = checked_bytes(length, header_size);
        void* block = ak_ffi_alloc(bytes, alignof(ReferenceCount));
        if (!block)
            ak::panic_allocation_failed(bytes);
        new (block) ReferenceCount;
        return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + header_size);
    }

    static T* allocate_owned(std::size_t capacity)
    {
        if (capacity == 0)
            return nullptr;
        std::size_t const bytes = checked_bytes(capacity, 0);
        void* block = ak_ffi_alloc(bytes, alignof(T));
        if (!block)
            ak::panic_allocation_failed(bytes);
        return static_cast<T*>(block);
    }

    static void free_owned(T* elements)
    {
        if (elements)
            ak_ffi_dealloc(elements, alignof(T));
    }

    static void copy_elements(T* destination, T const* source, std::size_t length)
    {
        if (length != 0)
            std::memcpy(static_cast<void*>(destination), source, length * sizeof(T));
    }

    // Gives up the elements but leaves tag and length as they were, so a caller that goes on using
    // the array must set both.
    void release()
    {
        if (!is_shared()) {
            free_owned(m_elements);
        } else if (m_elements) {
            ReferenceCount* header = header_of(m_elements);
            if (header->release()) {
                header->~ReferenceCount();
                ak_ffi_dealloc(header, alignof(ReferenceCount));
            }
        }
        m_elements = nullptr;
    }

    // Owned from now on, holding at most the first keep elements; a shared
    // array is copied, and only as far as it is kept.
    void make_owned(std::size_t keep)
    {
        // The copy is made before the release, which may free the block being read. With keep 0
        // nothing is allocated and the array becomes owned with capacity 0.
        if (is_shared()) {
            T* copy = allocate_owned(keep);
            copy_elements(copy, m_elements, keep);
            release();
            m_elements = copy;
            m_tag = keep;
        }
        m_length = keep;
    }

    // Only for owned arrays, since the tag is taken as the old capacity. The old size passed to
    // realloc is that capacity, not the length.
    void grow_to(std::size_t capacity)
    {
        std::size_t const old_bytes = m_tag * sizeof(T);
        std::size_t const new_bytes = checked_bytes(capacity, 0);
        void* block = m_elements ? ak_ffi_realloc(m_elements, old_bytes, new_bytes, alignof(T)) : ak_ffi_alloc(new_bytes, alignof(T));
        if (!block)
            ak::panic_allocation_failed(new_bytes);
        m_elements = static_cast<T*>(block);
        m_tag = capacity;
    }

    // All ones for a shared block, else the owned array's capacity.
    std::uint64_t m_tag{0};
    // Null for an empty shared array and for an owned one of capacity 0.
    T* m_elements{nullptr};
    std::uint64_t m_length{0};
};

}
