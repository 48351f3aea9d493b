/*
 * Builds values bit by bit, so that each finished byte passes through complete_byte, which steps
 * over emulation-prevention bytes: 00 00 03 01 reads as 00 00 01.
 */
#include <LibMediaCodecs/RBSPBitReader.h>

namespace Media {

u64 RBSPBitReader::take_bits(size_t count)
{
    u64 value = 0;
    for (size_t index = 0; index < count; ++index)
        value = (value << 1) | (take_bit() ? 1 : 0);
    // A read that runs off the end yields 0, even if some of its bits were there.
    return m_error ? 0 : value;
}

bool RBSPBitReader::take_bit()
{
    if (m_byte_index >= m_data.size()) {
        m_error = true;
        return false;
    }
    bool const bit = (m_data[m_byte_index] >> (7 - m_bit_index)) & 1;
    if (++m_bit_index == 8)
        complete_byte();
    return bit;
}

void RBSPBitReader::complete_byte()
{
    m_bit_index = 0;
    // Only whether the run has reached two matters; capping it keeps a long
    // run of zeros from wrapping around.
    if (m_data[m_byte_index] != 0)
        m_zero_run = 0;
    else if (m_zero_run < 2)
        ++m_zero_run;
    ++m_byte_index;
    if (m_zero_run >= 2 && m_byte_index < m_data.size() && m_data[m_byte_index] == 0x03) {
        ++m_byte_index;
        m_zero_run = 0;
    }
}

void RBSPBitReader::skip_bytes(u64 count)
{
    // Stopping at the first error keeps a huge count from looping on past the end.
    for (; count > 0 && !m_error; --count)
        (void)take_bits(8);
}

}
