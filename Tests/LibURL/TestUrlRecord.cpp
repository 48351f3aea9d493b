/*
 * Checks the edits of a URL record, which holds its serialized text together with offsets that
 * mark the components in it. Tests parse a URL, call setters on it, and mostly hand it to
 * expect_serialization, which compares the text and then parses it afresh to compare the offsets.
 * Edits whose result a parser would write differently are compared by text alone. The last test
 * breaks preconditions and matches the message of each panic.
 */
#include "UrlTestHelpers.h"
#include <ExpectPanic.h>
#include <LibURL/SecondHalf/url/parser.h>
#include <functional>
#include <gtest/gtest.h>

using url::URL;

namespace {

URL parsed(char const* text)
{
    auto url = URL::parse(text);
    EXPECT_TRUE(url) << text;
    // A failed parse has been recorded above; the empty URL lets the test go on without reading an
    // empty optional.
    return url ? std::move(*url) : URL{};
}

void expect_serialization(URL const& url, std::string_view expected)
{
    EXPECT_EQ(url.serialize(), expected);
    EXPECT_TRUE(url.view().is_consistent()) << url.serialize();
    // The edited record is what parsing its text gives.
    auto const reparsed = URL::parse(url.serialize());
    // ASSERT leaves only this helper, not the calling test, and guards the dereference below.
    ASSERT_TRUE(reparsed) << url.serialize();
    // Right text alone is not enough: an edit could leave an offset pointing at the old place, and
    // later edits would then cut the text wrongly.
    EXPECT_EQ(reparsed->offsets(), url.offsets()) << url.serialize();
}

TEST(UrlRecord, CredentialsWriteTheAtSignOnlyWhenNeeded)
{
    struct Case {
        char const* username;
        char const* password;
        char const* expected;
    } const cases[] = {
        {"a", "", "http://a@h/"},
        {"", "b", "http://:b@h/"},
        {"", "", "http://h/"},
        {"a@b", "c:d", "http://a%40b:c%3Ad@h/"},
    };
    for (auto const& c : cases) {
        // Starting with both credentials makes the empty cases prove removal, including that of
        // the colon and the at sign.
        auto url = parsed("http://x:y@h/");
        url.set_username(c.username);
        url.set_password(c.password);
        expect_serialization(url, c.expected);
        EXPECT_EQ(url.offsets().username_end, 7 + url.username().size());
    }
    // Without a host only empty credentials are accepted, and they change nothing.
    auto no_host = parsed("sc:x");
    no_host.set_credentials("", "");
    EXPECT_EQ(no_host.serialize(), "sc:x");
}

TEST(UrlRecord, HostEditsInsertAndRemoveTheAuthority)
{
    auto url = parsed("foo:/x");
    url.set_host(url::HostKind::Opaque, "h");
    expect_serialization(url, "foo://h/x");
    EXPECT_EQ(url.offsets().host_start, 6u);

    // The /. keeps a path that starts with // from being read as a host. It is not part of path(),
    // goes away once a host is set, and must come back when the host is removed.
    auto marked = parsed("sc:/.//x?q#f");
    EXPECT_EQ(marked.path(), "//x");
    marked.set_host(url::HostKind::Opaque, "h");
    expect_serialization(marked, "sc://h//x?q#f");
    marked.set_host_from(parsed("sc:y").view());
    expect_serialization(marked, "sc:/.//x?q#f");
    EXPECT_EQ(marked.path(), "//x");

    auto with_port = parsed("http://u@h:81/p");
    with_port.set_host(url::HostKind::Ipv4, "1.2.3.4");
    expect_serialization(with_port, "http://u@1.2.3.4:81/p");
    with_port.set_host_from(parsed("http://[::1]/").view());
    expect_serialization(with_port, "http://u@[::1]:81/p");
}

TEST(UrlRecord, PortQueryFragmentAndPathEdits)
{
    auto url = parsed("http://h:8080/p");
    url.set_port(std::nullopt);
    expect_serialization(url, "http://h/p");
    url.set_port(1);
    expect_serialization(url, "http://h:1/p");

    auto query = parsed("http://h/p#f");
    query.set_query("a=1");
    expect_serialization(query, "http://h/p?a=1#f");
    query.set_query(std::nullopt);
    expect_serialization(query, "http://h/p#f");
    query.set_fragment(std::nullopt);
    expect_serialization(query, "http://h/p");
    // An empty fragment differs from none: it keeps its # in the text, while nullopt removes it.
    query.set_fragment("");
    expect_serialization(query, "http://h/p#");

    // Components that end where the query or fragment goes stay in place.
    auto empty_path = parsed("sc://h");
    empty_path.set_fragment("f");
    expect_serialization(empty_path, "sc://h#f");
    empty_path.set_query("q");
    expect_serialization(empty_path, "sc://h?q#f");
    EXPECT_EQ(empty_path.path(), "");
    auto empty_host = parsed("sc://");
    empty_host.set_query("");
    expect_serialization(empty_host, "sc://?");
    EXPECT_EQ(empty_host.host(), "");

    auto path = parsed("sc:?q");
    path.set_path("//x", false);
    expect_serialization(path, "sc:/.//x?q");
    path.set_path("/y", false);
    expect_serialization(path, "sc:/y?q");
    // Segments are pairs of pointer and length, and a null pointer with length 0 is an empty
    // segment. The é is stored as given, whereas a parser would percent-encode it, so only the
    // text is compared.
    std::pair<char const*, std::size_t> const segments[] = {{"a", 1}, {nullptr, 0}, {"\xC3\xA9", 2}};
    path.set_path_segments(segments);
    EXPECT_EQ(path.serialize(), "sc:/a//\xC3\xA9?q");
    EXPECT_EQ(path.path_segments(), (ak::Vector<std::string_view>{"a", "", "\xC3\xA9"}));
    path.set_opaque_path("o p");
    EXPECT_EQ(path.serialize(), "sc:o p?q");
    EXPECT_TRUE(path.has_opaque_path());

    auto scheme = parsed("http://h:443/");
    scheme.set_scheme("https");
    // The port stays although 443 is the default for https; a parser would drop it.
    EXPECT_EQ(scheme.serialize(), "https://h:443/");
    EXPECT_EQ(scheme.scheme_type(), url::SchemeType::Https);
}

TEST(UrlRecord, ShorteningKeepsALoneDriveLetter)
{
    struct Case {
        char const* url;
        char const* expected;
    } const cases[] = {
        {"file:///C:", "file:///C:"},
        {"file:///C:/x", "file:///C:"},
        {"file:///x/C:", "file:///x"},
        {"http://h/C:", "http://h"},
        {"http://h/a/b", "http://h/a"},
    };
    for (auto const& c : cases) {
        auto url = parsed(c.url);
        url.shorten_path();
        EXPECT_EQ(url.serialize(), c.expected);
    }
}

TEST(UrlRecord, BrokenPreconditionsStop)
{
    struct Case {
        std::function<void()> body;
        char const* message;
    } const cases[] = {
        {[] { parsed("sc:x").set_credentials("a", ""); }, "assertion failed: username.is_empty() && password.is_empty()"},
        {[] { parsed("sc:x").set_host(url::HostKind::Null, ""); }, "assertion failed: kind != HostKind::Null"},
        {[] { parsed("sc:x").shorten_path(); }, "assertion failed: !url.has_opaque_path()"},
        {[] { parsed("sc:x").set_port(1); }, "assertion failed: !port.has_value() || url.has_host()"},
        {[] { parsed("sc:x").replace_range(2, 9, ""); }, "assertion failed: a URL offset lies on a character boundary inside its serialization"},
        {[] {
             auto url = parsed("sc:/");
             std::pair<char const*, std::size_t> const segment[] = {{"\xC3\xA9", 2}};
             url.set_path_segments(segment);
             // In "sc:/é" the é takes bytes 4 and 5, so offset 5 lies inside the text but splits a
             // character.
             url.replace_range(5, 5, "");
         },
            "assertion failed: a URL offset lies on a character boundary inside its serialization"},
        {[] {
             // These bytes encode the surrogate U+D800, which valid UTF-8 cannot hold.
             std::pair<char const*, std::size_t> const surrogate[] = {{"\xED\xA0\x80", 3}};
             parsed("sc:/").set_path_segments(surrogate);
         },
            "URL strings should be valid UTF-8"},
        {[] {
             auto url = parsed("http://h/");
             (void)URL::set_with_state_override(url, url::InputView(std::string_view("x")), 21);
         },
            "assertion failed: a parser state names a state"},
        {[] { (void)URL::parse("http://h/", std::nullopt, "no-such-encoding"); }, "URL encoding should be a valid encoding label"},
        {[] {
             auto url = parsed("http://h/");
             (void)url::basic_url_parse(url::InputView(std::string_view("x")), url, std::nullopt, std::nullopt, url::ParserState::Relative);
         },
            "relative state requires a base URL"},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(TestSupport::stops_with_panic(c.body, c.message)) << c.message;
}

}
