/*
 * Pins the wire form of data channel establishment messages. Valid messages are encoded, compared
 * with literal bytes and parsed back, since a round trip alone would miss an error shared by
 * encoder and parser. Malformed buffers must each give an exact error text.
 */
#include "StackTestHelpers.h"
#include <LibWebRTC/Stack/Dcep.h>
#include <gtest/gtest.h>
#include <vector>

using namespace webrtc::stack;

TEST(Dcep, EncodesAndReadsOpenAndAck)
{
    DcepOpen open;
    open.channel_type = DcepChannelType::PartialReliableTimedUnordered;
    open.priority = 256;
    open.reliability_parameter = 0x01020304;
    open.label = "chat";
    open.protocol = "json";
    auto const bytes = encode_dcep_message(open);
    // Numbers are big-endian: priority 256 becomes 01 00. The two 00 04 pairs are the label and
    // protocol lengths, completing a 12-byte header before the unterminated strings.
    std::vector<std::uint8_t> const expected{0x03, 0x82, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x04, 0x00, 0x04, 'c', 'h', 'a', 't', 'j', 's', 'o', 'n'};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    auto parsed = parse_dcep_message(bytes);
    ASSERT_FALSE(parsed.is_error()) << stack_error_text(parsed);
    EXPECT_EQ(std::get<DcepOpen>(parsed.value()), open);
    EXPECT_FALSE(open.ordered());

    auto const ack = encode_dcep_message(DcepAck{});
    EXPECT_EQ(std::vector<std::uint8_t>(ack.begin(), ack.end()), std::vector<std::uint8_t>{0x02});
    auto parsed_ack = parse_dcep_message(ack);
    ASSERT_FALSE(parsed_ack.is_error());
    EXPECT_TRUE(std::holds_alternative<DcepAck>(parsed_ack.value()));
}

TEST(Dcep, RefusesMalformedMessages)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        char const* reason;
    };
    // Each buffer gets past the checks that would give another reason. Eleven bytes is one short
    // of the header, so the bad channel type needs all twelve. Lengths must match exactly: two of
    // 0xFFFF claim 131070 bytes where one follows, and 1 plus 0 leaves 'b' over.
    Case const cases[] = {
        {{}, "empty data channel establishment message"},
        {{0x04}, "unknown data channel establishment message type"},
        {{0x02, 0x00}, "DATA_CHANNEL_ACK has trailing bytes"},
        {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "DATA_CHANNEL_OPEN is too short"},
        {{0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "DATA_CHANNEL_OPEN has an unknown channel type"},
        {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "DATA_CHANNEL_OPEN lengths do not match its size"},
        {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 'a', 'b'}, "DATA_CHANNEL_OPEN lengths do not match its size"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(stack_error_text(parse_dcep_message(test_case.bytes)), test_case.reason);
}
