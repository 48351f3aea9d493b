/*
 * Checks the conversion of a session description to JSON wrapped in base64, and the way back. One
 * test fixes the exact encoded text, one requires decoding to restore what was encoded, and one
 * lists inputs with their expected outcome. Decoding trims white space, undoes the base64 and then
 * reads the JSON, and its error text starts with the stage that failed.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/SessionDescriptionBase64.h>
#include <gtest/gtest.h>

using webrtc::RTCSdpType;
using webrtc::RTCSessionDescription;

namespace {

RTCSessionDescription description(RTCSdpType type, std::string const& sdp)
{
    return {type, ak::String{sdp}};
}

}

TEST(SessionDescriptionBase64, EncodesTheJsonFormInPaddedBase64)
{
    auto const offer = description(RTCSdpType::Offer, "v=0\r\n");
    // In the raw string \r\n is four characters, the JSON escapes for the two control bytes. That
    // makes the JSON 32 bytes long, which base64 turns into 44 characters, the last one a single
    // "=".
    EXPECT_EQ(text_of(offer.to_json()), R"({"type":"offer","sdp":"v=0\r\n"})");
    EXPECT_EQ(text_of(webrtc::encode_session_description_base64(offer)), "eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=");
}

TEST(SessionDescriptionBase64, DecodesWhatItEncodes)
{
    // The texts cover what JSON must escape, UTF-8 sequences of two and four bytes, an empty sdp,
    // and one long enough to show whether the encoder wraps its output.
    RTCSessionDescription const descriptions[] = {
        description(RTCSdpType::Offer, "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=candidate:1 1 udp 1 10.0.0.1 5000 typ host\r\n"),
        description(RTCSdpType::Pranswer, ""),
        description(RTCSdpType::Answer, "quote \" backslash \\ tab \t control \x01 text \xC3\xA9\xF0\x9F\x98\x80"),
        description(RTCSdpType::Rollback, "x"),
        description(RTCSdpType::Unspecified, std::string(5000, 'a')),
    };
    for (auto const& original : descriptions) {
        auto const encoded = webrtc::encode_session_description_base64(original);
        // The encoded form has to stay on one line, because the stdin reader takes a single line
        // as the whole description.
        EXPECT_EQ(std::string_view(encoded).find_first_of("\r\n "), std::string_view::npos);
        auto decoded = webrtc::decode_session_description_base64(encoded);
        ASSERT_FALSE(decoded.is_error()) << error_text_of(decoded);
        EXPECT_EQ(decoded.value(), original) << text_of(original.sdp);
    }
}

TEST(SessionDescriptionBase64, DecodingNamesTheStageThatFailed)
{
    struct Case {
        std::string text;
        char const* outcome;
    };
    // The no-break space literal is split from the text after it because a hex escape takes in
    // every hex digit that follows, and the next character is "e". White space is dropped only at
    // the ends. Offsets count from 0: with "x" appended, the "=" at offset 43 is the character
    // refused, since padding may stand only at the end. Without that "=", 43 characters remain,
    // which is not a multiple of four.
    Case const cases[] = {
        {"eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=", "ok"},
        {"eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=\n", "ok"},
        {"  eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=\t \r\n", "ok"},
        // Unicode white space: no-break space and ideographic space.
        {"\xC2\xA0"
         "eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=\xE3\x80\x80",
            "ok"},
        {"eyJ0eXBlIjoiVW5zcGVjaWZpZWQiLCJzZHAiOiIifQ==", "ok"},
        {"eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0", "base64 decode: invalid length or missing padding"},
        {"eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiJ2PTBcclxuIn0=x", "base64 decode: invalid character at offset 43"},
        {"e30*", "base64 decode: invalid character at offset 3"},
        {"e31=", "base64 decode: non-zero trailing bits"},
        {"e30=", "json decode: missing field `type` at line 1 column 2"},
        {"", "json decode: EOF while parsing a value at line 1 column 0"},
        {"WzFd", "json decode: invalid type: integer `1`, expected enum RTCSdpType at line 1 column 2"},
        {"eyJ0eXBlIjoiT2ZmZXIiLCJzZHAiOiIifQ==",
            "json decode: unknown variant `Offer`, expected one of `Unspecified`, `offer`, `pranswer`, `answer`, `rollback` at line 1 column 15"},
        {"eyJ0eXBlIjoib2ZmZXIiLCJzZHAiOiL/In0=", "json decode: invalid unicode code point at line 1 column 24"},
    };
    for (auto const& test_case : cases) {
        auto const decoded = webrtc::decode_session_description_base64(test_case.text);
        // For inputs marked "ok" only success is checked; the round-trip test compares the values.
        EXPECT_EQ(decoded.is_error() ? error_text_of(decoded) : "ok", test_case.outcome) << testing::PrintToString(test_case.text);
        if (decoded.is_error()) {
            // Each failure carries exactly one cause beneath the stage it names.
            EXPECT_EQ(decoded.error().causes().size(), 1u);
        }
    }
}
