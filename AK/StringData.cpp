#include <AK/FlyString.h>
#include <AK/StringBase.h>
#include <AK/StringData.h>
#include <AK/StringHash.h>
#include <AK/kmalloc.h>
#include <cerrno>
#include <new>

namespace AK::Detail {

StringData::StringData(size_t byte_count, bool is_substring)
    : m_byte_count(static_cast<u32>(byte_count))
    , m_is_substring(is_substring)
{
    VERIFY(byte_count > StringBase::MAX_SHORT_STRING_BYTE_COUNT);
    VERIFY(byte_count <= max_byte_count);
}

StringData::~StringData()
{
    // Out of the set first: until then an interning thread may compare this
    // block's bytes, which a substring block reads from its superstring.
    if (is_fly_string())
        FlyString::did_destroy_fly_string_data(*this);
    if (m_is_substring)
        superstring_reference().superstring->unref();
}

ErrorOr<StringData*> StringData::allocate(size_t byte_count, size_t payload_size, bool is_substring)
{
    // The byte count field is 32 bits wide; a longer text would wrap.
    if (byte_count > max_byte_count)
        return Error::from_errno(EOVERFLOW);
    void* slot = kmalloc_in_heap(KMALLOC_STRING_HEAP, sizeof(StringData) + payload_size);
    if (!slot)
        return Error::from_errno(ENOMEM);
    return ::new (slot) StringData(byte_count, is_substring);
}

ErrorOr<NonnullRefPtr<StringData>> StringData::create_uninitialized(size_t byte_count, u8*& buffer)
{
    auto* data = TRY(allocate(byte_count, byte_count, false));
    buffer = data->payload();
    return adopt_ref(*data);
}

NonnullRefPtr<StringData> StringData::adopt_builder_buffer(u8* block, size_t byte_count)
{
    return adopt_ref(*::new (block) StringData(byte_count, false));
}

ErrorOr<NonnullRefPtr<StringData>> StringData::create_substring(StringData const& superstring, size_t start, size_t byte_count)
{
    VERIFY(!Checked<size_t>::addition_would_overflow(start, byte_count));
    VERIFY(start + byte_count <= superstring.byte_count());
    // Slices of slices point at the block that holds the text, so releasing
    // never walks a chain.
    StringData const* holder = &superstring;
    if (superstring.is_substring()) {
        start += superstring.superstring_reference().start;
        holder = superstring.superstring_reference().superstring;
    }
    auto* data = TRY(allocate(byte_count, sizeof(SuperstringReference), true));
    holder->ref();
    ::new (data->payload()) SuperstringReference{holder, static_cast<u32>(start)};
    return adopt_ref(*data);
}

ReadonlyBytes StringData::bytes() const
{
    if (!m_is_substring)
        return {payload(), m_byte_count};
    auto const& reference = superstring_reference();
    return reference.superstring->bytes().slice(reference.start, m_byte_count);
}

u32 StringData::hash() const
{
    // The hash is stored before the flag that publishes it.
    if (__atomic_load_n(&m_has_hash, __ATOMIC_ACQUIRE))
        return __atomic_load_n(&m_hash, __ATOMIC_RELAXED);
    auto const text = bytes();
    u32 const hash = string_hash(reinterpret_cast<char const*>(text.data()), text.size());
    __atomic_store_n(&m_hash, hash, __ATOMIC_RELAXED);
    __atomic_store_n(&m_has_hash, 1, __ATOMIC_RELEASE);
    return hash;
}

}
