/*
 * Checks the per-component canonicalizers, process_init, which merges an init with its base URL,
 * and parse_constructor_string, which splits a string into an init's fields. Results are flattened
 * to plain strings by outcome, field and fields_of, so that a failure, an empty text and an absent
 * field compare as different values. process_init runs in two modes: Pattern keeps component text
 * as pattern source, while Url canonicalises it.
 */
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/constructor_string_parser.h>
#include <LibURL/SecondHalf/pattern/init.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace url::pattern;

namespace {

// "!" and the error text for a failure, the canonical text otherwise.
std::string outcome(Result<ak::String> const& result)
{
    if (result.is_error())
        return "!" + std::string(result.error().text);
    return std::string(result.value());
}

// For canonicalizers that return a plain string and not a Result; the case tables can then wrap
// either kind in outcome.
std::string outcome(ak::String const& text) { return std::string(text); }

// Absent and empty must stay distinct: a base without a port gives "", while a field that nothing
// supplied gives "<absent>".
std::string field(std::optional<ak::String> const& value) { return value ? std::string(*value) : std::string("<absent>"); }

// The eight component fields, absent ones marked, in init order.
std::vector<std::string> fields_of(URLPatternInit const& init)
{
    return {field(init.protocol), field(init.username), field(init.password), field(init.hostname), field(init.port), field(init.pathname),
        field(init.search), field(init.hash)};
}

ak::String text(char const* value) { return ak::String(value); }

}

TEST(UrlPatternCanonicalization, EachCanonicalizerMatchesTheUrlParser)
{
    struct Case {
        std::string actual;
        std::string expected;
    };
    // A port equal to the scheme's default becomes empty: "80" with http gives "", but 443 with
    // http, or 80 without a protocol, stays. 99999 fails because it exceeds 65535. A pathname
    // without a leading slash gets none added ("a b" gives "a%20b"), while dot segments are
    // resolved ("/a/../b" gives "/b"). The opaque form leaves the space alone. In a search, "#" is
    // encoded because the text is one component and cannot start a fragment.
    std::vector<Case> const cases{
        {outcome(canonicalize_protocol("HTTP")), "http"},
        {outcome(canonicalize_protocol("1x")), "!Failed to canonicalize URL protocol string"},
        {outcome(canonicalize_protocol("git+ssh")), "git+ssh"},
        {outcome(canonicalize_username("a@b")), "a%40b"},
        {outcome(canonicalize_password("p:w d")), "p%3Aw%20d"},
        {outcome(canonicalize_hostname("EXAMPLE.com")), "example.com"},
        {outcome(canonicalize_hostname("a b")), "!Failed to canonicalize URL hostname string"},
        {outcome(canonicalize_hostname("xn--nxasmq6b")), "xn--nxasmq6b"},
        {outcome(canonicalize_ipv6_hostname("[::AB]")), "[::ab]"},
        {outcome(canonicalize_ipv6_hostname("[::g]")), "!Failed to canonicalize IPv6 hostname string"},
        {outcome(canonicalize_port("80", std::string_view("http"))), ""},
        {outcome(canonicalize_port("443", std::string_view("http"))), "443"},
        {outcome(canonicalize_port("80")), "80"},
        {outcome(canonicalize_port("99999")), "!Failed to canonicalize port string"},
        {outcome(canonicalize_pathname("a b")), "a%20b"},
        {outcome(canonicalize_pathname("/a b")), "/a%20b"},
        {outcome(canonicalize_pathname("a\\b")), "a/b"},
        {outcome(canonicalize_pathname("/a/../b")), "/b"},
        {outcome(canonicalize_pathname("/.")), "/"},
        {outcome(canonicalize_pathname("/./b")), "/b"},
        {outcome(canonicalize_opaque_pathname("a b")), "a b"},
        {outcome(canonicalize_search("a'b")), "a%27b"},
        {outcome(canonicalize_search("a b#")), "a%20b%23"},
        {outcome(canonicalize_hash("a b")), "a%20b"},
    };
    for (auto const& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(UrlPatternCanonicalization, EmptyStaysEmptyEverywhere)
{
    // An empty protocol or hostname is not an error here, and an empty pathname gains no slash.
    for (auto const& result : {outcome(canonicalize_protocol("")), outcome(canonicalize_username("")), outcome(canonicalize_password("")),
             outcome(canonicalize_hostname("")), outcome(canonicalize_ipv6_hostname("")), outcome(canonicalize_port("", std::string_view("http"))),
             outcome(canonicalize_pathname("")), outcome(canonicalize_opaque_pathname("")), outcome(canonicalize_search("")), outcome(canonicalize_hash(""))})
        EXPECT_EQ(result, "");
}

TEST(UrlPatternInit, PatternModeTakesTheBaseUnlessAFieldIsGiven)
{
    struct Case {
        URLPatternInit init;
        std::vector<std::string> expected;
    };
    auto const base = text("https://h/a/b?c#d");
    // A given field stops inheritance for itself and the more specific ones after it: pathname "c"
    // takes protocol, hostname and port from the base, joins its directory to make "/a/c", and
    // leaves search and hash absent. A given protocol blocks the whole base. "{/}c" counts as
    // absolute, so it is not joined. Text taken from the base is escaped, turning "/:x*" into
    // "/\:x\*", lest it act as pattern syntax. A leading "?" or "#" and a trailing ":" are
    // dropped.
    std::vector<Case> const cases{
        {{.base_url = base}, {"https", "<absent>", "<absent>", "h", "", "/a/b", "c", "d"}},
        {{.pathname = text("c"), .base_url = base}, {"https", "<absent>", "<absent>", "h", "", "/a/c", "<absent>", "<absent>"}},
        {{.pathname = text("/c"), .base_url = base}, {"https", "<absent>", "<absent>", "h", "", "/c", "<absent>", "<absent>"}},
        {{.pathname = text("{/}c"), .base_url = base}, {"https", "<absent>", "<absent>", "h", "", "{/}c", "<absent>", "<absent>"}},
        {{.protocol = text("http:"), .search = text("?x"), .hash = text("#y"), .base_url = base},
            {"http", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "x", "y"}},
        {{.hostname = text("k"), .base_url = text("https://h:8/(x)")}, {"https", "<absent>", "<absent>", "k", "<absent>", "<absent>", "<absent>", "<absent>"}},
        {{.base_url = text("https://h/:x*")}, {"https", "<absent>", "<absent>", "h", "", "/\\:x\\*", "", ""}},
    };
    for (auto const& [init, expected] : cases) {
        auto const result = process_init(init, ProcessType::Pattern);
        ASSERT_FALSE(result.is_error()) << result.error().text;
        EXPECT_EQ(fields_of(result.value()), expected);
        // The base is used up by the merge and must not survive in the result.
        EXPECT_FALSE(result.value().base_url);
    }
}

TEST(UrlPatternInit, UrlModeCanonicalisesAndCopiesCredentials)
{
    // empty_components supplies "" as the starting value, so search and hash end up empty rather
    // than absent once the given pathname bars the base's "c" and "d". The base's last path
    // segment is dropped: "/a/" plus "x y" gives "/a/x%20y".
    auto const result = process_init({.pathname = text("x y"), .base_url = text("https://u:p@H/a/b?c#d")}, ProcessType::Url, empty_components());
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(fields_of(result.value()), (std::vector<std::string>{"https", "u", "p", "h", "", "/a/x%20y", "", ""}));

    // data is not a special scheme and no base is given, so the pathname is treated as opaque and
    // its space stays.
    auto const opaque = process_init({.protocol = text("data"), .pathname = text("a b")}, ProcessType::Url, empty_components());
    ASSERT_FALSE(opaque.is_error());
    EXPECT_EQ(field(opaque.value().pathname), "a b");
    EXPECT_EQ(field(opaque.value().hostname), "");
}

TEST(UrlPatternInit, ErrorsCarryTheirTexts)
{
    struct Case {
        URLPatternInit init;
        ProcessType type;
        // Null marks a case that must succeed.
        char const* error;
    };
    for (auto const& [init, type, error] : {
             Case{{.base_url = text("not a url")}, ProcessType::Pattern, "Invalid base URL 'not a url' provided for URLPattern"},
             Case{{.protocol = text("HTTP:")}, ProcessType::Pattern, nullptr},
             Case{{.protocol = text("1x")}, ProcessType::Url, "Failed to canonicalize URL protocol string"},
             Case{{.hostname = text("a b")}, ProcessType::Url, "Failed to canonicalize URL hostname string"},
             Case{{.port = text("x")}, ProcessType::Url, "Failed to canonicalize port string"},
         }) {
        auto const result = process_init(init, type);
        if (!error) {
            EXPECT_FALSE(result.is_error());
            continue;
        }
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(std::string(result.error().text), error);
    }
    // The same init that Pattern mode accepts above is lower-cased in Url mode, with the colon
    // dropped.
    auto const lowered = process_init({.protocol = text("HTTP:")}, ProcessType::Url);
    ASSERT_FALSE(lowered.is_error());
    EXPECT_EQ(field(lowered.value().protocol), "http");
}

TEST(UrlPatternConstructorString, StringsWithoutProtocolFillOnlyTheirFields)
{
    struct Case {
        char const* input;
        std::vector<std::string> expected;
    };
    // In "/p/:id?q" the "?" directly follows a name, so it is that name's optional modifier and
    // not the start of a search; the whole string stays the pathname. In "https:foo" the text
    // ":foo" reads as a name, so no protocol is found.
    for (auto const& [input, expected] : {
             Case{"/p?x", {"<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "/p", "x", "<absent>"}},
             Case{"#f", {"<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "f"}},
             Case{"?q", {"<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "q", "<absent>"}},
             Case{"/p/:id?q", {"<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "/p/:id?q", "<absent>", "<absent>"}},
             Case{"https:foo", {"<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "https:foo", "<absent>", "<absent>"}},
         }) {
        auto const result = parse_constructor_string(input);
        ASSERT_FALSE(result.is_error()) << input;
        EXPECT_EQ(fields_of(result.value()), expected) << input;
    }
}
