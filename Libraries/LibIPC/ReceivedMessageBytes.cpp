/*
 * Allocates the block for a received message, zeroed or filled from a copy, and ties its life to a
 * reference-counted holder. Both creators pass their allocation to adopt_block, which turns a null
 * block into ENOMEM. The holder frees the block when the last reference goes.
 */
#include <AK/Checked.h>
#include <AK/kmalloc.h>
#include <LibIPC/MessageData.h>
#include <LibIPC/ReceivedMessageBytes.h>
#include <cerrno>
#include <cstring>

namespace IPC {

ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> ReceivedMessageBytes::adopt_block(u8* data, size_t size)
{
    if (!data)
        return Error::from_errno(ENOMEM);
    // The holder is small; only the block can be too large to have.
    return adopt_ref(*new ReceivedMessageBytes(data, size));
}

ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> ReceivedMessageBytes::create_zeroed(size_t size)
{
    auto* data = static_cast<u8*>(kmalloc_in_heap(KMALLOC_IPC_HEAP, size));
    if (data)
        std::memset(data, 0, size);
    return adopt_block(data, size);
}

ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> ReceivedMessageBytes::copy(ReadonlyBytes bytes)
{
    // The spare room is not part of the size: 1000 bytes get a block of 1000 + 250 + 4 = 1254, but
    // bytes() still spans 1000.
    Checked<size_t> capacity = bytes.size();
    capacity += bytes.size() / 4;
    capacity += 4;
    if (capacity.has_overflow())
        return Error::from_errno(ENOMEM);
    auto* data = static_cast<u8*>(kmalloc_in_heap(KMALLOC_IPC_HEAP, capacity.value()));
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    return adopt_block(data, bytes.size());
}

ReceivedMessageBytes::~ReceivedMessageBytes()
{
    kfree(m_data);
}

}
