/*
 * Runs the URL parser over tables of inputs and compares serializations. InputForms offers each
 * text as several views, so every storage form has to give the same result, and href_or_failure
 * folds success and failure into one comparable string. Further tests cover the getters, query
 * encodings, ill-formed input and the trimming that precedes parsing. The state override tests
 * start the parser in the middle, on an already parsed URL, the way setters do.
 */
#include "UrlTestHelpers.h"
#include <LibURL/SecondHalf/url/parser.h>
#include <gtest/gtest.h>

using url::URL;

namespace {

// One parse of input, against base or without any when base is null. The texts are read up to
// their terminating NUL, so a case cannot contain a NUL character.
struct ParseCase {
    char const* input;
    char const* base;
    char const* expected;
};

// nullptr as the expectation is failure.
ParseCase const parse_cases[] = {
    {"HTTP://HOST:80/a/./b/../c", nullptr, "http://host/a/c"},
    {"http://user@name:pa@ss@h/", nullptr, "http://user%40name:pa%40ss@h/"},
    {"http://:@h/", nullptr, "http://h/"},
    {"http://@h/", nullptr, "http://h/"},
    {"http://a@/", nullptr, nullptr},
    {"http://a:b@h/", nullptr, "http://a:b@h/"},
    {"http://:b@h/", nullptr, "http://:b@h/"},
    {"file://localhost/x", nullptr, "file:///x"},
    {"file://C|/x", nullptr, "file:///C:/x"},
    {"file:c:\\a", nullptr, "file:///c:/a"},
    {"file:///C:/../..", nullptr, "file:///C:/"},
    {"sc: a ?b", nullptr, "sc: a%20?b"},
    {"sc: a #b", nullptr, "sc: a%20#b"},
    {"sc:a b", nullptr, "sc:a b"},
    {"http://h/a/%2e%2E/b", nullptr, "http://h/b"},
    {"http://h/a/.%2e", nullptr, "http://h/"},
    {"http://h/a/.", nullptr, "http://h/a/"},
    {"http://h:65535/", nullptr, "http://h:65535/"},
    {"http://h:65536/", nullptr, nullptr},
    {"http://h:0080/", nullptr, "http://h/"},
    {"http://h:8a/", nullptr, nullptr},
    {"http://h:/x", nullptr, "http://h/x"},
    {"  \t ht\ntp://h/\r ", nullptr, "http://h/"},
    {"http://example.com/abcdefgh\tij\rk", nullptr, "http://example.com/abcdefghijk"},
    {"http://h\\a\\b", nullptr, "http://h/a/b"},
    {"sc://h\\a", nullptr, nullptr},
    {"sc://h/\\a", nullptr, "sc://h/\\a"},
    {"http:h/x", nullptr, "http://h/x"},
    {"http:", nullptr, nullptr},
    {"sc:", nullptr, "sc:"},
    {"sc:/.//x", nullptr, "sc:/.//x"},
    {"sc:/a/..//x", nullptr, "sc:/.//x"},
    {"sc://h/x?a b#c d", nullptr, "sc://h/x?a%20b#c%20d"},
    {"https://h/?'#'", nullptr, "https://h/?%27#'"},
    {"sc://h/?'", nullptr, "sc://h/?'"},
    {"http://h/a b<>\"{}^`|", nullptr, "http://h/a%20b%3C%3E%22%7B%7D%5E%60|"},
    {"http://h/\xC3\xA9", nullptr, "http://h/%C3%A9"},
    {"?q", "http://h/p?x#y", "http://h/p?q"},
    {"#f", "http://h/p?x#y", "http://h/p?x#f"},
    {"", "http://h/p?x#y", "http://h/p?x"},
    {"c", "http://h/a/b", "http://h/a/c"},
    {"../c", "http://h/a/b", "http://h/c"},
    {"//g/x", "http://h/a", "http://g/x"},
    {"/x", "http://u:p@h:81/a", "http://u:p@h:81/x"},
    {"http:x", "http://h/a/b", "http://h/a/x"},
    {"#f", "sc:abc?x", "sc:abc?x#f"},
    {"x", "sc:abc?x", nullptr},
    {"x", nullptr, nullptr},
    {"x", "file:///C:/a/b", "file:///C:/a/x"},
    {"D|", "file:///C:/a/b", "file:///D:"},
    {"..", "file:///C:/", "file:///C:/"},
    {"/x", "file:///C:/a", "file:///C:/x"},
    {"/D:/x", "file:///C:/a", "file:///D:/x"},
    {"?q", "file://h/p", "file://h/p?q"},
    {"//x/y", "sc:/a", "sc://x/y"},
    {"b", "sc:/.//a", "sc:/.//b"},
};

TEST(UrlParser, ParsesInEveryStorageFormAlike)
{
    // Some rows combine several rules. Port 0080 reads as 80, which is the default of http and so
    // disappears, while 65536 exceeds 16 bits and fails. In sc:/a/..//x the dot segment removes a
    // and leaves the path //x; with no host, the serialization puts "/." before it, as otherwise x
    // would read as a host when parsed again.
    for (auto const& c : parse_cases) {
        std::optional<URL> base;
        if (c.base) {
            base = URL::parse(c.base);
            // A bad base has to stop the test here: left empty, it would turn the row into a parse
            // without base, and a row expecting failure could still pass.
            ASSERT_TRUE(base) << c.base;
        }
        InputForms const forms{std::string_view(c.input)};
        for (auto const& view : forms.views()) {
            auto const parsed = base ? URL::parse(view, base->view()) : URL::parse(view);
            EXPECT_EQ(href_or_failure(parsed), c.expected ? c.expected : "<failure>") << testing::PrintToString(view) << " against " << (c.base ? c.base : "no base");
            // A right serialization does not prove the record right, so its own consistency check
            // has to hold as well.
            if (parsed) {
                EXPECT_TRUE(parsed->view().is_consistent()) << parsed->serialize();
            }
        }
    }
}

TEST(UrlParser, GettersAreSlicesOfTheSerialization)
{
    // Each part comes back without its delimiters: no colon after the scheme, no "?" before the
    // query and no "#" before the fragment.
    auto const url = URL::parse("http://u:p@h:8/x?y#z");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->username(), "u");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host(), "h");
    EXPECT_EQ(url->port(), 8);
    EXPECT_EQ(url->path(), "/x");
    EXPECT_EQ(url->query(), "y");
    EXPECT_EQ(url->fragment(), "z");
    // The true argument leaves out the fragment.
    EXPECT_EQ(url->serialize(true), "http://u:p@h:8/x?y");

    // The last "@" ends the credentials and the first colon splits them, so the earlier "@" signs
    // belong to the username and password and become %40.
    auto const credentials = URL::parse("http://user@name:pa@ss@h/");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->username(), "user%40name");
    EXPECT_EQ(credentials->password(), "pa%40ss");

    // A delimiter with nothing after it gives an empty part, which differs from the absent part
    // that the next URL has. Both "?" and "#" therefore stay distinguishable from no delimiter.
    auto const empty_parts = URL::parse("http://h/?#");
    ASSERT_TRUE(empty_parts);
    EXPECT_EQ(empty_parts->query(), "");
    EXPECT_EQ(empty_parts->fragment(), "");

    auto const no_parts = URL::parse("http://h/");
    ASSERT_TRUE(no_parts);
    EXPECT_EQ(no_parts->query(), std::nullopt);
    EXPECT_EQ(no_parts->fragment(), std::nullopt);
    EXPECT_EQ(no_parts->port(), std::nullopt);

    // The "/." in front of the path only exists in the serialization; the path getter skips it,
    // and no host is reported.
    auto const marked = URL::parse("sc:/.//x");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->path(), "//x");
    EXPECT_EQ(marked->host(), std::nullopt);

    // The leading slash opens the first segment, the double slash encloses an empty one and the
    // trailing slash adds an empty last one.
    auto const segments = URL::parse("sc:/a//b/");
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->path_segments(), (ak::Vector<std::string_view>{"a", "", "b", ""}));
    // An opaque path is a single segment, slashes included.
    auto const opaque = URL::parse("sc:a/b");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->path_segments(), (ak::Vector<std::string_view>{"a/b"}));
    EXPECT_TRUE(URL::parse("sc://h")->path_segments().empty());
}

TEST(UrlParser, QueriesFollowTheEncodingOfSpecialNonWebSocketUrls)
{
    // Only the query of http-like URLs uses the given encoding: U+00E9 becomes E9 there, but C3 A9
    // in ws and sc URLs and in paths. U+4E00 has no windows-1252 form, so it turns into the text
    // &#19968; whose "&", "#" and ";" are percent-encoded, while the fragment stays UTF-8. UTF-16
    // labels fall back to UTF-8, and latin1 is a label of windows-1252.
    struct Case {
        char const* input;
        char const* encoding;
        char const* expected;
    } const cases[] = {
        {"http://h/?\xC3\xA9", "windows-1252", "http://h/?%E9"},
        {"ws://h/?\xC3\xA9", "windows-1252", "ws://h/?%C3%A9"},
        {"sc://h/?\xC3\xA9", "windows-1252", "sc://h/?%C3%A9"},
        {"http://h/?\xE4\xB8\x80#\xE4\xB8\x80", "windows-1252", "http://h/?%26%2319968%3B#%E4%B8%80"},
        {"http://h/?\xC3\xA9", "utf-16le", "http://h/?%C3%A9"},
        {"http://h/\xC3\xA9?\xC3\xA9", "latin1", "http://h/%C3%A9?%E9"},
    };
    for (auto const& c : cases) {
        InputForms const forms{std::string_view(c.input)};
        for (auto const& view : forms.views())
            EXPECT_EQ(href_or_failure(URL::parse(view, std::nullopt, c.encoding)), c.expected) << testing::PrintToString(view) << " in " << c.encoding;
    }
}

TEST(UrlParser, BaseAndEncodingAsOneArgument)
{
    auto const base = URL::parse("http://h/a/b");
    ASSERT_TRUE(base);
    EXPECT_EQ(href_or_failure(URL::parse("c d?\xC3\xA9", {.base = base->view(), .encoding = "windows-1252"})), "http://h/a/c%20d?%E9");
    // Default arguments carry no base, so a relative input fails.
    EXPECT_EQ(href_or_failure(URL::parse("c", url::ParseArguments{})), "<failure>");
    // Another URL's serialization parses anew: a path that a setter left
    // with dot segments loses them.
    auto edited = URL::parse("sc://h/x");
    ASSERT_TRUE(edited);
    // Each segment is a pointer with its byte length, so the two have to be kept in step.
    std::pair<char const*, std::size_t> const segments[] = {{"a", 1}, {"..", 2}, {"b", 1}};
    edited->set_path_segments(segments);
    EXPECT_EQ(edited->serialize(), "sc://h/a/../b");
    EXPECT_EQ(href_or_failure(URL::parse(edited->view(), {.encoding = "windows-1252"})), "sc://h/b");
}

TEST(UrlParser, IllFormedInputReadsAsReplacementCharacters)
{
    // An encoded surrogate in UTF-8 and an unpaired surrogate in UTF-16.
    EXPECT_EQ(href_or_failure(URL::parse(std::string_view("http://h/\xED\xA0\x80"))), "http://h/%EF%BF%BD");
    // The lead surrogate D800 ends the string with no trail surrogate after it, so U+FFFD takes
    // its place and is written as the UTF-8 bytes EF BF BD.
    std::u16string const lone{u"http://h/?a\xD800"};
    EXPECT_EQ(href_or_failure(URL::parse(url::InputView::utf16(lone))), "http://h/?a%EF%BF%BD");
    // FF can start no sequence, and C3 lacks the continuation byte it calls for, so each gives its
    // own replacement. The three bytes of the surrogate above give only one between them.
    EXPECT_EQ(href_or_failure(URL::parse(std::string_view("sc:\xFF\xC3"))), "sc:%EF%BF%BD%EF%BF%BD");
}

// One parser run that starts at state on the parsed url with value as input. The result and the
// expected text are separate checks: true may still leave the URL as it was, as when http is asked
// to become sc, whereas each row with false expects an unchanged URL.
struct OverrideCase {
    char const* url;
    url::ParserState state;
    char const* value;
    bool result;
    char const* expected;
};

// A port run keeps the digits before the first other character, so 8080abc sets 8080, and setting
// 80 on http removes the port. A scheme change drops a port that has become the default, as 443
// does for https. It is ignored between special and other schemes, towards file when there are
// credentials, and away from file when the host is empty. A URL with a username cannot lose its
// host.
OverrideCase const override_cases[] = {
    {"http://h/", url::ParserState::Port, "8080abc", true, "http://h:8080/"},
    {"http://h/", url::ParserState::Port, "", false, "http://h/"},
    {"http://h:81/", url::ParserState::Port, "80", true, "http://h/"},
    {"http://h/", url::ParserState::Port, "99999", false, "http://h/"},
    {"http://h/p?x#y", url::ParserState::Hostname, "g:1", false, "http://h/p?x#y"},
    {"http://h:1/p", url::ParserState::Host, "g:2", true, "http://g:2/p"},
    {"http://h/", url::ParserState::Hostname, "a b", false, "http://h/"},
    {"sc://u@h/", url::ParserState::Host, "", false, "sc://u@h/"},
    {"sc://h/", url::ParserState::Host, "", true, "sc:///"},
    {"file://h/x", url::ParserState::Hostname, "localhost", true, "file:///x"},
    {"http://h/", url::ParserState::SchemeStart, "https:", true, "https://h/"},
    {"http://h:443/", url::ParserState::SchemeStart, "https:", true, "https://h/"},
    {"http://h/", url::ParserState::SchemeStart, "sc:", true, "http://h/"},
    {"http://u@h/", url::ParserState::SchemeStart, "file:", true, "http://u@h/"},
    {"file:///x", url::ParserState::SchemeStart, "http:", true, "file:///x"},
    {"http://h/", url::ParserState::SchemeStart, "1x:", false, "http://h/"},
    {"http://h/a?q#f", url::ParserState::PathStart, "b/../c d", true, "http://h/c%20d?q#f"},
    {"sc:", url::ParserState::PathStart, "", true, "sc:/"},
    {"sc:", url::ParserState::PathStart, "//x", true, "sc:/.//x"},
    {"http://h/p#f", url::ParserState::Query, "a#b c", true, "http://h/p?a%23b%20c#f"},
    {"http://h/p?x", url::ParserState::Fragment, "a b", true, "http://h/p?x#a%20b"},
    // Runs that the URL Standard's setters never make change nothing.
    {"sc:/.//x?q", url::ParserState::Port, "81", false, "sc:/.//x?q"},
    {"sc:abc?x", url::ParserState::Path, "../y", false, "sc:abc?x"},
    {"sc:abc?x", url::ParserState::Path, "y", false, "sc:abc?x"},
    {"http://h/p?q", url::ParserState::Authority, "u@g", false, "http://h/p?q"},
    {"http://h/p?q", url::ParserState::Relative, "x", false, "http://h/p?q"},
    {"http://h/p?q", url::ParserState::RelativeSlash, "/x", false, "http://h/p?q"},
    {"http://h/p?q", url::ParserState::SpecialAuthoritySlashes, "//g", false, "http://h/p?q"},
    {"file:///p?q", url::ParserState::FileSlash, "/g", false, "file:///p?q"},
    // A host before an opaque path would run into it, and an opaque path
    // after a list path would join its last segment.
    {"sc:abc", url::ParserState::Hostname, "h", false, "sc:abc"},
    {"mailto:x@y?q#f", url::ParserState::Hostname, "evil.com", false, "mailto:x@y?q#f"},
    {"sc:abc", url::ParserState::Host, "h:1", false, "sc:abc"},
    {"sc:abc", url::ParserState::FileHost, "h", false, "sc:abc"},
    {"http://h/p", url::ParserState::OpaquePath, "x y", false, "http://h/p"},
    {"http://h/p?q", url::ParserState::File, "x", true, "file:///x"},
    {"file://h/p", url::ParserState::FileHost, "g", true, "file://g/p"},
};

TEST(UrlParser, StateOverrideRunsChangeOnlyTheirComponent)
{
    for (auto const& c : override_cases) {
        auto url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        // The driver appends to the component it runs on: callers empty it
        // first, as the setters do.
        if (c.state == url::ParserState::PathStart)
            url->clear_path();
        if (c.state == url::ParserState::Query)
            url->set_query(std::nullopt);
        // The setup follows the state of the row, so a new row for another appending state needs
        // its own clearing here.
        if (c.state == url::ParserState::Fragment)
            url->set_fragment(std::nullopt);
        InputForms const forms{std::string_view(c.value)};
        for (auto const& view : forms.views()) {
            // A run edits its URL in place, so each storage form starts from a fresh copy instead
            // of the previous form's result.
            auto copy = *url;
            EXPECT_EQ(URL::set_with_state_override(copy, view, static_cast<std::uint8_t>(c.state), {}), c.result) << c.url << " with " << c.value;
            EXPECT_EQ(copy.serialize(), std::string_view(c.expected)) << c.url << " with " << c.value;
            EXPECT_TRUE(copy.view().is_consistent()) << copy.serialize();
        }
    }
}

TEST(UrlParser, TrimsAndStripsBeforeParsing)
{
    // The outer spaces and the leading tab go with trimming, and the newline between b and c is
    // left for stripping.
    InputForms const forms{std::string_view(" \tab\nc ")};
    for (auto const& view : forms.views()) {
        // The stripped view can point into this buffer, so the buffer has to outlive it.
        ak::Vector<char16_t> storage;
        auto const stripped = url::strip_tab_and_newline(view.trimmed(), storage);
        ak::String text;
        stripped.append_utf8(text);
        EXPECT_EQ(text, "abc");
        // Stripped text is UTF-16 whichever form the input had.
        EXPECT_EQ(stripped.encoding(), url::InputEncoding::Utf16);
    }
    url::InputView const clean{std::string_view("abc")};
    ak::Vector<char16_t> storage;
    // With nothing to strip, the input's own data comes back and no copy is made.
    EXPECT_EQ(url::strip_tab_and_newline(clean, storage).data(), clean.data());
}

}
