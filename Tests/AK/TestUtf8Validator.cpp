/*
 * Runs byte strings through the two UTF-8 validators. The strict one must name the kind of the
 * first fault and its byte position; the lenient one only answers yes or no and lets encoded
 * surrogates pass.
 */
#include <AK/Utf8Validator.h>
#include <gtest/gtest.h>
#include <string>

static ReadonlyBytes bytes_of(std::string const& text)
{
    return {reinterpret_cast<u8 const*>(text.data()), text.size()};
}

TEST(Utf8Validator, ReportsTheKindAndPlaceOfTheFirstFault)
{
    struct {
        std::string text;
        Utf8Error error;
        // Counts bytes to the start of the faulty sequence, not to the byte that breaks it: E2 41
        // 41 reports 0. In C3 A9 A9 the first two bytes are complete, so the spare one is reported
        // at 2. Valid text gives its full length, as in 2 + 3 + 4 + 4 = 13.
        size_t position;
    } const cases[] = {
        {"", Utf8Error::None, 0},
        {"plain ASCII text longer than a word", Utf8Error::None, 35},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", Utf8Error::None, 13},
        {"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80", Utf8Error::None, 15},
        {"abcdefgh\x80", Utf8Error::TooLong, 8},
        {"\xc3\xa9\xa9", Utf8Error::TooLong, 2},
        {"ab\xf8", Utf8Error::HeaderBits, 2},
        {"\xff", Utf8Error::HeaderBits, 0},
        {"a\xc3", Utf8Error::TooShort, 1},
        {"\xe2\x82", Utf8Error::TooShort, 0},
        {"\xe2\x41\x41", Utf8Error::TooShort, 0},
        {"\xf0\x9f\x98\x41", Utf8Error::TooShort, 0},
        {"\xc0\x80", Utf8Error::Overlong, 0},
        {"\xc1\xbf", Utf8Error::Overlong, 0},
        {"\xe0\x9f\xbf", Utf8Error::Overlong, 0},
        {"\xf0\x8f\xbf\xbf", Utf8Error::Overlong, 0},
        {"x\xf4\x90\x80\x80", Utf8Error::TooLarge, 1},
        {"\xf5\x80\x80\x80", Utf8Error::TooLarge, 0},
        {"0123456789\xed\xa0\x80", Utf8Error::Surrogate, 10},
        {"\xed\xbf\xbf", Utf8Error::Surrogate, 0},
    };
    for (auto const& [text, error, position] : cases) {
        auto const result = AK::validate_utf8_with_errors(bytes_of(text));
        EXPECT_EQ(result.error, error) << testing::PrintToString(text);
        EXPECT_EQ(result.position, position) << testing::PrintToString(text);
    }
}

TEST(Utf8Validator, EncodedSurrogatesAreAcceptedWhereAsked)
{
    // Surrogates are the only relaxation: an overlong C0 80 after one still fails, and so does a
    // surrogate cut off after two bytes.
    struct {
        std::string text;
        bool valid;
    } const cases[] = {
        {"\xed\xa0\x80", true},
        {"a\xed\xa0\x80\xed\xb0\x80z\xed\xbf\xbf", true},
        {"\xed\xa0\x80\xc0\x80", false},
        {"\xed\xa0", false},
        {"\x80", false},
        {"", true},
    };
    for (auto const& [text, valid] : cases)
        EXPECT_EQ(AK::is_valid_utf8_allowing_surrogates(bytes_of(text)), valid) << testing::PrintToString(text);
}
