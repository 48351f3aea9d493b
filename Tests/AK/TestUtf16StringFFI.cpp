// Calls the UTF-16 string entry points as the libraries' second half does:
// through their C declarations only, reading blocks by their fixed layout.
#include <AK/FFI/Utf16String.h>
#include <ExpectFailure.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using TestSupport::stops_verifying;

// Block addresses are even, which leaves bit 0 free to mark text packed into the raw value itself.
static bool is_short(AkRawUtf16String raw) { return raw & 1; }

// Only for raw values that are not short: the number is then the address of the block's header.
// The reference is good for as long as someone holds a reference to the block.
static AkUtf16StringData const& header_of(AkRawUtf16String raw)
{
    return *reinterpret_cast<AkUtf16StringData const*>(raw);
}

// Decodes by layout alone, so a change to the short form or to the header shows up here. In the
// short form the first byte in memory holds the length from bit 2 upward, and the units follow it,
// one byte each. The raw value 1 therefore means zero units.
static std::u16string units_of(AkRawUtf16String raw)
{
    std::u16string units;
    if (is_short(raw)) {
        unsigned char bytes[8];
        std::memcpy(bytes, &raw, sizeof(raw));
        for (size_t i = 0; i < (bytes[0] >> 2u); ++i)
            units += static_cast<char16_t>(bytes[i + 1]);
        return units;
    }
    auto const& header = header_of(raw);
    // The units begin directly behind the header, with no pointer in between.
    auto const* payload = reinterpret_cast<unsigned char const*>(&header + 1);
    for (size_t i = 0; i < header.length_in_code_units; ++i) {
        if (header.flags & AK_UTF16_STRING_FLAG_UTF16) {
            uint16_t unit;
            // Copying the bytes reads a unit without assuming that a uint16_t object lives at that
            // address.
            std::memcpy(&unit, payload + 2 * i, sizeof(unit));
            units += static_cast<char16_t>(unit);
        } else {
            // Unsigned bytes matter here: a signed 0xe9 would widen to 0xffe9 instead of 0x00e9.
            units += static_cast<char16_t>(payload[i]);
        }
    }
    return units;
}

TEST(Utf16StringFFI, StringsFromUtf8)
{
    // A null pointer gives the empty string even with a length of 5. The interning and replacing
    // entry points instead stop on null with a nonzero length.
    struct Case {
        char const* data;
        size_t length;
        std::u16string units;
        bool is_short;
    } const cases[] = {
        {nullptr, 0, u"", true},
        {nullptr, 5, u"", true},
        {"abc", 0, u"", true},
        {"abcdefg", 7, u"abcdefg", true},
        {"abcdefgh", 8, u"abcdefgh", false},
        {"\xC3\xA9", 2, u"\u00e9", false},
        {"\xE2\x82", 2, u"\ufffd\ufffd", false},
    };
    for (auto const& test : cases) {
        auto raw = ak_utf16_string_from_utf8(test.data, test.length);
        EXPECT_NE(raw, 0u);
        EXPECT_EQ(is_short(raw), test.is_short);
        EXPECT_EQ(units_of(raw), test.units);
        // Short strings are released the same way as blocks, so callers need not tell them apart.
        ak_utf16_string_unref(raw);
    }
    EXPECT_EQ(ak_utf16_string_from_utf8(nullptr, 5), 1u);
}

TEST(Utf16StringFFI, BlocksHaveTheFixedLayout)
{
    auto* data = ak_utf16_string_data_create(3, false);
    // An odd address would be taken for a short string, so the test cannot go on without this.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(data) & 1, 0u);
    EXPECT_EQ(data->ref_count, 1u);
    EXPECT_EQ(data->length_in_code_units, 3u);
    EXPECT_EQ(data->length_in_code_points, AK_UTF16_UNKNOWN_CODE_POINT_LENGTH);
    EXPECT_EQ(data->flags, AK_UTF16_STRING_FLAG_UTF16);
    uint16_t const units[] = {'x', 0x20ac, 'y'};
    // Creation sets up the header only; the caller fills in the units behind it, here six bytes
    // for three of them.
    std::memcpy(data + 1, units, sizeof(units));
    auto raw = reinterpret_cast<AkRawUtf16String>(data);
    EXPECT_EQ(units_of(raw), u"x\u20acy");

    // Creation counts as the first reference, so this makes two and takes two releases. After the
    // second one data must not be read.
    ak_utf16_string_ref(raw);
    EXPECT_EQ(data->ref_count, 2u);
    ak_utf16_string_unref(raw);
    EXPECT_EQ(data->ref_count, 1u);
    ak_utf16_string_unref(raw);

    // Passing true asks for one byte per unit, which the header shows by leaving the UTF-16 flag
    // clear.
    auto* bytes = ak_utf16_string_data_create(2, true);
    EXPECT_EQ(bytes->flags, 0u);
    ak_utf16_string_unref(reinterpret_cast<AkRawUtf16String>(bytes));
}

TEST(Utf16StringFFI, ReplacementOfUnpairedSurrogates)
{
    // Only the first unit is unpaired: 'a' follows it, so it becomes 0xfffd. The last two form a
    // pair and pass through unchanged.
    uint16_t const units[] = {0xd800, 'a', 0xd83d, 0xde00};
    auto raw = ak_utf16_string_from_utf16_with_replacement(units, 4);
    EXPECT_EQ(units_of(raw), u"\ufffda\U0001F600");
    EXPECT_TRUE(header_of(raw).flags & AK_UTF16_STRING_FLAG_UTF16);
    ak_utf16_string_unref(raw);

    // Null is accepted together with a length of zero; with a length of 3, as below, the call
    // stops.
    auto empty = ak_utf16_string_from_utf16_with_replacement(nullptr, 0);
    EXPECT_EQ(units_of(empty), u"");
    ak_utf16_string_unref(empty);

    EXPECT_TRUE(stops_verifying([] { (void)ak_utf16_string_from_utf16_with_replacement(nullptr, 3); },
        "data != nullptr || length == 0", "AK/FFIHelpers.h"));
}

TEST(Utf16StringFFI, InterningSharesOneBlockAcrossThreads)
{
    std::string const text = "interned across the boundary";
    AkRawUtf16String from_threads[2]{};
    // Both threads may be the first to intern the text, and must still end up with the same block.
    // Each writes its own array slot, and the joins come before either slot is read.
    std::thread first{[&] { from_threads[0] = ak_utf16_fly_string_from_utf8(text.data(), text.size()); }};
    std::thread second{[&] { from_threads[1] = ak_utf16_fly_string_from_utf8(text.data(), text.size()); }};
    first.join();
    second.join();
    EXPECT_EQ(from_threads[0], from_threads[1]);
    EXPECT_TRUE(header_of(from_threads[0]).flags & AK_UTF16_STRING_FLAG_INTERNED);

    // The text is plain ASCII, so widening it char by char gives its UTF-16 form.
    std::u16string const wide(text.begin(), text.end());
    auto from_units = ak_utf16_fly_string_from_utf16(reinterpret_cast<uint16_t const*>(wide.data()), wide.size());
    EXPECT_EQ(from_units, from_threads[0]);

    auto plain = ak_utf16_string_from_utf8(text.data(), text.size());
    auto interned = ak_utf16_fly_string_from_utf16_string(plain);
    EXPECT_EQ(interned, from_threads[0]);
    // The borrowed string keeps its own reference.
    EXPECT_EQ(header_of(plain).ref_count, 1u);

    // Five references are held: four to the interned block, one for each call that returned it,
    // and one to the separate plain block.
    for (auto raw : {from_threads[0], from_threads[1], from_units, interned, plain})
        ak_utf16_string_unref(raw);

    // Empty text needs no shared block; interning it gives the empty short value.
    EXPECT_EQ(ak_utf16_fly_string_from_utf16(nullptr, 0), 1u);
    EXPECT_EQ(ak_utf16_fly_string_from_utf8(nullptr, 0), 1u);
    EXPECT_TRUE(stops_verifying([] { (void)ak_utf16_fly_string_from_utf8(nullptr, 2); },
        "data != nullptr || length == 0", "AK/FFIHelpers.h"));
}

TEST(Utf16StringFFI, Utf16ValidationAndConversion)
{
    // In the second case 1 + 1 + 1 + 2 units encode to 1 + 2 + 3 + 4 = 10 bytes. For unpaired
    // surrogates the length still comes out nonzero, with two bytes for the lone unit, as in 1 + 1
    // + 2 + 1 = 5, yet the conversion writes nothing.
    struct Case {
        std::u16string units;
        bool valid;
        size_t valid_length;
        size_t utf8_length;
        std::string utf8;
    } const cases[] = {
        {u"", true, 0, 0, ""},
        {u"a\u00e9\u20ac\U0001F600", true, 5, 10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {std::u16string(u"ab") + char16_t(0xdc00) + u"c", false, 2, 5, ""},
        {std::u16string(u"a") + char16_t(0xd800), false, 1, 3, ""},
    };
    for (auto const& test : cases) {
        auto const* data = reinterpret_cast<uint16_t const*>(test.units.data());
        // Starts at a value that no case expects, so a call that fails to write the length is
        // noticed.
        size_t valid_length = 99;
        EXPECT_EQ(ak_utf16_validate(data, test.units.size()), test.valid);
        EXPECT_EQ(ak_utf16_validate_with_length(data, test.units.size(), &valid_length), test.valid);
        EXPECT_EQ(valid_length, test.valid_length);
        size_t const utf8_length = ak_utf16_utf8_length(data, test.units.size());
        EXPECT_EQ(utf8_length, test.utf8_length);
        // One extra byte keeps the buffer from being empty when the length is 0, so the conversion
        // gets a real address.
        std::vector<char> destination(utf8_length + 1);
        size_t const written = ak_utf16_to_utf8(data, test.units.size(), destination.data());
        EXPECT_EQ(std::string(destination.data(), written), test.utf8);
    }
    EXPECT_TRUE(ak_utf16_validate(nullptr, 0));
}
