/*
 * Implements a growable byte array whose storage switches between an in-object array and a heap
 * block. The two share a union, and m_inline tells which is in use; data() and capacity() choose
 * by that flag. Size changes from appends go through try_resize, which asks try_ensure_capacity
 * for a larger block or moves the contents back inside when they fit again. The methods that wrap
 * a try_ counterpart in MUST treat a failed allocation as fatal.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>
#include <cerrno>
#include <cstring>

namespace AK {

namespace Detail {

    // A byte array that keeps up to inline_capacity bytes inside itself and
    // larger contents in one block of the container heap.
    template<size_t inline_capacity>
    class ByteBuffer {
        AK_MAKE_NONCOPYABLE(ByteBuffer);

    public:
        ByteBuffer() = default;

        ByteBuffer(ByteBuffer&& other) { take_storage_of(other); }

        ByteBuffer& operator=(ByteBuffer&& other)
        {
            if (this != &other) {
                release_outline_buffer();
                take_storage_of(other);
            }
            return *this;
        }

        ~ByteBuffer() { release_outline_buffer(); }

        // The bytes are indeterminate, so the caller has to write them before reading them.
        static ErrorOr<ByteBuffer> create_uninitialized(size_t size)
        {
            ByteBuffer buffer;
            TRY(buffer.try_resize(size));
            return buffer;
        }

        // Empty input gives an empty inline buffer even when its data pointer is null, because
        // try_append returns before checking the pointer.
        static ErrorOr<ByteBuffer> copy(ReadonlyBytes bytes)
        {
            ByteBuffer buffer;
            TRY(buffer.try_append(bytes.data(), bytes.size()));
            return buffer;
        }

        size_t size() const { return m_size; }
        bool is_empty() const { return m_size == 0; }
        size_t capacity() const { return m_inline ? inline_capacity : m_outline_capacity; }
        bool is_inline() const { return m_inline; }

        u8* data() { return m_inline ? m_inline_buffer : m_outline_buffer; }
        u8 const* data() const { return m_inline ? m_inline_buffer : m_outline_buffer; }

        // The span points into the current storage, so a resize, an append or a move of the buffer
        // can leave it dangling.
        Bytes bytes() { return {data(), m_size}; }
        ReadonlyBytes bytes() const { return {data(), m_size}; }
        operator Bytes() { return bytes(); }
        operator ReadonlyBytes() const { return bytes(); }

        u8& operator[](size_t i)
        {
            VERIFY(i < m_size);
            return data()[i];
        }

        u8 const& operator[](size_t i) const
        {
            VERIFY(i < m_size);
            return data()[i];
        }

        bool operator==(ByteBuffer const& other) const { return bytes() == other.bytes(); }

        ErrorOr<void> try_append(void const* data, size_t length)
        {
            if (length == 0)
                return {};
            VERIFY(data != nullptr);
            Checked<size_t> new_size = m_size;
            new_size += length;
            // Without this check a wrapped sum would look like a small size and the copy below
            // would run past the storage.
            if (new_size.has_overflow())
                return Error::from_errno(ENOMEM);

            // Appending a part of this very buffer: growing moves those bytes.
            auto const* source = static_cast<u8 const*>(data);
            // The position is kept as an offset because the old address may be freed or reused
            // once try_resize has switched storage.
            bool from_own_storage = source >= this->data() && source < this->data() + capacity();
            size_t source_offset = source - this->data();

            size_t old_size = m_size;
            TRY(try_resize(new_size.value()));
            if (from_own_storage)
                source = this->data() + source_offset;
            std::memmove(this->data() + old_size, source, length);
            return {};
        }

        void append(void const* data, size_t length) { MUST(try_append(data, length)); }
        void append(ReadonlyBytes bytes) { append(bytes.data(), bytes.size()); }
        void append(u8 byte) { append(&byte, 1); }

        // Added bytes are left uninitialised. If growing fails, size and contents stay as they
        // were. Going from 100 bytes to 20 with an inline capacity of 32 frees the block, so
        // pointers obtained from data() do not survive shrinking either.
        ErrorOr<void> try_resize(size_t size)
        {
            if (size > capacity())
                TRY(try_ensure_capacity(size));
            else if (size <= inline_capacity && !m_inline)
                shrink_to_inline(size);
            m_size = size;
            return {};
        }

        void resize(size_t size) { MUST(try_resize(size)); }

        // Grows by half the capacity at least (to 48 bytes from inline), so that
        // repeated appends stay amortised constant.
        ErrorOr<void> try_ensure_capacity(size_t size)
        {
            if (size <= capacity())
                return {};
            size_t grown = 48;
            if (!m_inline) {
                // The product is checked before it is halved, so a capacity above a third of the
                // size_t range fails with ENOMEM instead of wrapping to a small request.
                Checked<size_t> scaled = m_outline_capacity;
                scaled *= 3;
                if (scaled.has_overflow())
                    return Error::from_errno(ENOMEM);
                grown = scaled.value() / 2;
            }
            // With an outline capacity of 48, a need for 49 bytes requests 72, while a need for
            // 500 requests exactly 500.
            size_t request = max(size, grown);
            auto* block = static_cast<u8*>(kmalloc_in_heap(KMALLOC_CONTAINER_HEAP, request));
            if (!block)
                return Error::from_errno(ENOMEM);
            // The allocator may hand out more than was requested; recording the usable size lets
            // later appends fill that slack before allocating again.
            size_t new_capacity = kmalloc_usable_size(block);
            // The contents must be copied out before m_outline_buffer is assigned below, since
            // that pointer overlays the inline bytes.
            if (m_inline) {
                std::memcpy(block, m_inline_buffer, m_size);
            } else {
                std::memcpy(block, m_outline_buffer, min(m_outline_capacity, new_capacity));
                kfree(m_outline_buffer);
            }
            m_outline_buffer = block;
            m_outline_capacity = new_capacity;
            m_inline = false;
            return {};
        }

        void ensure_capacity(size_t size) { MUST(try_ensure_capacity(size)); }

        // Moves the first size bytes back inside the buffer and frees the block.
        void shrink_to_inline(size_t size)
        {
            VERIFY(size <= inline_capacity);
            if (!m_inline) {
                // Copying into the inline array overwrites the union's pointer, so the pointer is
                // saved first to be freed afterwards.
                u8* block = m_outline_buffer;
                std::memcpy(m_inline_buffer, block, size);
                kfree(block);
                m_inline = true;
            }
            m_size = size;
        }

        void clear() { shrink_to_inline(0); }

    private:
        void release_outline_buffer()
        {
            if (!m_inline)
                kfree(m_outline_buffer);
            // The stale pointer stays in the union, but with m_inline set it is neither read nor
            // freed again.
            m_inline = true;
            m_size = 0;
        }

        // Leaves other inline and empty.
        void take_storage_of(ByteBuffer& other)
        {
            // Overwrites the current storage without freeing it, so this object must not own a
            // block here; move assignment releases its own first.
            m_size = other.m_size;
            m_inline = other.m_inline;
            if (other.m_inline) {
                VERIFY(other.m_size <= inline_capacity);
                std::memcpy(m_inline_buffer, other.m_inline_buffer, other.m_size);
            } else {
                // Only ownership of the block changes hands, so addresses into it stay valid,
                // unlike those into inline contents.
                m_outline_buffer = other.m_outline_buffer;
                m_outline_capacity = other.m_outline_capacity;
            }
            other.m_inline = true;
            other.m_size = 0;
        }

        // Which member is meaningful depends on m_inline, so the flag and the union have to change
        // together.
        union {
            u8 m_inline_buffer[inline_capacity];
            struct {
                u8* m_outline_buffer;
                size_t m_outline_capacity;
            };
        };
        size_t m_size{0};
        bool m_inline{true};
    };

}

using ByteBuffer = Detail::ByteBuffer<32>;

}

using AK::ByteBuffer;
