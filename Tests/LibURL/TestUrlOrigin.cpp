/*
 * Checks the site comparison, registrable domains, special schemes and flat FFI form of origins.
 * The comparison and round-trip tests parse a text through origin() and work on the result, while
 * the others call the library helpers directly.
 */
#include <LibURL/SecondHalf/ffi/records.h>
#include <LibURL/SecondHalf/origin.h>
#include <gtest/gtest.h>

namespace {

// The text must parse, because the view is taken whatever the expectation found.
url::Origin origin(char const* text)
{
    auto const parsed = url::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return url::origin_of(parsed->view());
}

TEST(UrlOrigin, SameSiteThroughRegistrableDomains)
{
    // Ports are ignored but schemes must agree. Hosts a.b.co.uk and c.b.co.uk share b.co.uk; co.uk
    // is itself a public suffix, so like an IP address it matches only an equal host. Each data:
    // parse yields a distinct opaque origin.
    struct Case {
        char const* a;
        char const* b;
        bool same_site;
    } const cases[] = {
        {"https://a.b.co.uk/", "https://c.b.co.uk/x", true},
        {"http://a.b.co.uk/", "https://c.b.co.uk/", false},
        {"https://co.uk/", "https://co.uk:444/", true},
        {"https://co.uk/", "https://a.co.uk/", false},
        {"https://a.b.github.io/", "https://c.b.github.io/", true},
        {"https://a.github.io/", "https://b.github.io/", false},
        {"https://1.2.3.4/", "https://1.2.3.4:8/", true},
        {"https://1.2.3.4/", "https://1.2.3.5/", false},
        {"https://[::1]/", "https://[::1]:1/", true},
        {"https://a.example.com/", "https://b.example.com/", true},
        {"blob:https://a.example.com/x", "https://b.example.com/", true},
        {"data:,x", "data:,x", false},
        {"file:///x", "https://a/", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(url::Origin::is_same_site(origin(c.a), origin(c.b)), c.same_site) << c.a << " and " << c.b;

    auto const opaque = url::Origin::new_opaque(false);
    EXPECT_TRUE(url::Origin::is_same_site(opaque, opaque));
    // Opaque origins compare by identity, so a second fresh one differs.
    EXPECT_FALSE(url::Origin::is_same_site(opaque, url::Origin::new_opaque(false)));
    EXPECT_EQ(opaque.serialize(), "null");
}

TEST(UrlOrigin, OnlyDomainsHaveRegistrableDomains)
{
    // The host kind decides before the text does: a.b.co.uk has a registrable domain only as
    // Domain.
    EXPECT_EQ(url::registrable_domain(url::HostKind::Domain, "a.b.co.uk"), ak::String("b.co.uk"));
    EXPECT_EQ(url::registrable_domain(url::HostKind::Domain, ""), std::nullopt);
    EXPECT_EQ(url::registrable_domain(url::HostKind::Ipv4, "1.2.3.4"), std::nullopt);
    EXPECT_EQ(url::registrable_domain(url::HostKind::Ipv6, "[::1]"), std::nullopt);
    EXPECT_EQ(url::registrable_domain(url::HostKind::Opaque, "a.b.co.uk"), std::nullopt);
}

TEST(UrlOrigin, SpecialSchemes)
{
    for (char const* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        EXPECT_TRUE(url::is_special_scheme(scheme)) << scheme;
    // The lookup is exact: callers pass the scheme lowercased and without its colon.
    for (char const* scheme : {"HTTP", "sc", "", "https:"})
        EXPECT_FALSE(url::is_special_scheme(scheme)) << scheme;
    EXPECT_EQ(url::special_scheme_default_port("ftp"), 21);
    EXPECT_EQ(url::special_scheme_default_port("ws"), 80);
    EXPECT_EQ(url::special_scheme_default_port("wss"), 443);
    // Being special does not imply a default port.
    EXPECT_EQ(url::special_scheme_default_port("file"), std::nullopt);
    EXPECT_EQ(url::special_scheme_default_port("sc"), std::nullopt);
}

TEST(UrlOrigin, FlatOriginsRoundTrip)
{
    for (char const* text : {"https://a.example:8443/", "http://[::1]/", "ftp://1.2.3.4/", "data:,x", "file:///x"}) {
        auto const original = origin(text);
        auto const flat = url::ffi::to_ffi(original);
        auto const back = url::ffi::to_origin(flat);
        EXPECT_EQ(back.serialize(), original.serialize()) << text;
        // Serialization alone would miss a lost identity, since a new opaque origin also reads
        // "null".
        EXPECT_TRUE(url::Origin::is_same_site(back, original)) << text;
        if (original.is_opaque()) {
            EXPECT_EQ(back.opaque().from_file_url, original.opaque().from_file_url);
            // An empty scheme and host kind 0 mark an opaque origin in the flat form.
            EXPECT_EQ(flat.scheme_length, 0u);
            EXPECT_EQ(flat.host.kind, 0);
        } else {
            EXPECT_EQ(back.tuple().host, original.tuple().host);
        }
    }
}

}
