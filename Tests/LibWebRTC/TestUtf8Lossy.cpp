/*
 * Checks the repair of ill-formed UTF-8 in three ways: against hand-written cases, by the address
 * of the text's storage, and against ICU on 50000 generated byte strings. The hand-written cases
 * also tie is_valid_utf8 to the repair.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unicode/ustring.h>
#include <vector>

namespace {

// U+FFFD encoded in UTF-8.
constexpr char const* replacement = "\xEF\xBF\xBD";

std::string repeated(char const* text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// ICU's decoder substitutes each maximal subpart too; its answer, back in
// UTF-8.
std::string repaired_by_icu(std::string const& bytes)
{
    // One unit per byte is enough: even a four-byte sequence gives only two. The spare unit has
    // room for the terminating null.
    std::vector<UChar> units(bytes.size() + 1);
    int32_t unit_count = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unit_count, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // A unit needs at most three bytes; a surrogate pair needs four for its two units.
    std::string utf8(static_cast<size_t>(unit_count) * 3 + 1, '\0');
    int32_t utf8_length = 0;
    // ICU functions do nothing when the status they are given already holds a failure.
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_length, units.data(), unit_count, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    utf8.resize(static_cast<size_t>(utf8_length));
    return utf8;
}

}

TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacementCharacter)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // F4 may only be followed by 80 to 8F, so in F4 90 80 80 the 90 does not continue it and each
    // of the four bytes is replaced alone.
    Case const cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // An encoded surrogate: ED may only be followed by 80 to 9F.
        {"\xED\xA0\x80", repeated(replacement, 3)},
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"\xC0\x80", repeated(replacement, 2)},
        {"\xE0\x80\x80", repeated(replacement, 3)},
        {"\xF4\x90\x80\x80", repeated(replacement, 4)},
        {"\xF5", replacement},
        {"\x80\xBF", repeated(replacement, 2)},
        // A cut sequence is one subpart, however much of it is there.
        {"a\xF0\x9F\x98", std::string{"a"} + replacement},
        {"\xE2\x82z", std::string{replacement} + "z"},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", std::string{replacement} + "\xF0\x9F\x98\x80"},
    };
    for (auto const& test_case : cases) {
        auto const repaired = webrtc::string_from_utf8_lossy_owned(ak::String{test_case.input});
        EXPECT_EQ(text_of(repaired), test_case.expected) << testing::PrintToString(test_case.input);
        // Text is valid exactly when the repair leaves it unchanged.
        EXPECT_EQ(webrtc::is_valid_utf8(test_case.input), test_case.input == test_case.expected) << testing::PrintToString(test_case.input);
    }
}

TEST(Utf8Lossy, ValidTextKeepsItsStorage)
{
    // It has to be on the heap, because text stored inside the string object would change its
    // address with the move.
    ak::String text{"a text long enough to live on the heap: \xC3\xA9\xF0\x9F\x98\x80"};
    auto const* storage = text.data();
    auto const repaired = webrtc::string_from_utf8_lossy_owned(std::move(text));
    EXPECT_EQ(repaired.data(), storage);
}

TEST(Utf8Lossy, AgreesWithIcuOnGeneratedBytes)
{
    // Bytes around the boundaries of the lead and continuation ranges make
    // every kind of fault likely.
    constexpr unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
        0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random{41};
    std::uniform_int_distribution<size_t> length_of(0, 12);
    std::uniform_int_distribution<size_t> pick(0, sizeof(interesting) - 1);
    for (int round = 0; round < 50000; ++round) {
        // The length may be 0, and 00 is among the bytes, so the repair must go by length and not
        // stop at a null.
        std::string bytes(length_of(random), '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(interesting[pick(random)]);
        auto const repaired = webrtc::string_from_utf8_lossy_owned(ak::String{bytes});
        ASSERT_EQ(text_of(repaired), repaired_by_icu(bytes)) << testing::PrintToString(bytes);
    }
}
