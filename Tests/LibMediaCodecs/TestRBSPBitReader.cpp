/*
 * Checks that the bit reader hides the 0x03 bytes inserted after two zero bytes, and that it
 * reports an error once a read or skip goes past the data. Whole payloads are read back first,
 * then unaligned reads and skips cross a dropped byte.
 */
#include <LibMediaCodecs/RBSPBitReader.h>
#include <gtest/gtest.h>
#include <vector>

using namespace Media;

namespace {

// The loop relies on remaining_bytes() leaving out a trailing dropped byte: for 00 00 03 it must
// reach 0 after two reads, or a third read would set the error.
std::vector<u8> read_all(std::vector<u8> const& payload)
{
    RBSPBitReader reader({payload.data(), payload.size()});
    std::vector<u8> bytes;
    while (reader.remaining_bytes() > 0)
        bytes.push_back(reader.read_bits<u8>(8));
    EXPECT_FALSE(reader.has_error());
    return bytes;
}

}

TEST(RBSPBitReader, DropsEmulationPreventionBytes)
{
    struct Case {
        std::vector<u8> payload;
        std::vector<u8> data;
    };
    Case const cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        // The run starts over after a dropped byte.
        {{0x00, 0x00, 0x03, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00}},
        // A single zero does not protect the next byte.
        {{0x00, 0x03, 0x00, 0x03}, {0x00, 0x03, 0x00, 0x03}},
        // Longer runs still drop the 0x03 that follows them.
        {{0x00, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x02}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00}},
        {{0x00, 0x00, 0x04, 0x03}, {0x00, 0x00, 0x04, 0x03}},
    };
    for (auto const& test : cases)
        EXPECT_EQ(read_all(test.payload), test.data);

    // A run of more than 255 zeros is still a run.
    std::vector<u8> long_run(300, 0x00);
    long_run.push_back(0x03);
    long_run.push_back(0x07);
    auto const data = read_all(long_run);
    ASSERT_EQ(data.size(), 301u);
    EXPECT_EQ(data.back(), 0x07);
}

TEST(RBSPBitReader, ReadsAcrossADroppedByteAndStopsAtTheEnd)
{
    std::vector<u8> const payload{0x00, 0x00, 0x03, 0xAB, 0xCD};
    RBSPBitReader reader({payload.data(), payload.size()});
    EXPECT_EQ(reader.read_bits<u8>(4), 0);
    // The data is 00 00 AB CD once the 0x03 is gone, so these 16 bits are the low half of the
    // first byte, the second byte and the high half of AB.
    EXPECT_EQ(reader.read_bits<u16>(16), 0x000A);
    EXPECT_EQ(reader.read_bits<u8>(4), 0xB);
    EXPECT_EQ(reader.remaining_bytes(), 1u);
    EXPECT_EQ(reader.read_bits<u16>(16), 0);
    EXPECT_TRUE(reader.has_error());

    RBSPBitReader skipping({payload.data(), payload.size()});
    // Skips count data bytes, not raw ones: four of them stop exactly at the end of the five-byte
    // payload.
    skipping.skip_bytes(4);
    EXPECT_FALSE(skipping.has_error());
    skipping.skip_bytes(1);
    EXPECT_TRUE(skipping.has_error());
}
