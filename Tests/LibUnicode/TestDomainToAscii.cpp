#include "NodeProcess.h"
#include <LibUnicode/FFI/IDNA.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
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

TEST(DomainToAscii, TheResultCallbackRefusesANullPointerWithALength)
{
    auto const outcome = TestSupport::run_in_child([] {
        std::optional<ak::Vector<std::uint8_t>> slot;
        unicode::domain_to_ascii_result(&slot, nullptr, 3);
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("a non-empty slice from a null pointer"), std::string::npos) << outcome.standard_error;
}

namespace {

// Labels from old, stable blocks only, so that no answer can depend on which
// Unicode version node or ICU knows; no forbidden host code points and no
// numeric last label, which node's URL host parser refuses or reads as IPv4
// before any domain to ASCII.
class DomainGenerator {
public:
    std::u16string next()
    {
        std::u16string domain;
        auto const labels = pick(1, 3);
        for (unsigned label = 0; label < labels; ++label) {
            append_label(domain);
            domain += separators[pick(0, std::size(separators) - 1)];
        }
        domain += top_level_domains[pick(0, std::size(top_level_domains) - 1)];
        return domain;
    }

private:
    struct Pool {
        char16_t first;
        char16_t last;
        unsigned weight;
    };
    static constexpr Pool pools[] = {
        {u'a', u'z', 12},
        {u'A', u'Z', 2},
        {u'0', u'9', 3},
        {u'-', u'-', 2},
        {0x00DF, 0x00DF, 1}, // sharp s, a deviation character
        {0x03C2, 0x03C2, 1}, // final sigma, another one
        {0x200C, 0x200D, 2}, // joiners
        {0x00AD, 0x00AD, 1}, // soft hyphen, mapped away
        {0x0301, 0x0301, 1}, // a combining mark
        {0x03B1, 0x03C9, 2}, // Greek
        {0x0430, 0x044F, 2}, // Cyrillic
        {0x05D0, 0x05EA, 3}, // Hebrew, right to left
        {0x0628, 0x063A, 3}, // Arabic letters
        {0x0660, 0x0669, 1}, // Arabic-Indic digits
        {0x0915, 0x0939, 1}, // Devanagari letters
        {0x094D, 0x094D, 1}, // virama, which lets a joiner follow
        {0x4E00, 0x4E80, 1}, // Han
        {0xAC00, 0xAC50, 1}, // Hangul
        {0xFF41, 0xFF5A, 1}, // fullwidth Latin
        {0xFF10, 0xFF19, 1}, // fullwidth digits
    };
    static constexpr char16_t const* separators[] = {u".", u".", u".", u"\u3002", u"\uFF0E"};
    static constexpr char16_t const* top_level_domains[] = {u"com", u"de", u"org"};
    static constexpr char16_t const* ace_labels[] = {u"xn--zca", u"xn--4dbc", u"xn--mgbh0fb", u"xn--e1afmkfd", u"xn--a", u"xn--", u"xn--ab-", u"xn--zz9"};

    unsigned pick(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>{low, high}(m_random); }

    void append_label(std::u16string& domain)
    {
        if (pick(0, 9) == 0) {
            domain += ace_labels[pick(0, std::size(ace_labels) - 1)];
            return;
        }
        unsigned total_weight = 0;
        for (auto const& pool : pools)
            total_weight += pool.weight;
        auto const length = pick(1, 8);
        for (unsigned i = 0; i < length; ++i) {
            auto choice = pick(0, total_weight - 1);
            for (auto const& pool : pools) {
                if (choice < pool.weight) {
                    domain += static_cast<char16_t>(pick(pool.first, pool.last));
                    break;
                }
                choice -= pool.weight;
            }
        }
    }

    std::mt19937 m_random{20261218};
};

std::string json_string(std::u16string_view text)
{
    std::string json = "\"";
    for (auto unit : text) {
        char escape[8];
        std::snprintf(escape, sizeof(escape), "\\u%04x", unit);
        json += escape;
    }
    return json + "\"";
}

// Node prints each answer as a JSON string of ASCII, "" for a failure.
std::vector<std::string> node_domains_to_ascii(std::vector<std::u16string> const& domains)
{
    std::string input;
    for (auto const& domain : domains)
        input += json_string(domain) + "\n";
    return run_node("const url = require('url');"
                    "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(line => line.length);"
                    "process.stdout.write(lines.map(line => url.domainToASCII(JSON.parse(line)) + '\\n').join(''));",
        input);
}

// Why node accepts domains that ICU refuses, each checked by converting the
// domain again without the check that refused it.
enum class Difference {
    // Node's bidi check is looser than the bidi rule (RFC 5893) as UTS #46
    // applies it: it lets a right-to-left label start with a digit ("1\u0627")
    // and does not count Arabic-Indic digits (bidi class AN) as right to left.
    BidiRule,
    // Node lets a zero width non-joiner stand between letters that make no
    // joining context (RFC 5892, appendix A.1).
    JoinerContext,
    // Node takes an "xn--" label whose Punycode decodes to ASCII only
    // ("xn--ab-" is "ab"), which is no valid ACE label; ICU refuses it.
    AsciiAceLabel,
};
constexpr char const* difference_names[] = {"the bidi rule", "the joiner context", "an ASCII-only ACE label"};

std::optional<Difference> explain(std::u16string_view domain, std::optional<std::string> const& ours, std::string const& node)
{
    if (ours.has_value() || node.empty())
        return {};
    auto const converts_to_node = [&](unicode::DomainToAsciiOptions const& options) {
        auto const units = utf16(domain);
        auto const ascii = unicode::domain_to_ascii(units, options);
        return ascii.has_value() && std::string{ascii->begin(), ascii->end()} == node;
    };
    if (converts_to_node({.check_joiners = true}))
        return Difference::BidiRule;
    if (converts_to_node({.check_bidi = true}) || converts_to_node({}))
        return Difference::JoinerContext;
    if (domain.find(u"xn--ab-") != std::u16string_view::npos)
        return Difference::AsciiAceLabel;
    return {};
}

}

TEST(DomainToAscii, AgreesWithNodeOnGeneratedDomains)
{
    SKIP_WITHOUT_NODE();

    DomainGenerator generator;
    std::vector<std::u16string> domains;
    for (int i = 0; i < 3000; ++i)
        domains.push_back(generator.next());
    auto const answers = node_domains_to_ascii(domains);
    ASSERT_EQ(answers.size(), domains.size());

    std::size_t agreed = 0;
    std::size_t differences[std::size(difference_names)]{};
    std::vector<std::string> unexplained;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        auto const ours = to_ascii(domains[i]);
        if (ours.value_or("") == answers[i]) {
            ++agreed;
        } else if (auto const difference = explain(domains[i], ours, answers[i])) {
            ++differences[static_cast<std::size_t>(*difference)];
        } else {
            unexplained.push_back(printable(domains[i]) + ": ours " + (ours ? "\"" + *ours + "\"" : "fails") + ", node \"" + answers[i] + "\"");
        }
    }
    std::ostringstream report;
    for (std::size_t i = 0; i < unexplained.size() && i < 20; ++i)
        report << unexplained[i] << "\n";
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences:\n"
                                     << report.str();
    // Most domains must take part for the comparison to mean anything.
    EXPECT_GT(agreed, domains.size() / 2);
    std::printf("%zu of %zu domains agree with node; node accepts, where ICU refuses,", agreed, domains.size());
    for (std::size_t i = 0; i < std::size(difference_names); ++i)
        std::printf("%s %zu by %s", i == 0 ? "" : ",", differences[i], difference_names[i]);
    std::printf("\n");
}
