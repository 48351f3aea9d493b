/*
 * Checks base64 decoding and encoding against tables of input and expected result. The decode
 * helper runs either alphabet into a buffer of a chosen capacity and flattens success or error
 * into one Decoded, which the tests compare field by field. Four digits make a chunk of three
 * bytes, and many cases turn on how a shorter last chunk is treated under each handling.
 */
#include <AK/Base64.h>
#include <AK/Try.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using TestSupport::stops_verifying;
using Reason = Base64DecodeError::Reason;

struct Decoded {
    std::string bytes;
    size_t consumed{0};
    // Without a value decoding succeeded, and message and position keep their defaults; on failure
    // consumed stays 0.
    std::optional<Reason> reason;
    std::string message;
    u64 position{0};
};

template<typename Input>
static Decoded decode(Input const& input, LastChunkHandling handling, size_t capacity = 64, bool url = false)
{
    std::vector<u8> buffer(capacity);
    Bytes output{buffer.data(), buffer.size()};
    auto result = url ? decode_base64url_into(input, output, handling) : decode_base64_into(input, output, handling);
    Decoded decoded;
    // The decoder shrinks output to what it wrote, on failure too, so bytes holds the decoded part
    // and not the whole buffer.
    decoded.bytes.assign(output.begin(), output.end());
    if (result.is_error()) {
        decoded.reason = result.error().reason;
        auto message = result.error().error.string_literal();
        decoded.message.assign(message.begin(), message.end());
        decoded.position = result.error().valid_input_count;
    } else {
        decoded.consumed = result.value();
    }
    return decoded;
}

static std::string text_of(Utf16String const& string)
{
    std::string text;
    for (size_t i = 0; i < string.length_in_code_units(); ++i)
        text += static_cast<char>(string.view().code_unit_at(i));
    return text;
}

TEST(Base64, DecodesCompleteAndPartialChunks)
{
    using enum LastChunkHandling;
    struct Case {
        char const* input;
        LastChunkHandling handling;
        char const* bytes;
        size_t consumed;
    } const cases[] = {
        {"TWFu", Loose, "Man", 4},
        {"TWFu", Strict, "Man", 4},
        {"", Strict, "", 0},
        {" T W\tE=\n", Loose, "Ma", 8},
        {"TW E=", Loose, "Ma", 5},
        {"TWE=", Strict, "Ma", 4},
        {"TQ==", Strict, "M", 4},
        {"TWF", Loose, "Ma", 3},
        {"TWF", StopBeforePartial, "", 0},
        {"TWFuTWF", StopBeforePartial, "Man", 4},
        {"TWFuTW=", StopBeforePartial, "Man", 4},
        {"TWG=", Loose, "Ma", 4},
    };
    // Consumed counts whitespace and padding too: the input with tab and newline has 8 characters,
    // all taken. Stopping before a partial chunk leaves TW= unread, so consumed stays 4. In TWG=
    // the G is 6, binary 000110, whose last two bits belong to no byte; loose handling drops them
    // and gives the same Ma as E, binary 000100.
    for (auto const& test : cases) {
        auto decoded = decode(StringView::from_c_string(test.input), test.handling);
        EXPECT_FALSE(decoded.reason.has_value()) << test.input << ": " << decoded.message;
        EXPECT_EQ(decoded.bytes, test.bytes) << test.input;
        EXPECT_EQ(decoded.consumed, test.consumed) << test.input;
    }
}

TEST(Base64, ReportsWhyAndWhereDecodingFailed)
{
    using enum LastChunkHandling;
    struct Case {
        char const* input;
        LastChunkHandling handling;
        Reason reason;
        char const* message;
        u64 position;
        char const* bytes_written;
    } const cases[] = {
        {"TWFu!", Loose, Reason::InvalidCharacter, "Invalid base64 character", 4, "Man"},
        {"TWFuTW!u", Loose, Reason::InvalidCharacter, "Invalid base64 character", 6, "ManM"},
        {"TWF", Strict, Reason::TrailingData, "Invalid trailing data", 0, ""},
        {"T", Loose, Reason::TrailingData, "Invalid trailing data", 0, ""},
        {"TWFuT", Loose, Reason::TrailingData, "Invalid trailing data", 4, "Man"},
        {"TWG=", Strict, Reason::ExtraBits, "Extra bits found at end of chunk", 0, ""},
        {"TR==", Strict, Reason::ExtraBits, "Extra bits found at end of chunk", 0, ""},
        {"=", Loose, Reason::InvalidCharacter, "Invalid base64 character", 0, ""},
        {"TWFu=", Loose, Reason::InvalidCharacter, "Invalid base64 character", 4, "Man"},
        {"TQ=", Loose, Reason::InvalidCharacter, "Invalid base64 character", 2, "M"},
        {"TQ==TQ==", Loose, Reason::InvalidCharacter, "Invalid base64 character", 2, "M"},
        {"TW-_", Loose, Reason::InvalidCharacter, "Invalid base64 character", 2, "M"},
    };
    // For an invalid character the position is its index, and whole bytes ahead of it are kept:
    // TWFuTW!u fails at 6 with ManM, as TW holds 12 bits and so one byte. For trailing data and
    // extra bits it is the start of the last chunk, of which nothing is written: TWFuT gives 4 and
    // Man. Misplaced padding counts as an invalid character, so TQ==TQ== fails at its first equals
    // sign, 2.
    for (auto const& test : cases) {
        auto decoded = decode(StringView::from_c_string(test.input), test.handling);
        ASSERT_TRUE(decoded.reason.has_value()) << test.input;
        EXPECT_EQ(*decoded.reason, test.reason) << test.input;
        EXPECT_EQ(decoded.message, test.message) << test.input;
        EXPECT_EQ(decoded.position, test.position) << test.input;
        EXPECT_EQ(decoded.bytes, test.bytes_written) << test.input;
    }
}

TEST(Base64, AFullOutputEndsDecodingWithTheConsumedCount)
{
    // The chunk needs 3 bytes and 2 fit, so nothing of it is written or consumed, and this is not
    // an error.
    auto decoded = decode("TWFu"sv, LastChunkHandling::Loose, 2);
    EXPECT_FALSE(decoded.reason.has_value());
    EXPECT_EQ(decoded.bytes, "");
    EXPECT_EQ(decoded.consumed, 0u);

    // After Man one byte is left, too few for the second chunk, so decoding stops between chunks
    // at 4.
    decoded = decode("TWFuTWFu"sv, LastChunkHandling::Loose, 4);
    EXPECT_FALSE(decoded.reason.has_value());
    EXPECT_EQ(decoded.bytes, "Man");
    EXPECT_EQ(decoded.consumed, 4u);

    // A final chunk that fits is still decoded.
    decoded = decode("TWFuTQ"sv, LastChunkHandling::Loose, 4);
    EXPECT_EQ(decoded.bytes, "ManM");
    EXPECT_EQ(decoded.consumed, 6u);
}

TEST(Base64, DecodesUtf16TextByUnitValue)
{
    u16 const units[] = {'T', 'W', 'F', 'u'};
    auto decoded = decode(Utf16View(units), LastChunkHandling::Strict);
    EXPECT_EQ(decoded.bytes, "Man");

    // A unit whose low byte is a base64 character is still invalid.
    u16 const wide[] = {'T', 'W', 0x0146, 'u'};
    // The low byte of 0x0146 is 0x46, the letter F, so a decoder that cut units to eight bits
    // would accept it.
    decoded = decode(Utf16View(wide), LastChunkHandling::Loose);
    EXPECT_EQ(decoded.reason, Reason::InvalidCharacter);
    EXPECT_EQ(decoded.position, 2u);

    // 0xC6 is the letter F, 0x46, with the top bit set, which catches a lookup that masks to seven
    // bits.
    u8 const latin1[] = {'T', 'W', 0xc6, 'u'};
    decoded = decode(Utf16View::from_latin1(latin1), LastChunkHandling::Loose);
    EXPECT_EQ(decoded.reason, Reason::InvalidCharacter);
}

TEST(Base64, UrlAlphabet)
{
    // The digits are 62, 63 and 60: their 18 bits begin 11111011 11111111, and the last two are
    // zero, as strict handling requires.
    auto decoded = decode("-_8="sv, LastChunkHandling::Strict, 64, true);
    EXPECT_EQ(decoded.bytes, "\xFB\xFF");
    decoded = decode("+/8="sv, LastChunkHandling::Strict, 64, true);
    EXPECT_EQ(decoded.reason, Reason::InvalidCharacter);
    EXPECT_EQ(decoded.position, 0u);
}

TEST(Base64, Encodes)
{
    struct Case {
        std::string bytes;
        bool url;
        OmitPadding omit_padding;
        char const* text;
    } const cases[] = {
        {"", false, OmitPadding::No, ""},
        {"Man", false, OmitPadding::No, "TWFu"},
        {"Ma", false, OmitPadding::No, "TWE="},
        {"Ma", false, OmitPadding::Yes, "TWE"},
        {"M", false, OmitPadding::No, "TQ=="},
        {"M", false, OmitPadding::Yes, "TQ"},
        {"\xFB\xFF", true, OmitPadding::No, "-_8="},
        {"\xFB\xFF", true, OmitPadding::Yes, "-_8"},
        {"\xFB\xFF", false, OmitPadding::No, "+/8="},
        {"Many hands", false, OmitPadding::No, "TWFueSBoYW5kcw=="},
    };
    for (auto const& test : cases) {
        ReadonlyBytes bytes{reinterpret_cast<u8 const*>(test.bytes.data()), test.bytes.size()};
        auto encoded = MUST(test.url ? encode_base64url(bytes, test.omit_padding) : encode_base64(bytes, test.omit_padding));
        EXPECT_EQ(text_of(encoded), test.text);
        EXPECT_TRUE(encoded.has_ascii_storage());
        // Up to 7 units fit in short storage; the ten-byte case encodes to 16 and does not.
        EXPECT_EQ(encoded.has_short_storage(), encoded.length_in_code_units() <= 7);
    }
}

TEST(Base64, MaximalDecodedLength)
{
    struct Case {
        char const* input;
        size_t length;
    } const cases[] = {
        {"", 0},
        {"T", 0},
        {"TW", 1},
        {"TWF", 2},
        {"TWFu", 3},
        {"TWE=", 2},
        {"TQ==", 1},
        {"TWFuTQ", 4},
    };
    // The bound is the digits' bits divided by 8, rounded down: TWFuTQ has 36 bits and gives 4, a
    // lone T has 6 and gives 0. Padding adds nothing.
    for (auto const& test : cases)
        EXPECT_EQ(AK::base64_max_decoded_length(StringView::from_c_string(test.input)), test.length) << test.input;
    u16 const units[] = {'T', 'Q', '=', '='};
    EXPECT_EQ(AK::base64_max_decoded_length(Utf16View(units)), 1u);
}

TEST(Base64, UnknownLastChunkHandlingStops)
{
    // The cast makes a value outside the known handlings, which must stop the process and not fall
    // back to one of them.
    EXPECT_TRUE(stops_verifying([] {
        u8 buffer[4];
        Bytes output{buffer, sizeof(buffer)};
        (void)decode_base64_into("TWFu"sv, output, static_cast<LastChunkHandling>(3));
    },
        "false", "AK/Base64.cpp"));
}
