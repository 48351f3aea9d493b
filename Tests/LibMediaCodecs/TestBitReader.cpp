/*
 * Checks BitReader on small byte arrays: plain fields, Exp-Golomb and LEB128 values, and aligned
 * bytes. Beside each value the tests check the error flag and often the bits left, because a
 * failed read returns a value too and only the flag tells it from a real one.
 */
#include "BitWriter.h"
#include <ExpectFailure.h>
#include <LibMediaCodecs/BitReader.h>
#include <gtest/gtest.h>
#include <string>

using namespace Media;

namespace {

std::vector<u8> bits_from_text(std::string const& text)
{
    TestSupport::BitWriter writer;
    for (char c : text)
        writer.bit(c == '1');
    return writer.data();
}

// Borrows the vector's bytes, so the vector must outlive the reader.
ReadonlyBytes bytes_of(std::vector<u8> const& data)
{
    return {data.data(), data.size()};
}

}

TEST(BitReader, ReadsFieldsAcrossByteBoundaries)
{
    // In bits: 10100101 00111100 11110000. The reads of 3, 9, 0, 1 and 11 bits use up all 24,
    // highest bit first.
    std::vector<u8> const data{0xA5, 0x3C, 0xF0};
    BitReader reader(bytes_of(data));
    EXPECT_EQ(reader.read_bits<u8>(3), 0b101);
    EXPECT_EQ(reader.read_bits<u16>(9), 0b001010011);
    EXPECT_EQ(reader.read_bits<u8>(0), 0);
    EXPECT_TRUE(reader.read_bit());
    EXPECT_EQ(reader.read_bits<u16>(11), 0b10011110000);
    EXPECT_FALSE(reader.has_error());
    EXPECT_EQ(reader.remaining_bits(), 0u);
}

TEST(BitReader, ReadingPastTheEndMarksTheReaderAndYieldsZero)
{
    std::vector<u8> const data{0xFF, 0xFF};
    BitReader reader(bytes_of(data));
    reader.skip_bits(4);
    // Only 12 bits are left. The 13-bit read gives 0 rather than the bits that were there, and
    // moves to the end.
    EXPECT_EQ(reader.read_bits<u16>(13), 0);
    EXPECT_TRUE(reader.has_error());
    EXPECT_EQ(reader.remaining_bits(), 0u);
    // The flag stays; later reads see the end.
    EXPECT_FALSE(reader.read_bit());
    EXPECT_TRUE(reader.read_bytes(1).is_empty());

    BitReader skipping(bytes_of(data));
    skipping.skip_bits(17);
    EXPECT_TRUE(skipping.has_error());

    BitReader empty({});
    // Reading no bits succeeds even without data; the first real bit fails.
    EXPECT_EQ(empty.read_bits<u8>(0), 0);
    EXPECT_FALSE(empty.has_error());
    EXPECT_FALSE(empty.read_bit());
    EXPECT_TRUE(empty.has_error());
}

TEST(BitReader, CountWiderThanTheResultIsABug)
{
    std::vector<u8> const data(8, 0);
    // The check compares the failed condition's text and its source path, so rewording or moving
    // that condition needs a change here.
    EXPECT_TRUE(TestSupport::stops_verifying([&] {
        BitReader reader(bytes_of(data));
        (void)reader.read_bits<u8>(9);
    },
        "count <= sizeof(T) * 8", "Libraries/LibMediaCodecs/BitReader.h"));
}

TEST(BitReader, ReadsExpGolomb)
{
    // The bits are padded with zeros to whole bytes.
    struct Case {
        std::string bits;
        u32 value;
        bool error;
    };
    // With n leading zeros the value is 2^n - 1 plus the n bits after the first 1: "00111" has two
    // zeros, so 3 + 0b11 = 6. 32 zeros are refused even when enough bits follow.
    Case const cases[] = {
        {"1", 0, false},
        {"010", 1, false},
        {"011", 2, false},
        {"00111", 6, false},
        {"0001000", 7, false},
        // 31 leading zeros hold the largest value.
        {std::string(31, '0') + std::string(32, '1'), 0xFFFFFFFE, false},
        {std::string(31, '0') + "1" + std::string(31, '0'), 0x7FFFFFFF, false},
        {std::string(32, '0') + "1" + std::string(32, '0'), 0, true},
        {std::string(32, '0'), 0, true},
        {"00000000", 0, true},
        // The prefix fits but its 9 value bits do not: 2^9 - 1.
        {"0000000001111111", 511, true},
        {"", 0, true},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.bits);
        auto const data = bits_from_text(test.bits);
        BitReader reader(bytes_of(data));
        EXPECT_EQ(reader.read_exp_golomb(), test.value);
        EXPECT_EQ(reader.has_error(), test.error);
    }

    // An earlier error makes every later value 0.
    std::vector<u8> const data{0x40};
    BitReader reader(bytes_of(data));
    reader.skip_bits(9);
    EXPECT_EQ(reader.read_exp_golomb(), 0u);
    EXPECT_TRUE(reader.has_error());
}

TEST(BitReader, ReadsLeb128)
{
    struct Case {
        std::vector<u8> bytes;
        u64 value;
        bool error;
        u64 bits_left;
    };
    // Each byte adds seven bits, lowest group first: 0x65 + (0x0E << 7) + (0x26 << 14) = 624485,
    // and 0xAA stays unread. Eight bytes are the limit, so the largest value has 56 bits; a longer
    // one gives 0 with the ninth byte left over.
    Case const cases[] = {
        {{0x00}, 0, false, 0},
        {{0x80, 0x01}, 128, false, 0},
        {{0xE5, 0x8E, 0x26, 0xAA}, 624485, false, 8},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, (u64{1} << 56) - 1, false, 0},
        // Eight bytes that all announce another one.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0, true, 8},
        // Running out keeps what was read so far.
        {{0x81, 0x82}, 0x101, true, 0},
        {{}, 0, true, 0},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << "value " << test.value);
        BitReader reader(bytes_of(test.bytes));
        EXPECT_EQ(reader.read_leb128(), test.value);
        EXPECT_EQ(reader.has_error(), test.error);
        EXPECT_EQ(reader.remaining_bits(), test.bits_left);
    }
}

TEST(BitReader, ReadsAlignedBytes)
{
    std::vector<u8> const data{1, 2, 3, 4};
    BitReader reader(bytes_of(data));
    // Three bits into the first byte, aligning skips its other five, so the next read starts at
    // the value 2.
    reader.skip_bits(3);
    reader.align_to_byte();
    auto const middle = reader.read_bytes(2);
    // Fatal on a mismatch, since the lines below index into the bytes.
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(middle[0], 2);
    EXPECT_EQ(middle[1], 3);
    EXPECT_EQ(reader.remaining_bytes(), 1u);
    // One byte is left for a read of two: nothing is returned, not the part that exists.
    EXPECT_TRUE(reader.read_bytes(2).is_empty());
    EXPECT_TRUE(reader.has_error());
}
