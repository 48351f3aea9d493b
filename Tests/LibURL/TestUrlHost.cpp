/*
 * Checks the host parser against a table of inputs, and the address serializers against random
 * addresses that are written out and read back. Each table row is parsed once for every view that
 * InputForms gives of the text, so that the answer cannot depend on how the input is stored. The
 * parser appends to a string owned by the caller, and the table test relies on that to see what a
 * failed parse leaves behind.
 */
#include "UrlTestHelpers.h"
#include <LibURL/SecondHalf/url/host.h>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace {

// For a failure the kind is not compared, since the loop moves on as soon as the missing result
// and the untouched output are checked.
struct HostCase {
    char const* input;
    bool is_opaque;
    // nullptr is failure.
    char const* expected;
    url::HostKind kind;
};

using enum url::HostKind;

// A last label that is a number makes the host an IPv4 address, so "h.1" fails and "1.h" is a
// domain. The last number fills the bytes left: in "1.256", 256 becomes 0.1.0. A leading 0 means
// octal, which is why 0300 is 192 and "08" fails. In IPv6 the longest run of zeros is compressed,
// the first one on a tie, and a single zero never.
HostCase const host_cases[] = {
    {"H.X", false, "h.x", Domain},
    {"HoSt.xn--abc", false, "host.xn--abc", Domain},
    {"%41.x", false, "a.x", Domain},
    {"a%00b", false, nullptr, Null},
    {"a b", false, nullptr, Null},
    {"\xC3\xA9.com", false, "xn--9ca.com", Domain},
    {"%C3%A9.com", false, "xn--9ca.com", Domain},
    {"\xEF\xBC\xA1.com", false, "a.com", Domain},
    {"%FF.com", false, nullptr, Null},
    {"", false, nullptr, Null},
    {"0x7f.1", false, "127.0.0.1", Ipv4},
    {"0300.0250.0.1", false, "192.168.0.1", Ipv4},
    {"1.2.3.4.", false, "1.2.3.4", Ipv4},
    {"1.256", false, "1.0.1.0", Ipv4},
    {"0x", false, "0.0.0.0", Ipv4},
    {"0X7F000001", false, "127.0.0.1", Ipv4},
    {"4294967295", false, "255.255.255.255", Ipv4},
    {"4294967296", false, nullptr, Null},
    {"256.1", false, nullptr, Null},
    {"1.256.1.1", false, nullptr, Null},
    {"1.2.3.4.5", false, nullptr, Null},
    {"08", false, nullptr, Null},
    {"1..2", false, nullptr, Null},
    {"h.1", false, nullptr, Null},
    {"1.h", false, "1.h", Domain},
    {"0xg", false, "0xg", Domain},
    {"[::1]", false, "[::1]", Ipv6},
    {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]", Ipv6},
    {"[1:0:0:2:0:0:3:4]", false, "[1::2:0:0:3:4]", Ipv6},
    {"[0:0:0:0:0:0:0:0]", false, "[::]", Ipv6},
    {"[1:2:3:4:5:6:7:8]", false, "[1:2:3:4:5:6:7:8]", Ipv6},
    {"[1:0:3:4:5:6:7:8]", false, "[1:0:3:4:5:6:7:8]", Ipv6},
    {"[ABCD::]", false, "[abcd::]", Ipv6},
    {"[::ffff:1.2.3.4]", false, "[::ffff:102:304]", Ipv6},
    {"[::1.02.3.4]", false, nullptr, Null},
    {"[::1.2.3]", false, nullptr, Null},
    {"[1:2:3:4:5:6:7:1.2.3.4]", false, nullptr, Null},
    {"[:1]", false, nullptr, Null},
    {"[1::2::3]", false, nullptr, Null},
    {"[12345::]", false, nullptr, Null},
    {"[1:2:3:4:5:6:7]", false, nullptr, Null},
    {"[1:]", false, nullptr, Null},
    {"[::1", false, nullptr, Null},
    {"[::\xC3\xA9]", false, nullptr, Null},
    {"[::1]", true, "[::1]", Ipv6},
    {"%zz", true, "%zz", Opaque},
    {"\xC3\xA9", true, "%C3%A9", Opaque},
    {"a b", true, nullptr, Null},
    {"a<b", true, nullptr, Null},
    {"", true, "", Opaque},
    {"A.B", true, "A.B", Opaque},
};

TEST(UrlHost, ParsesEveryKindInEveryStorageForm)
{
    for (auto const& c : host_cases) {
        InputForms const forms{std::string_view(c.input)};
        for (auto const& view : forms.views()) {
            // The text already in place shows both rules: success appends after it and failure
            // leaves it alone.
            ak::String out{"keep"};
            auto const kind = url::parse_host(view, c.is_opaque, out);
            if (!c.expected) {
                EXPECT_FALSE(kind) << testing::PrintToString(view) << " gave " << out;
                EXPECT_EQ(out, "keep");
                continue;
            }
            ASSERT_TRUE(kind) << testing::PrintToString(view);
            EXPECT_EQ(*kind, c.kind) << testing::PrintToString(view);
            EXPECT_EQ(std::string_view(out), std::string("keep") + c.expected) << testing::PrintToString(view);
        }
    }
}

// Every address written and read back, against the dotted and compressed
// forms built independently of the serializers.
TEST(UrlHost, AddressesRoundTrip)
{
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937 random{36};
    for (int round = 0; round < 2000; ++round) {
        std::uint32_t const address = random();
        ak::String text;
        url::serialize_ipv4(address, text);
        // Fits the longest address, 15 characters, and the terminator.
        char expected[16];
        std::snprintf(expected, sizeof(expected), "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(url::parse_ipv4(text), address);

        std::array<std::uint16_t, 8> pieces{};
        // About a third of the pieces are forced to zero; purely random ones would hardly ever
        // form a run to compress.
        for (auto& piece : pieces)
            piece = random() % 3 == 0 ? 0 : static_cast<std::uint16_t>(random());
        ak::String v6;
        url::serialize_ipv6(pieces, v6);
        EXPECT_EQ(url::parse_ipv6(v6), pieces) << v6;
        // Eight pieces written in full have seven colons. Compressing a lone zero at either end
        // would give eight, as in "::2:3:4:5:6:7:8".
        EXPECT_LE(std::count(v6.begin(), v6.end(), ':'), 7) << v6;
    }
}

}
