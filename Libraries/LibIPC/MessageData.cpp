/*
 * Stores a message's bytes in the object itself until they outgrow 1024 bytes, then in a heap
 * block it owns. A null m_outline_buffer is what marks the inline state, so pointer and capacity
 * must change together. Appending or moving can relocate the bytes, so a pointer from data() does
 * not outlive either.
 */
#include <AK/Checked.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <AK/kmalloc.h>
#include <LibIPC/MessageData.h>
#include <cerrno>
#include <cstring>

namespace IPC {

MessageData::MessageData(MessageData&& other)
{
    take_storage_of(other);
}

MessageData& MessageData::operator=(MessageData&& other)
{
    if (this != &other) {
        release_outline_buffer();
        take_storage_of(other);
    }
    return *this;
}

MessageData::~MessageData()
{
    release_outline_buffer();
}

// The source must not lie inside this buffer, since growing frees the old block before the copy.
ErrorOr<void> MessageData::try_append(void const* data, size_t length)
{
    if (length == 0)
        return {};
    Checked<size_t> needed = m_size;
    needed += length;
    if (needed.has_overflow())
        return Error::from_errno(ENOMEM);
    if (needed.value() > m_capacity)
        TRY(grow_for(needed.value()));
    std::memcpy(writable_data() + m_size, data, length);
    m_size = needed.value();
    return {};
}

ErrorOr<void> MessageData::grow_for(size_t needed)
{
    // Appending to reach 1025 bytes asks for 1025 + 256 + 4 = 1285.
    Checked<size_t> request = needed;
    request += needed / 4;
    request += 4;
    if (request.has_overflow())
        return Error::from_errno(ENOMEM);
    auto* block = static_cast<u8*>(kmalloc_in_heap(KMALLOC_IPC_HEAP, request.value()));
    if (!block)
        return Error::from_errno(ENOMEM);
    // The old bytes are copied before the release, which frees their block and resets the
    // capacity.
    std::memcpy(block, data(), m_size);
    release_outline_buffer();
    m_outline_buffer = block;
    m_capacity = kmalloc_usable_size(block);
    return {};
}

void MessageData::take_storage_of(MessageData& other)
{
    // Expects this object to hold no block of its own, as the pointer is overwritten.
    m_size = exchange(other.m_size, 0);
    m_capacity = exchange(other.m_capacity, inline_capacity);
    m_outline_buffer = exchange(other.m_outline_buffer, nullptr);
    if (is_inline())
        std::memcpy(m_inline_buffer, other.m_inline_buffer, m_size);
}

void MessageData::release_outline_buffer()
{
    if (m_outline_buffer)
        kfree(exchange(m_outline_buffer, nullptr));
    m_capacity = inline_capacity;
}

}
