#include <AK/StringBase.h>
#include <AK/StringHash.h>
#include <cstring>

namespace AK {

ReadonlyBytes StringBase::bytes() const
{
    if (is_short_string())
        return {m_short + 1, short_byte_count()};
    return m_data->bytes();
}

StringView StringBase::view() const
{
    if (is_empty())
        return ""sv;
    auto const text = bytes();
    return {text.data(), text.size()};
}

u32 StringBase::hash() const
{
    if (!is_short_string())
        return m_data->hash();
    return string_hash(reinterpret_cast<char const*>(m_short + 1), short_byte_count());
}

bool StringBase::operator==(StringBase const& other) const
{
    if (m_raw == other.m_raw)
        return true;
    // Equal short texts have equal words, and texts of different forms differ
    // in length.
    if (is_short_string() || other.is_short_string())
        return false;
    // Two live fly-string blocks never hold equal text.
    if (m_data->is_fly_string() && other.m_data->is_fly_string())
        return false;
    return m_data->view() == other.m_data->view();
}

ErrorOr<Bytes> StringBase::allocate_storage(size_t byte_count)
{
    u8* buffer = nullptr;
    auto data = TRY(Detail::StringData::create_uninitialized(byte_count, buffer));
    release();
    m_data = &data.leak_ref();
    return Bytes{buffer, byte_count};
}

// The text as the word's bytes 1 to 7, gathered in a register: writing the
// bytes one by one and then reading the whole word would stall the read.
static u64 pack_short_text(u8 const* bytes, size_t count)
{
    u64 packed = 0;
    if (count >= 4) {
        // Two loads that overlap in the middle cover 4 to 7 bytes.
        u32 head;
        u32 tail;
        std::memcpy(&head, bytes, sizeof(head));
        std::memcpy(&tail, bytes + count - sizeof(tail), sizeof(tail));
        packed = head | (static_cast<u64>(tail) << ((count - sizeof(tail)) * 8));
    } else if (count > 0) {
        packed = bytes[0] | (static_cast<u64>(bytes[count / 2]) << (count / 2 * 8)) | (static_cast<u64>(bytes[count - 1]) << ((count - 1) * 8));
    }
    return packed << 8;
}

void StringBase::set_short_text(ReadonlyBytes text)
{
    VERIFY(is_short_string());
    VERIFY(text.size() <= MAX_SHORT_STRING_BYTE_COUNT);
    m_raw = SHORT_STRING_FLAG | (static_cast<u64>(text.size()) << SHORT_STRING_BYTE_COUNT_SHIFT) | pack_short_text(text.data(), text.size());
}

}
