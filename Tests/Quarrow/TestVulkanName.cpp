#include <AK/StringView.h>
#include <Services/Quarrow/VulkanName.h>
#include <gtest/gtest.h>
#include <string>

static std::string name_of(std::string const& array)
{
    auto text = Quarrow::vulkan_name_to_string({reinterpret_cast<u8 const*>(array.data()), array.size()});
    auto bytes = text.bytes();
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

TEST(VulkanName, EndsAtTheFirstNulOrTheArrayEnd)
{
    EXPECT_EQ(name_of(std::string("llvmpipe\0garbage", 16)), "llvmpipe");
    EXPECT_EQ(name_of(std::string(256, 'x')), std::string(256, 'x'));
    EXPECT_EQ(name_of(std::string("\0name", 5)), "");
}

TEST(VulkanName, DropsALeadingByteOrderMark)
{
    struct Case {
        std::string array;
        std::string name;
    };
    Case const cases[]{
        {"\xEF\xBB\xBFGPU", "GPU"},
        {"\xEF\xBB\xBF", ""},
        // Too short to be a mark: a cut-off sequence.
        {"\xEF\xBB", "\xEF\xBF\xBD"},
        // Only a leading mark is dropped.
        {"GPU\xEF\xBB\xBF", "GPU\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFGPU", "\xEF\xBB\xBFGPU"},
    };
    for (auto const& test : cases)
        EXPECT_EQ(name_of(test.array), test.name) << test.array;
}

TEST(VulkanName, EachInvalidSequenceBecomesOneReplacementCharacter)
{
    std::string const replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string array;
        std::string name;
    };
    Case const cases[]{
        {"Gr\xC3\xA4phik \xF0\x9F\x98\x80", "Gr\xC3\xA4phik \xF0\x9F\x98\x80"},
        {"a\xFFz", "a" + replacement + "z"},
        // Overlong forms: the lead bytes C0 and C1 start nothing, and E0
        // refuses a second byte below A0.
        {"\xC0\xAF", replacement + replacement},
        {"\xE0\x80\xAF", replacement + replacement + replacement},
        // A surrogate and a code point above U+10FFFF.
        {"\xED\xA0\x80", replacement + replacement + replacement},
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        // A sequence cut short by a byte that starts the next one.
        {"\xE2\x82Z", replacement + "Z"},
        {"\xE2\x82\xC3\xA4", replacement + "\xC3\xA4"},
        // A sequence cut short by the end of the name.
        {"GPU\xF0\x9F\x98", "GPU" + replacement},
        {"\x80", replacement},
    };
    for (auto const& test : cases)
        EXPECT_EQ(name_of(test.array), test.name) << test.array;
}
