/*
 * Creates the shared storage of byte strings and computes their hash. create trims the input if
 * asked, hands empty results to the static impl and otherwise copies into a block from
 * create_uninitialized.
 */
#include <AK/ByteStringImpl.h>
#include <AK/Checked.h>
#include <AK/StringHash.h>
#include <AK/kmalloc.h>
#include <cstring>

namespace AK {

static constexpr bool is_chomped_byte(u8 byte) { return byte == '\0' || byte == '\n' || byte == '\r'; }

NonnullRefPtr<ByteStringImpl const> ByteStringImpl::create(ReadonlyBytes bytes, ShouldChomp should_chomp)
{
    size_t length = bytes.size();
    if (should_chomp == ShouldChomp::Chomp) {
        // "ab\n\r\n" is cut to "ab", and input made only of such bytes ends up as the shared empty
        // impl.
        while (length > 0 && is_chomped_byte(bytes[length - 1]))
            --length;
    }
    if (length == 0)
        return empty();
    char* buffer = nullptr;
    auto impl = create_uninitialized(length, buffer);
    std::memcpy(buffer, bytes.data(), length);
    return impl;
}

NonnullRefPtr<ByteStringImpl> ByteStringImpl::create_uninitialized(size_t length, char*& buffer)
{
    VERIFY(length);
    // One block holds the header, the bytes and one more byte for the NUL, which the constructor
    // writes.
    Checked<size_t> allocation_size = sizeof(ByteStringImpl);
    allocation_size += length;
    allocation_size += 1;
    VERIFY(!allocation_size.has_overflow());
    void* slot = kmalloc_in_heap(KMALLOC_STRING_HEAP, allocation_size.value());
    VERIFY(slot);
    auto* impl = ::new (slot) ByteStringImpl(length);
    buffer = impl->m_characters;
    return adopt_ref(*impl);
}

u32 ByteStringImpl::hash() const
{
    // The hash is stored before the flag that publishes it.
    if (__atomic_load_n(&m_has_hash, __ATOMIC_ACQUIRE))
        return __atomic_load_n(&m_hash, __ATOMIC_RELAXED);
    u32 const hash = string_hash(m_characters, m_length);
    __atomic_store_n(&m_hash, hash, __ATOMIC_RELAXED);
    // Pairs with the acquire load above, so a thread that sees the flag also sees the stored hash.
    __atomic_store_n(&m_has_hash, true, __ATOMIC_RELEASE);
    return hash;
}

}
