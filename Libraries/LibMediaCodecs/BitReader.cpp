/*
 * Keeps one bit position over a borrowed span and only moves it forward. Each read is checked
 * against the bits left before memory is touched, and one that asks for too much jumps to the end,
 * so later reads of one bit or more fail too. The error flag is never cleared.
 */
#include <LibMediaCodecs/BitReader.h>

namespace Media {

void BitReader::fail_to_end()
{
    m_position = bit_count();
    m_error = true;
}

u64 BitReader::take_bits(size_t count)
{
    if (count > remaining_bits()) {
        fail_to_end();
        return 0;
    }
    u64 value = 0;
    while (count > 0) {
        u8 const byte = m_data[m_position / 8];
        size_t const available = 8 - m_position % 8;
        size_t const taken = count < available ? count : available;
        // At bit 6 of the bytes 0x02 0xC0, four bits come as 2 from the first byte and 3 from the
        // second: (2 << 2) | 3 = 11.
        u64 const bits = (byte >> (available - taken)) & ((1u << taken) - 1);
        value = (value << taken) | bits;
        m_position += taken;
        count -= taken;
    }
    return value;
}

u32 BitReader::read_exp_golomb()
{
    if (remaining_bits() == 0) {
        m_error = true;
        return 0;
    }
    if (read_bit() || m_error)
        return 0;
    size_t leading_zeros = 1;
    while (true) {
        if (remaining_bits() == 0) {
            m_error = true;
            return 0;
        }
        if (read_bit())
            break;
        // 32 zeros would make a value beyond 32 bits.
        if (++leading_zeros == 32) {
            m_error = true;
            return 0;
        }
    }
    // For the bits 00101 there are two zeros, so the base is 3, and the suffix 01 makes it 4.
    u64 const base = (u64{1} << leading_zeros) - 1;
    return static_cast<u32>(base + read_bits<u32>(leading_zeros));
}

u64 BitReader::read_leb128()
{
    u64 value = 0;
    for (size_t index = 0; index < 8; ++index) {
        if (remaining_bits() < 8) {
            fail_to_end();
            return value;
        }
        u8 const byte = read_bits<u8>(8);
        // The bytes 0x96 0x01 give 22 + (1 << 7) = 150.
        value |= static_cast<u64>(byte & 0x7f) << (7 * index);
        if ((byte & 0x80) == 0)
            return value;
    }
    m_error = true;
    return 0;
}

void BitReader::skip_bits(u64 count)
{
    // Compared with what is left, not added first, so a huge count cannot wrap the position.
    if (count > remaining_bits()) {
        fail_to_end();
        return;
    }
    m_position += count;
}

void BitReader::align_to_byte()
{
    // From bit 13 this adds 3; the outer remainder keeps an aligned position in place.
    m_position += (8 - m_position % 8) % 8;
}

ReadonlyBytes BitReader::read_bytes(size_t count)
{
    VERIFY(is_byte_aligned());
    if (count > remaining_bytes()) {
        fail_to_end();
        return {};
    }
    auto bytes = m_data.slice(m_position / 8, count);
    m_position += static_cast<u64>(count) * 8;
    return bytes;
}

}
