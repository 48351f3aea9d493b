/*
 * Checks URL patterns in stages: splitting a constructor string into fields, compiling one
 * component, and creating and matching whole patterns. The helpers turn optional fields, pattern
 * strings, groups and errors into standard strings, so that one comparison covers a whole result.
 * Vectors of components keep the order protocol, username, password, hostname, port, pathname,
 * search, hash, and the numeric component indexes used further down count in that order from 0.
 */
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/component.h>
#include <LibURL/SecondHalf/pattern/constructor_string_parser.h>
#include <LibURL/SecondHalf/pattern/pattern.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace url::pattern;

namespace {

// An absent field has to look different from an empty one, because creation treats them
// differently: an absent field can become the wildcard "*", an empty one matches only emptiness.
std::string field(std::optional<ak::String> const& value) { return value ? std::string(*value) : std::string("<absent>"); }

std::vector<std::string> fields_of(URLPatternInit const& init)
{
    // This order has to agree with the component indexes, as the expected lists are written by
    // position.
    return {field(init.protocol), field(init.username), field(init.password), field(init.hostname), field(init.port), field(init.pathname),
        field(init.search), field(init.hash)};
}

std::vector<std::string> pattern_strings(URLPattern const& pattern)
{
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < component_count; ++i)
        strings.emplace_back(pattern.component(i).pattern_string());
    return strings;
}

// The groups of one component as "name=value" ("name" alone when absent),
// in the component's own order.
std::vector<std::string> groups_of(URLPatternComponentResult const& result)
{
    std::vector<std::string> groups;
    for (auto const& [name, value] : result.groups)
        groups.push_back(std::string(name) + (value ? "=" + std::string(*value) : std::string()));
    return groups;
}

ak::String text(char const* value) { return ak::String(value); }

// A creation that wrongly succeeds yields "<created>", which matches no expected message, so the
// comparison fails instead of reading an error that is not there.
std::string error_of(Result<URLPattern> const& result) { return result.is_error() ? std::string(result.error().text) : std::string("<created>"); }

// For patterns that are expected to be valid. The value is released even after a recorded failure,
// so a test that wants an error calls URLPattern::create itself and passes the result to error_of.
URLPattern create(URLPatternInput const& input, std::optional<std::string_view> base = {}, std::uint8_t case_sensitive = 1)
{
    auto result = URLPattern::create(input, base, case_sensitive);
    if (result.is_error())
        ADD_FAILURE() << std::string(result.error().text);
    return result.release_value();
}

// An error and a plain mismatch both give false here; tests that need to tell them apart call
// match directly.
bool matches(URLPattern const& pattern, char const* input)
{
    auto const result = pattern.match(text(input), std::nullopt);
    return !result.is_error() && result.value().has_value();
}

}

TEST(UrlPatternConstructorString, ComponentsOfWholeUrls)
{
    // Whether a character is syntax depends on the tokens around it. In u:1 the colon starts no
    // name and separates the password, but :pw is a name, so u:pw is all username. Likewise the
    // "?" after :id makes the group optional and begins no search. https:1 reads 1 as a host
    // because https is special, whereas data:,x goes on to the pathname.
    struct Case {
        char const* input;
        std::vector<std::string> expected;
    };
    std::string const absent = "<absent>";
    for (auto const& [input, expected] : {
             Case{"https://h:8080/p?q=1#f", {"https", absent, absent, "h", "8080", "/p", "q=1", "f"}},
             Case{"https://h/p/:id?q", {"https", absent, absent, "h", "", "/p/:id?q", absent, absent}},
             Case{"https://u:1@h/", {"https", "u", "1", "h", "", "/", absent, absent}},
             Case{"https://u:pw@h/", {"https", "u:pw", absent, "h", "", "/", absent, absent}},
             Case{"data:,x", {"data", absent, absent, "", "", ",x", absent, absent}},
             Case{"https:1", {"https", absent, absent, "1", "", absent, absent, absent}},
             Case{"https://[::1]:80/", {"https", absent, absent, "[::1]", "80", "/", absent, absent}},
             Case{"https://h", {"https", absent, absent, "h", "", absent, absent, absent}},
             Case{"{https}://h", {"{https}", absent, absent, "h", "", absent, absent, absent}},
             Case{"https://h#f", {"https", absent, absent, "h", "", "/", "", "f"}},
             Case{"data:?q", {"data", absent, absent, "", "", "", "q", absent}},
         }) {
        auto const result = parse_constructor_string(input);
        ASSERT_FALSE(result.is_error()) << input << ": " << std::string(result.error().text);
        EXPECT_EQ(fields_of(result.value()), expected) << input;
    }
}

TEST(UrlPatternConstructorString, ProtocolThatDoesNotCompileFailsTheParse)
{
    // Splitting needs to know whether the protocol can be special, which means compiling it. The
    // unclosed "(" then surfaces as the tokenizer's error.
    auto const result = parse_constructor_string("(a://h");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(std::string(result.error().text), "Error processing a token");
}

TEST(UrlPatternComponent, CompileErrorsAndCaseFolding)
{
    // The fields are the delimiter, the prefix and whether case is ignored.
    PatternOptions const pathname_options{'/', '/', false};
    PatternOptions const ignoring_case{'/', '/', true};
    auto const pathname = encoding_callback(Canonicalizer::Pathname);

    // Two stages can refuse a pattern. The unclosed group fails in the tokenizer, whereas "([)" is
    // a complete group whose body, an unclosed character class, is only refused by the regular
    // expression engine.
    auto const unterminated = Component::compile("(\\d+", pathname, pathname_options);
    ASSERT_TRUE(unterminated.is_error());
    EXPECT_EQ(std::string(unterminated.error().text), "Error processing a token");
    auto const rejected = Component::compile("([)", pathname, pathname_options);
    ASSERT_TRUE(rejected.is_error());
    EXPECT_TRUE(std::string(rejected.error().text).starts_with("RegExp compile error: ")) << std::string(rejected.error().text);
    // The engine's own explanation has to follow the prefix.
    EXPECT_GT(rejected.error().text.size(), std::string_view("RegExp compile error: ").size());

    auto const sensitive = Component::compile("/ABC", pathname, pathname_options).release_value();
    auto const insensitive = Component::compile("/ABC", pathname, ignoring_case).release_value();
    EXPECT_FALSE(sensitive.test("/abc"));
    EXPECT_TRUE(insensitive.test("/abc"));
    EXPECT_TRUE(sensitive.test("/ABC"));
}

TEST(UrlPatternComponent, GroupsComeInByteOrderWithAbsentOnes)
{
    PatternOptions const pathname_options{'/', '/', false};
    auto const pathname = encoding_callback(Canonicalizer::Pathname);

    // The input /x ends before the optional part, so b takes no part in the match, yet it is still
    // listed, without a value.
    auto const optional = Component::compile("/:a{/:b}?", pathname, pathname_options).release_value();
    auto const captures = optional.exec("/x");
    ASSERT_TRUE(captures);
    EXPECT_EQ(groups_of(optional.create_match_result("/x", *captures)), (std::vector<std::string>{"a=x", "b"}));

    // Eleven unnamed groups get the names 0 to 10, enough for byte order and numeric order to
    // differ.
    std::string numbered;
    for (int i = 0; i <= 10; ++i)
        numbered += "/(\\d)";
    auto const many = Component::compile(numbered, pathname, pathname_options).release_value();
    EXPECT_TRUE(many.has_regexp_groups());
    std::string input;
    // Each group takes a single digit, so the remainder keeps the last one, for 10, at 0.
    for (int i = 0; i <= 10; ++i)
        input += "/" + std::to_string(i % 10);
    auto const values = many.exec(input);
    ASSERT_TRUE(values);
    auto const groups = groups_of(many.create_match_result(input, *values));
    // Compared as bytes, "10" comes before "2", which places the last group third.
    EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.begin() + 4), (std::vector<std::string>{"0=0", "1=1", "10=0", "2=2"}));

    // U+1F600 is four bytes in UTF-8 and two units in UTF-16; the captured text has to come back
    // whole, with the same bytes.
    auto const non_ascii = Component::compile(":x", encoding_callback(Canonicalizer::Search), PatternOptions{}).release_value();
    auto const surrogate_pair = non_ascii.exec("a\xF0\x9F\x98\x80");
    ASSERT_TRUE(surrogate_pair);
    EXPECT_EQ(field((*surrogate_pair)[0]), "a\xF0\x9F\x98\x80");
}

TEST(UrlPatternComponent, SpecialSchemeTest)
{
    // One special scheme that the protocol can match is enough: (ftp|sc) counts because of ftp,
    // although sc is not special.
    struct Case {
        char const* protocol;
        bool special;
    };
    for (auto const& [protocol, special] : {Case{"http{s}?", true}, Case{"*", true}, Case{"data", false}, Case{"wss", true}, Case{"(ftp|sc)", true}}) {
        auto const component = Component::compile(protocol, encoding_callback(Canonicalizer::Protocol), PatternOptions{});
        ASSERT_FALSE(component.is_error()) << protocol;
        EXPECT_EQ(component.value().matches_special_scheme(), special) << protocol;
    }
}

TEST(UrlPattern, CreationFillsAndCanonicalisesComponents)
{
    // The hostname is given without a port, so the port is empty and not a wildcard. The username
    // and password stay "*", as do the search and hash, which come after the last field written.
    EXPECT_EQ(pattern_strings(create(text("https://h/:id"))), (std::vector<std::string>{"https", "*", "*", "h", "", "/:id", "*", "*"}));
    EXPECT_EQ(pattern_strings(create(URLPatternInit{.pathname = text("/x")})), (std::vector<std::string>{"*", "*", "*", "*", "*", "/x", "*", "*"}));
    // The base supplies the protocol, the hostname and its empty port, but no username or
    // password.
    EXPECT_EQ(pattern_strings(create(text("/:id"), "https://h")), (std::vector<std::string>{"https", "*", "*", "h", "", "/:id", "*", "*"}));

    struct PortCase {
        char const* protocol;
        char const* port;
        char const* expected;
    };
    for (auto const& [protocol, port, expected] : {PortCase{"http", "80", ""}, PortCase{"http", "080", ""}, PortCase{"http", "8080", "8080"},
             PortCase{"https", "443", ""}, PortCase{"file", "80", "80"}, PortCase{"sc", "80", "80"}}) {
        // The port is read as a number against the protocol's default: 080 becomes 80 and vanishes
        // for http, while file and sc have no default that could remove it.
        auto const pattern = create(URLPatternInit{.protocol = text(protocol), .port = text(port)});
        EXPECT_EQ(std::string(pattern.component(4).pattern_string()), expected) << protocol << " " << port;
    }

    struct HostCase {
        char const* hostname;
        char const* expected;
    };
    // A colon that starts no name is escaped in pattern text.
    for (auto const& [hostname, expected] : {HostCase{"[\\:\\:1]", "[\\:\\:1]"}, HostCase{"{[}\\:\\:1]", "[\\:\\:1]"},
             HostCase{"\\[\\:\\:1]", "[\\:\\:1]"}, HostCase{"[\\:\\:AB]", "[\\:\\:ab]"}, HostCase{"H", "h"}}) {
        // A bracket counts as the start of an IPv6 address whether it is plain, escaped or inside
        // braces. The address is then lowercased, AB to ab, and the three spellings give the same
        // pattern text.
        auto const pattern = create(URLPatternInit{.hostname = text(hostname)});
        EXPECT_EQ(std::string(pattern.component(3).pattern_string()), expected) << hostname;
    }
    // Without brackets the host canonicaliser refuses the colons.
    EXPECT_EQ(error_of(URLPattern::create(URLPatternInit{.hostname = text("\\:\\:1")}, {}, 1)), "Failed to canonicalize URL hostname string");
    // Unescaped, the first colon should start a name but none follows, so the tokenizer refuses it
    // before the host is looked at.
    EXPECT_EQ(error_of(URLPattern::create(URLPatternInit{.hostname = text("[::1]")}, {}, 1)), "Error processing a token");

    // Without the "/" delimiter a segment wildcard takes slashes too.
    auto const opaque = create(text("data:,a/:b"));
    EXPECT_EQ(std::string(opaque.component(5).pattern_string()), ",a/:b");
    // Here :b captures x/y.
    EXPECT_TRUE(matches(opaque, "data:,a/x/y"));
}

TEST(UrlPattern, CreationErrors)
{
    // The base is optional because its presence matters: a relative string fails without one, but
    // an init fails with one. The message for a bad base repeats its text.
    struct Case {
        URLPatternInput input;
        std::optional<std::string_view> base;
        char const* error;
    };
    for (auto const& [input, base, error] : {
             Case{text("/:id"), {}, "Relative URLPattern constructor must provide one of baseURL or protocol"},
             Case{URLPatternInit{.pathname = text("/x")}, "https://h", "Constructor with URLPatternInit should provide no baseURL"},
             Case{text("/x"), "not a url", "Invalid base URL 'not a url' provided for URLPattern"},
             Case{text("https://h/:a/:a"), {}, "Duplicate name 'a' provided in URL pattern"},
         })
        EXPECT_EQ(error_of(URLPattern::create(input, base, 1)), error);
}

TEST(UrlPattern, MatchingStringsInitsAndRecords)
{
    auto const pattern = create(text("https://h/:id"));
    auto const result = pattern.match(text("https://h/7"), std::nullopt);
    ASSERT_FALSE(result.is_error());
    ASSERT_TRUE(result.value());
    // Index 5 is the pathname.
    EXPECT_EQ(groups_of(result.value()->components[5]), (std::vector<std::string>{"id=7"}));
    EXPECT_EQ(std::string(result.value()->components[5].input), "/7");
    // The result records what the caller passed, one entry without a base and two with it.
    ASSERT_EQ(result.value()->inputs.size(), 1u);
    EXPECT_EQ(std::string(std::get<ak::String>(result.value()->inputs[0])), "https://h/7");

    // The search was never written in the pattern, so it is a wildcard and takes x.
    EXPECT_TRUE(matches(pattern, "https://h/7?x"));
    EXPECT_FALSE(matches(pattern, "http://h/7"));
    // Input that does not parse as a URL is a mismatch and no error; the same holds below for a
    // bad base and for an invalid port in an init.
    EXPECT_FALSE(matches(pattern, "not a url"));

    auto const with_base = pattern.match(text("/8"), "https://h/a");
    ASSERT_TRUE(with_base.value());
    EXPECT_EQ(with_base.value()->inputs.size(), 2u);
    EXPECT_FALSE(pattern.match(text("/8"), "no base").value());

    // Fields of an init are canonicalised before matching, so H meets the pattern's h.
    auto const init = URLPatternInit{.protocol = text("https"), .hostname = text("H"), .pathname = text("/9")};
    auto const init_result = pattern.match(init, std::nullopt);
    ASSERT_TRUE(init_result.value());
    EXPECT_EQ(groups_of(init_result.value()->components[5]), (std::vector<std::string>{"id=9"}));
    // A base next to an init is misuse by the caller, hence an error and not an empty result.
    auto const with_init_base = pattern.match(init, "https://h");
    ASSERT_TRUE(with_init_base.is_error());
    EXPECT_EQ(std::string(with_init_base.error().text), "Base URL cannot be provided when URLPatternInput is provided");
    EXPECT_FALSE(pattern.match(URLPatternInit{.port = text("x")}, std::nullopt).value());

    // A parsed URL cannot fail to parse, so this overload returns the optional match directly. Its
    // input is recorded as the full serialization, fragment included.
    auto const record = url::URL::parse("https://h/5#f");
    auto const record_result = pattern.match(*record);
    ASSERT_TRUE(record_result);
    EXPECT_EQ(std::string(std::get<ak::String>(record_result->inputs[0])), "https://h/5#f");
}

TEST(UrlPattern, CaseFlagReachesOnlyPathSearchAndHash)
{
    // The flag is 0 for ignoring case. Both patterns accept the host h because canonicalisation
    // lowercases H, whatever the flag says.
    auto const folding = create(text("https://H/ABC"), {}, 0);
    auto const exact = create(text("https://H/ABC"), {}, 1);
    EXPECT_TRUE(matches(folding, "https://h/abc"));
    EXPECT_FALSE(matches(exact, "https://h/abc"));
    EXPECT_TRUE(matches(exact, "https://h/ABC"));
    // Text inside a regular expression group is not lowercased, and the flag does not reach the
    // protocol, so HTTPS cannot match https.
    auto const protocol = create(URLPatternInit{.protocol = text("(HTTPS)")}, {}, 0);
    EXPECT_FALSE(matches(protocol, "https://h/"));
}
