/*
 * Cuts one coded frame into NAL unit spans: each call reads a length, slices off that many bytes
 * and keeps the rest for the next call.
 */
#include <LibMediaCodecs/Codecs/LengthPrefixedNALUnits.h>

namespace Media {

LengthPrefixedNALUnits::LengthPrefixedNALUnits(ReadonlyBytes frame, u8 nal_length_size)
    : m_remaining(frame)
    , m_nal_length_size(nal_length_size)
{
    if (m_nal_length_size < 1 || m_nal_length_size > 4)
        m_remaining = {};
}

Optional<ReadonlyBytes> LengthPrefixedNALUnits::next()
{
    if (m_remaining.size() < m_nal_length_size)
        return {};
    size_t length = 0;
    // With a length size of 2, the bytes 01 05 give (1 << 8) | 5 = 261.
    for (size_t index = 0; index < m_nal_length_size; ++index)
        length = (length << 8) | m_remaining[index];
    auto const after_length = m_remaining.slice(m_nal_length_size);
    if (length == 0 || length > after_length.size()) {
        m_remaining = {};
        return {};
    }
    m_remaining = after_length.slice(length);
    return after_length.slice(0, length);
}

}
