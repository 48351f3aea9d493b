#include <LibUnicode/FFI/IDNA.h>
#include <LibUnicode/unicode.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The URL Standard's options: only bidi and joiner checks.
constexpr unicode::DomainToAsciiOptions url_options{.check_bidi = true, .check_joiners = true};

std::vector<std::uint16_t> utf16(std::u16string_view text) { return {text.begin(), text.end()}; }

std::optional<std::string> to_ascii(std::u16string_view domain, unicode::DomainToAsciiOptions const& options = url_options)
{
    auto const units = utf16(domain);
    auto const ascii = unicode::domain_to_ascii(units, options);
    if (!ascii.has_value())
        return {};
    return std::string{ascii->begin(), ascii->end()};
}

std::string printable(std::u16string_view text)
{
    std::string result;
    for (auto unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            result += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04X", unit);
            result += escape;
        }
    }
    return result;
}

}

TEST(DomainToAscii, Conversions)
{
    std::u16string const letters_64(64, u'a');
    struct Case {
        std::u16string domain;
        unicode::DomainToAsciiOptions options;
        std::optional<std::string> ascii;
    };
    Case const cases[] = {
        {u"xn--zca.de", url_options, "xn--zca.de"},
        {u"XN--ZCA.DE", url_options, "xn--zca.de"},
        {u"example.com", url_options, "example.com"},
        // Length and hyphen errors are the URL parser's to ignore.
        {u"a..b", url_options, "a..b"},
        {u"-a.b", url_options, "-a.b"},
        {u"ab--c.d", url_options, "ab--c.d"},
        {u"a\u00ADb.c", url_options, "ab.c"},
        {u"\uFF21\uFF22\uFF23\u3002com", url_options, "abc.com"},
        {u"\u00DF.de", url_options, "xn--zca.de"},
        {u"\u00DF.de", {.check_bidi = true, .check_joiners = true, .transitional_processing = true}, "ss.de"},
        // A label of right-to-left letters may not start with a digit.
        {u"1\u0627.com", url_options, std::nullopt},
        {u"\u05D0\u05D1.com", url_options, "xn--4dbc.com"},
        {u"a\u200Db.com", url_options, std::nullopt},
        // A joiner after a virama is allowed.
        {u"\u0915\u094D\u200C\u0915.com", url_options, "xn--11ba1ow90g.com"},
        {letters_64 + u".com", url_options, std::string(64, 'a') + ".com"},
        {letters_64 + u".com", {.check_bidi = true, .check_joiners = true, .verify_dns_length = true}, std::nullopt},
        {u"-a.b", {.check_hyphens = true}, std::nullopt},
        {u"a_b.com", url_options, "a_b.com"},
        {u"a_b.com", {.use_std3_ascii_rules = true}, std::nullopt},
        {u"xn--a.com", url_options, std::nullopt},
        // ICU keeps an invalid Punycode label as it is when its error is
        // ignored, which leaves non-ASCII text: no ASCII host.
        {u"xn--\u00E9.com", url_options, std::nullopt},
        {u"xn--\u00E9.com", {.check_bidi = true, .check_joiners = true, .ignore_invalid_punycode = true}, std::nullopt},
        {u"\uFFFD.com", url_options, std::nullopt},
        {u"", url_options, ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(to_ascii(c.domain, c.options), c.ascii) << printable(c.domain);
}

TEST(DomainToAscii, TheFlatEntryCallsBackOnceOrNotAtAll)
{
    struct Calls {
        int count{0};
        bool non_null{false};
    };
    auto const record = [](void* context, std::uint8_t const* ascii, std::size_t) {
        auto& calls = *static_cast<Calls*>(context);
        ++calls.count;
        calls.non_null = ascii != nullptr;
    };
    std::uint8_t const options[UNICODE_DOMAIN_TO_ASCII_OPTION_COUNT]{0, 1, 1, 0, 0, 0, 0};

    std::uint16_t const unit = 0;
    Calls empty;
    unicode_domain_to_ascii(&unit, 0, options, &empty, record);
    EXPECT_EQ(empty.count, 1);
    EXPECT_TRUE(empty.non_null);

    // Too long to hand to ICU: refused before a unit is read.
    Calls too_long;
    unicode_domain_to_ascii(&unit, std::size_t{1} << 31, options, &too_long, record);
    EXPECT_EQ(too_long.count, 0);

    std::u16string const bidi = u"1\u0627.com";
    Calls refused;
    unicode_domain_to_ascii(reinterpret_cast<std::uint16_t const*>(bidi.data()), bidi.size(), options, &refused, record);
    EXPECT_EQ(refused.count, 0);
}
