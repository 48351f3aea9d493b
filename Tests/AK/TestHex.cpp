/*
 * Decodes pairs of hex digits through a table of cases and compares either the bytes or the error
 * message.
 */
#include <AK/Hex.h>
#include <gtest/gtest.h>
#include <string>

TEST(Hex, DecodesDigitPairs)
{
    struct Case {
        char const* input;
        // Null marks input that must decode; bytes is then compared, otherwise just the message.
        char const* error;
        std::string bytes;
    } const cases[] = {
        {"", nullptr, ""},
        {"00ff7F", nullptr, std::string("\x00\xFF\x7F", 3)},
        {"aBc", "Hex string was not an even length", ""},
        {"0g", "Hex string contains invalid digit", ""},
        {"g0", "Hex string contains invalid digit", ""},
        {"0 ", "Hex string contains invalid digit", ""},
    };
    for (auto const& test : cases) {
        auto result = decode_hex(StringView::from_c_string(test.input));
        if (test.error) {
            ASSERT_TRUE(result.is_error()) << test.input;
            EXPECT_EQ(result.error().string_literal(), StringView::from_c_string(test.error));
            continue;
        }
        ASSERT_FALSE(result.is_error()) << test.input;
        auto const& bytes = result.value();
        // Comparing with an explicit size keeps the leading zero byte of 00ff7F from ending the
        // string.
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size()), test.bytes);
    }
}
