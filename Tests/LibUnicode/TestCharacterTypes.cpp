#include <ChildProcess.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/unicode.h>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

using namespace std::literals;

namespace {

struct PropertyText {
    std::string_view name;
    std::optional<std::string_view> value{};
};

std::string describe(std::uint32_t code_point, PropertyText const& text)
{
    char hex[16];
    std::snprintf(hex, sizeof(hex), "U+%04X ", code_point);
    return hex + std::string{text.name} + (text.value ? "=" + std::string{*text.value} : "");
}

}

TEST(CharacterTypes, PropertyMatching)
{
    struct Case {
        std::uint32_t code_point;
        PropertyText text;
        bool matches;
    };
    Case const cases[] = {
        {'A', {"Lu"}, true},
        {'A', {"gc", "Lu"}, true},
        {'A', {"General_Category", "Uppercase_Letter"}, true},
        {'A', {"General_Category"}, false},
        {'a', {"Lu"}, false},
        {'a', {"L"}, true},
        {0x01C5, {"L"}, true},
        {'1', {"L"}, false},
        {'1', {"gc", "N"}, true},
        {0x0378, {"Cn"}, true},
        {0x0378, {"Assigned"}, false},
        {'A', {"Latin"}, true},
        {'A', {"sc", "Latn"}, true},
        {'A', {"sc", "Greek"}, false},
        // U+0342's script is Inherited; its extensions hold Greek.
        {0x0342, {"sc", "Greek"}, false},
        {0x0342, {"scx", "Greek"}, true},
        {0x0342, {"Script_Extensions", "Grek"}, true},
        {0x0342, {"sc", "Inherited"}, true},
        {0x10FFFF, {"Any"}, true},
        {0x110000, {"Any"}, false},
        {0x7F, {"ASCII"}, true},
        {0x80, {"ASCII"}, false},
        {'-', {"Hyphen"}, true},
        {'A', {"Alphabetic"}, true},
        {'A', {"Alpha"}, true},
        {0x1F600, {"Emoji_Presentation"}, true},
        {'A', {"Unknown_Property"}, false},
        {'A', {"gc", "Unknown"}, false},
        {'A', {"Alphabetic", "Yes"}, false},
        {'A', {""}, false},
        {'A', {"gc", ""}, false},
        // Beyond the code space nothing but the pseudo properties answer.
        {0xFFFFFFFF, {"Any"}, false},
        {0xFFFFFFFF, {"Cn"}, true},
        {0xFFFFFFFF, {"sc", "Zyyy"}, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(unicode::property_matches(c.code_point, c.text.name, c.text.value), c.matches) << describe(c.code_point, c.text);
        auto const resolved = unicode::resolve_property(c.text.name, c.text.value);
        if (resolved.has_value()) {
            EXPECT_EQ(unicode_code_point_has_property(c.code_point, static_cast<std::uint8_t>(resolved->kind), resolved->id), c.matches) << describe(c.code_point, c.text);
        }
    }
}

TEST(CharacterTypes, Resolving)
{
    using unicode::PropertyKind;
    struct Case {
        PropertyText text;
        std::optional<unicode::ResolvedProperty> resolved;
    };
    Case const cases[] = {
        {{"scx", "Grek"}, {{14, PropertyKind::ScriptExtensions}}},
        {{"Script_Extensions", "Greek"}, {{14, PropertyKind::ScriptExtensions}}},
        {{"sc", "Grek"}, {{14, PropertyKind::Script}}},
        {{"L"}, {{32, PropertyKind::GeneralCategory}}},
        {{"gc", "Lu"}, {{1, PropertyKind::GeneralCategory}}},
        {{"Alphabetic"}, {{0, PropertyKind::BinaryProperty}}},
        {{"Any"}, {{77, PropertyKind::BinaryProperty}}},
        {{"Greek"}, {{14, PropertyKind::Script}}},
        {{"General_Category"}, {}},
        {{"sc", "Lu"}, {}},
        {{"Alphabetic", "Yes"}, {}},
        {{""}, {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unicode::resolve_property(c.text.name, c.text.value), c.resolved) << describe(0, c.text);

    // A refused text leaves the outs as they were.
    std::uint8_t kind = 0xAA;
    std::uint32_t id = 0xBBBB;
    EXPECT_FALSE(unicode_resolve_property("Nope", 4, nullptr, 0, &kind, &id));
    EXPECT_EQ(kind, 0xAA);
    EXPECT_EQ(id, 0xBBBBu);
}

TEST(CharacterTypes, AnIdOutsideItsTableMatchesNothing)
{
    struct Case {
        std::uint8_t kind;
        std::uint32_t id;
    };
    Case const cases[] = {
        {UNICODE_PROPERTY_KIND_GENERAL_CATEGORY, 39},
        {UNICODE_PROPERTY_KIND_GENERAL_CATEGORY, 40},
        {UNICODE_PROPERTY_KIND_GENERAL_CATEGORY, 0xFFFFFFFF},
        {UNICODE_PROPERTY_KIND_BINARY_PROPERTY, 80},
        {UNICODE_PROPERTY_KIND_BINARY_PROPERTY, 0xFFFFFFFF},
        {UNICODE_PROPERTY_KIND_SCRIPT, 213},
        {UNICODE_PROPERTY_KIND_SCRIPT, 0x80000000},
        {UNICODE_PROPERTY_KIND_SCRIPT_EXTENSIONS, 0xFFFFFFFF},
    };
    for (std::uint32_t code_point : {0x0u, 0x41u, 0x0378u, 0x10FFFFu}) {
        for (auto const& c : cases)
            EXPECT_FALSE(unicode_code_point_has_property(code_point, c.kind, c.id)) << code_point << " " << int(c.kind) << " " << c.id;
    }
}

TEST(CharacterTypes, AnUnknownKindOrANullNameStopsTheProcess)
{
    auto const kind = TestSupport::run_in_child([] { (void)unicode_code_point_has_property('A', 4, 0); });
    EXPECT_EQ(kind.signal, SIGILL) << kind.standard_error;
    EXPECT_NE(kind.standard_error.find("VERIFICATION FAILED: false at Libraries/LibUnicode/CharacterTypes.cpp:"), std::string::npos) << kind.standard_error;

    auto const name = TestSupport::run_in_child([] { (void)unicode_property_matches('A', nullptr, 0, nullptr, 0); });
    EXPECT_EQ(name.signal, SIGILL);
    EXPECT_NE(name.standard_error.find("name != nullptr at Libraries/LibUnicode/CharacterTypes.cpp:"), std::string::npos) << name.standard_error;
}

TEST(CharacterTypes, PatternValidity)
{
    struct Case {
        PropertyText text;
        bool valid;
    };
    Case const cases[] = {
        {{"Lu"}, true},
        {{"L"}, true},
        {{"Alphabetic"}, true},
        {{"RGI_Emoji"}, true},
        {{"Basic_Emoji"}, true},
        {{"Any"}, true},
        {{"ASCII"}, true},
        {{"Assigned"}, true},
        {{"gc", "Lu"}, true},
        {{"Script", "Greek"}, true},
        {{"scx", "Grek"}, true},
        // A script alone matches but is no valid escape.
        {{"Latin"}, false},
        {{"Hyphen"}, false},
        {{"Full_Composition_Exclusion"}, false},
        {{"Grapheme_Link"}, false},
        {{"Case_Sensitive"}, false},
        {{"NFD_Inert"}, false},
        {{"Segment_Starter"}, false},
        {{"alnum"}, false},
        {{"xdigit"}, false},
        {{"Prepended_Concatenation_Mark"}, false},
        {{"General_Category"}, false},
        {{"gc", "Latin"}, false},
        {{"sc", "Lu"}, false},
        {{"Alphabetic", "Y"}, false},
        {{""}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unicode::property_is_valid(c.text.name, c.text.value), c.valid) << describe(0, c.text);
}

TEST(CharacterTypes, PropertiesOfStrings)
{
    for (auto name : {"Basic_Emoji"sv, "Emoji_Keycap_Sequence"sv, "RGI_Emoji_Modifier_Sequence"sv, "RGI_Emoji_Flag_Sequence"sv,
             "RGI_Emoji_Tag_Sequence"sv, "RGI_Emoji_ZWJ_Sequence"sv, "RGI_Emoji"sv})
        EXPECT_TRUE(unicode::is_string_property(name)) << name;
    for (auto name : {"Alphabetic"sv, "Emoji"sv, "Lu"sv, "Any"sv, ""sv})
        EXPECT_FALSE(unicode::is_string_property(name)) << name;

    auto const name = "Emoji_Keycap_Sequence"sv;
    auto const needed = unicode_get_property_strings(name.data(), name.size(), nullptr, 0);
    // The twelve keycaps: # * 0-9, each followed by U+FE0F U+20E3.
    ASSERT_EQ(needed, 1u + 12 * 4);

    std::vector<std::uint32_t> exact(needed, 0xDEAD);
    EXPECT_EQ(unicode_get_property_strings(name.data(), name.size(), exact.data(), needed), needed);
    EXPECT_EQ(exact[0], 12u);
    EXPECT_EQ((std::vector<std::uint32_t>{exact.begin() + 1, exact.begin() + 5}), (std::vector<std::uint32_t>{3, '#', 0xFE0F, 0x20E3}));
    auto const through_the_wrapper = unicode::property_strings(name);
    EXPECT_EQ(std::vector<std::uint32_t>(through_the_wrapper.begin(), through_the_wrapper.end()), exact);

    std::vector<std::uint32_t> short_by_one(needed - 1, 0xDEAD);
    EXPECT_EQ(unicode_get_property_strings(name.data(), name.size(), short_by_one.data(), needed - 1), needed);
    EXPECT_EQ(short_by_one, std::vector<std::uint32_t>(needed - 1, 0xDEAD));

    // Every string of RGI_Emoji has at least two code points.
    auto const rgi = unicode::property_strings("RGI_Emoji"sv);
    ASSERT_FALSE(rgi.empty());
    std::size_t word = 1;
    for (std::uint32_t string = 0; string < rgi[0]; ++string) {
        ASSERT_LT(word, rgi.size());
        EXPECT_GE(rgi[word], 2u);
        word += 1 + rgi[word];
    }
    EXPECT_EQ(word, rgi.size());

    EXPECT_EQ(unicode_get_property_strings("Alphabetic", 10, nullptr, 0), 0u);
    EXPECT_TRUE(unicode::property_strings("Alphabetic"sv).empty());
}

TEST(CharacterTypes, IdentifierAndPresentationTests)
{
    EXPECT_TRUE(unicode_is_id_start('a'));
    EXPECT_FALSE(unicode_is_id_start('1'));
    EXPECT_TRUE(unicode_is_id_continue('1'));
    EXPECT_TRUE(unicode_is_id_start(0x03B1));
    EXPECT_FALSE(unicode_is_id_continue('-'));
    EXPECT_TRUE(unicode_code_point_has_emoji_presentation(0x1F600));
    EXPECT_FALSE(unicode_code_point_has_emoji_presentation('A'));
    EXPECT_TRUE(unicode_code_point_is_default_ignorable(0x00AD));
    EXPECT_FALSE(unicode_code_point_is_default_ignorable('A'));
}
