/*
 * Checks that a decoder error keeps its category and text through construction, formatting, source
 * location and the IPC wire form. Categories run from 0 to 11: building an error with a higher one
 * in code stops the process, while the same value arriving in a message is an ordinary decoding
 * error.
 */
#include "RecordCodecHelpers.h"
#include <AK/String.h>
#include <AK/Try.h>
#include <ExpectFailure.h>
#include <LibMediaCodecs/DecoderError.h>
#include <gtest/gtest.h>
#include <string>

using Media::DecoderError;
using Media::DecoderErrorCategory;

// A StringView need not end in a null character, so the length has to be passed along.
static std::string text_of(StringView view)
{
    return {view.characters_without_null_termination(), view.length()};
}

// The macro picks up the name of the function around it, so the test below depends on this
// function's name and on the path of this file.
static DecoderError located_in_this_function(StringView message)
{
    return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, message);
}

TEST(DecoderError, KeepsItsCategoryAndText)
{
    DecoderError fixed{DecoderErrorCategory::NeedsMoreInput, "Nothing yet"sv};
    EXPECT_EQ(fixed.category(), DecoderErrorCategory::NeedsMoreInput);
    EXPECT_EQ(text_of(fixed.message()), "Nothing yet");

    // The text must be too long for inline storage, or each String would hold its own bytes and
    // the pointer comparison below would fail.
    auto text = MUST(String::from_utf8("A text long enough to live on the heap"sv));
    DecoderError owned{DecoderErrorCategory::Unspecified11, text};
    EXPECT_EQ(static_cast<u8>(owned.category()), 11);
    // The error shares the string's storage instead of copying it.
    EXPECT_EQ(owned.message().characters_without_null_termination(), text.view().characters_without_null_termination());

    // Formatting yields the message alone, without the category.
    EXPECT_EQ(text_of(MUST(String::formatted("{}", owned)).view()), "A text long enough to live on the heap");
}

TEST(DecoderError, LocatedErrorNamesFunctionFileAndLine)
{
    auto error = DecoderError::with_location(DecoderErrorCategory::InvalidState, "Bad ring"sv, "receive_coded_data"sv, "Libraries/LibMediaCodecs/Example.cpp"sv, 218);
    EXPECT_EQ(error.category(), DecoderErrorCategory::InvalidState);
    EXPECT_EQ(text_of(error.message()), "[receive_coded_data @ Libraries/LibMediaCodecs/Example.cpp:218]: Bad ring");

    // An errno-only error has no text: the location stands alone.
    auto from_macro = located_in_this_function({});
    // The line number is left out of the comparison, so code may move within the file. Ending in
    // "]: " shows that nothing follows the location.
    auto const message = text_of(from_macro.message());
    EXPECT_EQ(message.rfind("[located_in_this_function @ Tests/LibMediaCodecs/TestDecoderError.cpp:", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 3), "]: ") << message;
}

TEST(DecoderError, CategoryAboveElevenIsABug)
{
    // 12 is the first value past the range, reachable only through a cast. The expected condition
    // is given as source text, so rewording that check means changing this string too.
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)DecoderError(static_cast<DecoderErrorCategory>(12), "x"sv); },
        "static_cast<u8>(category) < decoder_error_category_count", "Libraries/LibMediaCodecs/DecoderError.cpp"));
}

TEST(DecoderError, WireForm)
{
    // One category byte comes first, then a little-endian 32-bit length and the text's bytes
    // without a terminator.
    EXPECT_EQ(encoded_hex(DecoderError{DecoderErrorCategory::InvalidState, "Bad"sv}), "09 03 00 00 00 42 61 64");

    struct Case {
        std::string hex;
        std::string outcome;
    };
    // The length counts bytes, not characters: c2 b5 is one character with length 2. In the last
    // row 9 bytes are promised and one is left.
    Case const cases[] = {
        {"0b 00 00 00 00", "ok"},
        {"00 02 00 00 00 c2 b5", "ok"},
        {"0c 00 00 00 00", "IPC: Invalid decoder error category"},
        {"ff 00 00 00 00", "IPC: Invalid decoder error category"},
        {"02 01 00 00 00 ff", "String::from_utf8: Input was not valid UTF-8"},
        {"02 09 00 00 00 41", "IPC decode: Size exceeds the rest of the message"},
    };
    for (auto const& test : cases)
        EXPECT_EQ(decoding_outcome<DecoderError>(from_hex(test.hex)), test.outcome) << test.hex;

    ReceivedMessage message{from_hex("07 05 00 00 00 4e 6f 20 52 41")};
    auto error = MUST(DecoderError::decode(message.decoder));
    EXPECT_EQ(error.category(), DecoderErrorCategory::ResourceExhausted);
    EXPECT_EQ(text_of(error.message()), "No RA");
}
