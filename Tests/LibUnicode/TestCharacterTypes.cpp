/*
 * Checks the lookup of Unicode character properties: matching by name, resolving a name to a kind
 * and id, matching by that id, validity in patterns, and the properties whose members are strings.
 * Tables of fixed cases cover names, aliases and out-of-range input. The last test checks general
 * categories and scripts against node: ICU supplies the value names, node prints runs of code
 * points that share a value, and each code point of a run is looked up here under node's value. A
 * mismatch counts as newer Unicode data or becomes a reported line that fails the test.
 */
#include "NodeProcess.h"
#include <ChildProcess.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

using namespace std::literals;

namespace {

// An absent value means a lone name, such as L. An empty value is one that was given, so gc with
// an empty value is refused rather than read as gc alone.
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
    // U+0378 is unassigned, so Cn matches it and Assigned does not. U+01C5 is a titlecase letter,
    // which shows that L covers more than Lu and Ll.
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
        // The same question goes through both routes, by text and by kind and id, and must get the
        // same answer. A text that does not resolve, such as General_Category alone, has no id, so
        // just the text route is checked for it.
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
    // The id comes first and the kind second, and an id has meaning only together with its kind:
    // 14 is Greek both as a script and as script extensions. A lone script name resolves to
    // Script, and an empty pair of braces expects no result.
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
    // The value is passed as null with length 0, which stands for a lone name. The outs start with
    // marker values so that any write to them shows.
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
    // Ids arrive as plain numbers, so each kind has to refuse those past its own table. Read as
    // signed 32-bit integers, 0xFFFFFFFF and 0x80000000 are negative, which a check against the
    // upper bound alone would let through.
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
    // Unlike an id out of range, which just matches nothing, an unknown kind fails a check and
    // raises SIGILL. Each such call needs its own child process, since the first one ends it.
    auto const kind = TestSupport::run_in_child([] { (void)unicode_code_point_has_property('A', 4, 0); });
    EXPECT_EQ(kind.signal, SIGILL) << kind.standard_error;
    EXPECT_NE(kind.standard_error.find("VERIFICATION FAILED: false at Libraries/LibUnicode/CharacterTypes.cpp:"), std::string::npos) << kind.standard_error;

    // A null name is refused even with length 0, whereas an empty but non-null name simply matches
    // nothing, as the first table shows.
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
    // Validity is narrower than matching: Hyphen matches the hyphen character in the table above,
    // yet is not accepted here. It is also wider in one way, since names of string properties such
    // as RGI_Emoji are valid although they do not describe single code points.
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
    // A null buffer with capacity 0 asks for the size alone. The result is counted in 32-bit
    // words, not in strings.
    auto const needed = unicode_get_property_strings(name.data(), name.size(), nullptr, 0);
    // The twelve keycaps: # * 0-9, each followed by U+FE0F U+20E3.
    ASSERT_EQ(needed, 1u + 12 * 4);

    std::vector<std::uint32_t> exact(needed, 0xDEAD);
    EXPECT_EQ(unicode_get_property_strings(name.data(), name.size(), exact.data(), needed), needed);
    EXPECT_EQ(exact[0], 12u);
    // Word 0 is the number of strings, and each string follows as its length and then its code
    // points. The first keycap therefore fills words 1 to 4: 3, the number sign, U+FE0F and
    // U+20E3.
    EXPECT_EQ((std::vector<std::uint32_t>{exact.begin() + 1, exact.begin() + 5}), (std::vector<std::uint32_t>{3, '#', 0xFE0F, 0x20E3}));
    auto const through_the_wrapper = unicode::property_strings(name);
    EXPECT_EQ(std::vector<std::uint32_t>(through_the_wrapper.begin(), through_the_wrapper.end()), exact);

    // A buffer one word short still gets the needed size as its answer, but nothing is written to
    // it, not even the part that would fit.
    std::vector<std::uint32_t> short_by_one(needed - 1, 0xDEAD);
    EXPECT_EQ(unicode_get_property_strings(name.data(), name.size(), short_by_one.data(), needed - 1), needed);
    EXPECT_EQ(short_by_one, std::vector<std::uint32_t>(needed - 1, 0xDEAD));

    // Every string of RGI_Emoji has at least two code points.
    auto const rgi = unicode::property_strings("RGI_Emoji"sv);
    ASSERT_FALSE(rgi.empty());
    // Starts past the count and steps over one length word and its code points at a time. The
    // bound is checked before each length is read, and ending exactly at the size shows that the
    // count and the lengths agree with the data.
    std::size_t word = 1;
    for (std::uint32_t string = 0; string < rgi[0]; ++string) {
        ASSERT_LT(word, rgi.size());
        EXPECT_GE(rgi[word], 2u);
        word += 1 + rgi[word];
    }
    EXPECT_EQ(word, rgi.size());

    // A size of 0 means that the name is no property of strings.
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

namespace {

// The value of a property (general category or script) that node's regular
// expressions give the code points of planes 0 to 3 and 14, where all but
// private use is assigned: "first last value" for each run of code points
// that share a value, "-" for none of the values given.
std::vector<std::string> node_property_runs(char const* property, std::vector<std::string> const& values)
{
    // Property and values travel on standard input as one line, which the script splits at spaces,
    // so no name may contain one.
    std::string input = property;
    for (auto const& value : values)
        input += " " + value;
    // All code points are joined into one text, so one search per value is enough. Matches are
    // reported by UTF-16 offset, and a code point above U+FFFF takes two units, so the array "at"
    // leads from an offset back to its code point. A run also ends where code points stop being
    // consecutive, at the surrogates and between U+3FFFF and U+E0000, so it never covers one that
    // was not tested. For gc, the capital letters A to Z give "65 90 Lu", in decimal.
    return run_node("const [property, ...values] = require('fs').readFileSync(0, 'utf8').trim().split(' ');"
                    "const points = [];"
                    "for (let c = 0; c < 0xE1000; c = c === 0x3FFFF ? 0xE0000 : c + 1) if (c < 0xD800 || c > 0xDFFF) points.push(c);"
                    "const text = points.map(c => String.fromCodePoint(c)).join('');"
                    "const at = new Int32Array(text.length);"
                    "for (let i = 0, p = 0; i < text.length; ++p) { at[i] = p; i += points[p] > 0xFFFF ? 2 : 1; }"
                    "const value = new Array(points.length).fill('-');"
                    "for (const v of values) for (const m of text.matchAll(new RegExp(`\\\\p{${property}=${v}}`, 'gu'))) value[at[m.index]] = v;"
                    "const out = []; let first = 0;"
                    "for (let p = 1; p <= points.length; ++p)"
                    "    if (p === points.length || value[p] !== value[first] || points[p] !== points[p - 1] + 1) {"
                    "        out.push(`${points[first]} ${points[p - 1]} ${value[first]}`); first = p; }"
                    "process.stdout.write(out.join('\\n') + '\\n');",
        input);
}

// Mismatches sorted by cause: the count is only printed, while one line in the list is enough to
// fail the test.
struct Disagreements {
    std::size_t newer_unicode{0};
    std::vector<std::string> unexplained;
};

// Every code point must have the value node gives it, unless node knows a
// later Unicode in which the code point was assigned or given another value.
// The most common value (unassigned, or the unknown script) is left out of
// node's pattern: node gives no value for it.
Disagreements compare_with_node(char const* property, std::vector<std::string> const& values, std::string const& left_out,
    std::vector<std::uint32_t> const& changed_later)
{
    Disagreements disagreements;
    for (auto const& line : node_property_runs(property, values)) {
        auto const first_space = line.find(' ');
        auto const second_space = line.find(' ', first_space + 1);
        auto const first = static_cast<std::uint32_t>(std::stoul(line.substr(0, first_space)));
        auto const last = static_cast<std::uint32_t>(std::stoul(line.substr(first_space + 1, second_space - first_space - 1)));
        auto value = line.substr(second_space + 1);
        // Node prints a dash for a code point that matched none of the patterns, which here must
        // mean the value left out of them, such as Cn.
        if (value == "-")
            value = left_out;
        for (auto code_point = first; code_point <= last; ++code_point) {
            if (unicode::property_matches(code_point, property, value))
                continue;
            // Reached only on a mismatch, so a listed code point passes normally once this ICU
            // agrees with node. The list is for code points that are defined here but changed
            // value later, which the test for undefined ones cannot explain.
            if (!u_isdefined(static_cast<UChar32>(code_point)) || std::find(changed_later.begin(), changed_later.end(), code_point) != changed_later.end()) {
                ++disagreements.newer_unicode;
                continue;
            }
            char text[96];
            std::snprintf(text, sizeof(text), "U+%04X: node says %s=%s", code_point, property, value.c_str());
            disagreements.unexplained.emplace_back(text);
        }
    }
    return disagreements;
}

std::string first_of(std::vector<std::string> const& lines)
{
    std::string report;
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i)
        report += lines[i] + "\n";
    return report;
}

}

TEST(CharacterTypes, GeneralCategoriesAndScriptsAgreeWithNode)
{
    SKIP_WITHOUT_NODE();
    std::vector<std::string> categories;
    // Starts at 1 because category 0 is Cn, the unassigned one, which is handed over as the value
    // left out.
    for (int category = 1; category < U_CHAR_CATEGORY_COUNT; ++category)
        categories.emplace_back(u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, category, U_SHORT_PROPERTY_NAME));
    // The scripts that have code points; ICU also numbers ISO 15924 codes
    // that no character has, which node does not know.
    std::vector<bool> has_code_points(USCRIPT_CODE_LIMIT);
    for (UChar32 code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        // The status is reset for each code point, because ICU functions do nothing when they are
        // given a status that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        auto const script = uscript_getScript(code_point, &status);
        // ICU's code for an invalid script is negative, so the range is checked before the script
        // is used as an index.
        if (U_SUCCESS(status) && script >= 0 && script < USCRIPT_CODE_LIMIT)
            has_code_points[script] = true;
    }
    std::vector<std::string> scripts;
    for (int script = 0; script < USCRIPT_CODE_LIMIT; ++script) {
        if (has_code_points[script] && script != USCRIPT_UNKNOWN)
            scripts.emplace_back(uscript_getShortName(static_cast<UScriptCode>(script)));
    }

    // Code points that Unicode 16 gave another general category: U+0295
    // became Lo (it has no case), U+1171E a spacing mark.
    std::vector<std::uint32_t> const recategorised{0x0295, 0x1171E};
    // The values are held by reference, so the vectors of names above must outlive the
    // comparisons. The later changes are listed per property: for scripts the list is empty, so a
    // script mismatch on a defined code point counts as unexplained.
    struct Comparison {
        char const* property;
        std::vector<std::string> const& values;
        char const* left_out;
        std::vector<std::uint32_t> changed_later;
    };
    Comparison const comparisons[] = {
        {"gc", categories, "Cn", recategorised},
        {"sc", scripts, "Zzzz", {}},
    };
    for (auto const& comparison : comparisons) {
        auto const disagreements = compare_with_node(comparison.property, comparison.values, comparison.left_out, comparison.changed_later);
        EXPECT_TRUE(disagreements.unexplained.empty()) << comparison.property << ": " << disagreements.unexplained.size() << " unexplained differences:\n"
                                                       << first_of(disagreements.unexplained);
        std::printf("%s: %zu code points assigned or changed only in node's later Unicode\n", comparison.property, disagreements.newer_unicode);
    }
}
