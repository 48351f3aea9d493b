/*
 * Writes values bit by bit into a growing byte vector; the writing methods return the object so
 * that calls can be chained. They all end in bit(), which alone touches the bytes and the bit
 * count and so keeps the two in step.
 */
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace TestSupport {

// Builds bit strings most significant bit first, for coded structures that no
// encoder here writes (HDR10+ and Dolby Vision metadata).
class BitWriter {
public:
    BitWriter& bits(uint64_t value, unsigned count)
    {
        EXPECT_LE(count, 64u);
        for (unsigned index = count; index-- > 0;)
            bit((value >> index) & 1);
        return *this;
    }

    BitWriter& bit(bool value)
    {
        // A fresh zero byte starts at every eighth bit, so zero bits need no write and the
        // unfilled tail of the last byte is already zero.
        if (m_bit_count % 8 == 0)
            m_bytes.push_back(0);
        if (value)
            m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bit_count % 8));
        ++m_bit_count;
        return *this;
    }

    // Unsigned Exp-Golomb, ue(v).
    BitWriter& ue(uint32_t value)
    {
        // Widened first, so that the largest 32-bit value plus one does not wrap to zero. For
        // value 4, coded is 5 (binary 101) and length is 2, which writes 00101.
        uint64_t const coded = static_cast<uint64_t>(value) + 1;
        unsigned length = 0;
        while ((coded >> length) > 1)
            ++length;
        bits(0, length);
        return bits(coded, length + 1);
    }

    BitWriter& bytes(std::vector<uint8_t> const& values)
    {
        for (auto value : values)
            bits(value, 8);
        return *this;
    }

    // Pads with zero bits up to the next byte boundary, and adds nothing when already on one.
    BitWriter& align()
    {
        while (m_bit_count % 8 != 0)
            bit(false);
        return *this;
    }

    std::vector<uint8_t> const& data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bit_count{0};
};

}
