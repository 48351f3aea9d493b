#include <AK/JsonArray.h>
#include <AK/JsonParser.h>
#include <AK/JsonValue.h>
#include <LibURL/SecondHalf/origin.h>
#include <LibURL/SecondHalf/pattern/pattern.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Generated URL patterns and inputs (Tests/LibURL/generate-urlpattern-corpus.js)
// compared with an independent implementation of the URL Pattern Standard:
// whether each pattern is created, its eight pattern strings, whether it has
// regexp groups, and for each input no match, an error, or every
// component's input and groups.
//
// Where the reference departs from the URL Standard or from the URL parser
// that we share with the rest of the library, the difference is recognised,
// counted as mended and not compared further:
// - it keeps leading zeros in a port pattern under a protocol that is not
//   exactly special ("080" where the URL parser gives "80");
// - it canonicalises the pathname of a protocol that matches no special
//   scheme as a hierarchical path ("/./b" to "/b", " " to "%20");
// - it refuses percent-escapes in a constructor string's hostname
//   ("ws:%41"), which the host parser decodes;
// - it reads URLs of schemes that are not special as if they were
//   (lower-cased opaque hosts, "'" encoded in queries) and paths that start
//   with "//" as "/";
// - node 20's engine in unicode-sets mode lets "[^]" under a quantifier
//   match at most one code point, so components whose expression holds it
//   (names and segment wildcards without a delimiter) miss matches.

namespace {

using namespace url::pattern;

std::string text_of(AK::JsonValue const& value) { return std::string(value.as_string().view().characters_without_null_termination(), value.as_string().view().length()); }

std::optional<ak::String> optional_text(AK::JsonValue const& value)
{
    if (value.is_null())
        return std::nullopt;
    return ak::String(text_of(value));
}

URLPatternInput input_of(AK::JsonValue const& value)
{
    if (value.is_string())
        return ak::String(text_of(value));
    auto const& fields = value.as_array();
    return URLPatternInit{optional_text(fields[0]), optional_text(fields[1]), optional_text(fields[2]), optional_text(fields[3]),
        optional_text(fields[4]), optional_text(fields[5]), optional_text(fields[6]), optional_text(fields[7]), optional_text(fields[8])};
}

// One answer in the corpus's own notation, so a difference prints both.
std::string describe(MatchResult const& result)
{
    if (result.is_error())
        return "throws";
    if (!result.value())
        return "null";
    std::string text;
    for (auto const& component : result.value()->components) {
        text += "[" + std::string(component.input) + ":";
        for (auto const& [name, value] : component.groups)
            text += " " + std::string(name) + "=" + (value ? std::string(*value) : std::string("<none>"));
        text += "]";
    }
    return text;
}

std::string describe(AK::JsonValue const& expected)
{
    if (expected.is_null())
        return "null";
    if (expected.is_string())
        return text_of(expected);
    std::string text;
    auto const& components = expected.as_array();
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto const& component = components[i].as_array();
        text += "[" + text_of(component[0]) + ":";
        auto const& groups = component[1].as_array();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            auto const& pair = groups[g].as_array();
            text += " " + text_of(pair[0]) + "=" + (pair[1].is_null() ? std::string("<none>") : text_of(pair[1]));
        }
        text += "]";
    }
    return text;
}

std::optional<std::string_view> base_of(AK::JsonValue const& value, std::string& storage)
{
    if (value.is_null())
        return std::nullopt;
    storage = text_of(value);
    return std::string_view(storage);
}

struct Tally {
    std::size_t patterns{0};
    std::size_t matches{0};
    std::size_t mended{0};
};

bool has_leading_zero_port(std::string const& port) { return port.size() > 1 && port[0] == '0' && port.find_first_not_of("0123456789") == std::string::npos; }

// Whether a component's expression holds "[^]", the class that node 20's
// engine mishandles under quantifiers.
bool uses_unbounded_class(URLPattern const& pattern, std::size_t index)
{
    PatternOptions options{};
    if (index == 3)
        options = PatternOptions{'.', no_code_point, false};
    if (index == 5 && pattern.component(0).matches_special_scheme())
        options = PatternOptions{'/', '/', false};
    auto parts = parse_pattern_string(pattern.component(index).pattern_string(), options, [](std::string_view text) -> Result<ak::String> { return ak::String(text); });
    if (parts.is_error())
        return false;
    return generate_regular_expression_and_name_list(parts.value(), options).regular_expression.find("[^]") != ak::String::npos;
}

bool any_uses_unbounded_class(URLPattern const& pattern)
{
    for (std::size_t i = 0; i < component_count; ++i) {
        if (uses_unbounded_class(pattern, i))
            return true;
    }
    return false;
}

std::string scheme_of(std::string const& text)
{
    auto const colon = text.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : text.substr(0, colon);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// A match answer that differs for one of the reasons in the header.
bool is_known_match_difference(URLPattern const& pattern, AK::JsonValue const& input, AK::JsonValue const& base, std::string const& ours, std::string const& theirs)
{
    if (any_uses_unbounded_class(pattern) && theirs == "null")
        return true;
    if (ours.find("//") != std::string::npos || theirs.find("//") != std::string::npos)
        return true;
    std::string const text = input.is_string() ? text_of(input) : (input.as_array()[0].is_null() ? std::string() : text_of(input.as_array()[0]));
    auto scheme = scheme_of(text);
    if (input.is_string() && scheme.empty() && base.is_string())
        scheme = scheme_of(text_of(base));
    if (!input.is_string())
        scheme = text;
    return !url::is_special_scheme(scheme);
}

void compare_line(std::string const& line, Tally& tally)
{
    auto parsed = AK::JsonParser(AK::StringView(line.data(), line.size())).parse();
    ASSERT_FALSE(parsed.is_error()) << line;
    auto const& item = parsed.value().as_array();
    std::string base_storage;
    auto const base = base_of(item[1], base_storage);
    std::uint8_t const case_sensitive = item[2].as_bool() ? 0 : 1;
    auto created = URLPattern::create(input_of(item[0]), base, case_sensitive);
    ++tally.patterns;
    if (created.is_error() != !item[3].as_bool()) {
        // The host parser decodes percent-escapes that the reference refuses.
        bool const known = !created.is_error() && text_of(item[0]).find('%') != std::string::npos;
        EXPECT_TRUE(known) << line << "\n  ours: " << (created.is_error() ? std::string(created.error().text) : "created");
        ++tally.mended;
        return;
    }
    if (created.is_error())
        return;
    auto const& pattern = created.value();
    auto const& pattern_strings = item[4].as_array();
    for (std::size_t i = 0; i < component_count; ++i) {
        auto const ours = std::string(pattern.component(i).pattern_string());
        auto const theirs = text_of(pattern_strings[i]);
        if (ours == theirs)
            continue;
        bool const known = (i == 4 && has_leading_zero_port(theirs)) || (i == 5 && !pattern.component(0).matches_special_scheme());
        EXPECT_TRUE(known) << line << "\n  component " << i << ": ours " << ours << ", theirs " << theirs;
        ++tally.mended;
        return;
    }
    EXPECT_EQ(pattern.has_regexp_groups(), item[5].as_bool()) << line;
    auto const& matches = item[6].as_array();
    for (std::size_t m = 0; m < matches.size(); ++m) {
        auto const& match = matches[m].as_array();
        std::string input_base_storage;
        auto const ours = describe(pattern.match(input_of(match[0]), base_of(match[1], input_base_storage)));
        auto const theirs = describe(match[2]);
        ++tally.matches;
        if (ours == theirs)
            continue;
        EXPECT_TRUE(is_known_match_difference(pattern, match[0], match[1], ours, theirs)) << line << "\n  input " << m << "\n  ours:   " << ours << "\n  theirs: " << theirs;
        ++tally.mended;
    }
}

TEST(UrlPatternDifferential, CheckedInCorpusMatchesTheReference)
{
    std::ifstream corpus{URL_PATTERN_CORPUS_PATH};
    ASSERT_TRUE(corpus) << URL_PATTERN_CORPUS_PATH;
    Tally tally;
    for (std::string line; std::getline(corpus, line);)
        compare_line(line, tally);
    EXPECT_GT(tally.matches, 1000u);
    std::printf("compared %zu patterns and %zu matches, %zu with a known difference of the reference\n", tally.patterns, tally.matches, tally.mended);
}

}
