// Domain to ASCII of internationalised host names through the flat entry,
// against ICU's UTS #46 conversion on one instance made once.

#include <LibUnicode/FFI/IDNA.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <unicode/idna.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

std::vector<std::u16string> const& hosts()
{
    static std::vector<std::u16string> const hosts{
        u"example.com",
        u"www.b\u00FCcher.de",
        u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444",
        u"\u4F8B\u3048.\u30C6\u30B9\u30C8",
        u"xn--zca.de",
        u"stra\u00DFe.example",
        u"\u05D3\u05D5\u05D2\u05DE\u05D4.\u05D8\u05E1\u05D8",
        u"MAIL.\uFF25\uFF38\uFF21\uFF2D\uFF30\uFF2C\uFF25.org",
    };
    return hosts;
}

// The URL Standard's options: bidi and joiner checks, nontransitional.
constexpr std::uint8_t url_options[UNICODE_DOMAIN_TO_ASCII_OPTION_COUNT]{0, 1, 1, 0, 0, 0, 0};
constexpr std::uint32_t icu_url_options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;

void BM_DomainToAscii(benchmark::State& state)
{
    auto const sink = [](void* context, std::uint8_t const*, std::size_t length) { *static_cast<std::size_t*>(context) += length; };
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& host : hosts())
            unicode_domain_to_ascii(reinterpret_cast<std::uint16_t const*>(host.data()), host.size(), url_options, &total, sink);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hosts().size()));
}

std::unique_ptr<icu::IDNA> make_instance()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> idna{icu::IDNA::createUTS46Instance(icu_url_options, status)};
    return U_FAILURE(status) ? nullptr : std::move(idna);
}

std::size_t icu_to_ascii(icu::IDNA const& idna, std::u16string const& host)
{
    icu::UnicodeString const input{false, host.data(), static_cast<std::int32_t>(host.size())};
    icu::UnicodeString output;
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    idna.nameToASCII(input, output, info, status);
    std::string ascii;
    output.toUTF8String(ascii);
    return ascii.size();
}

void BM_IcuCachedInstance(benchmark::State& state)
{
    auto const idna = make_instance();
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& host : hosts())
            total += icu_to_ascii(*idna, host);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hosts().size()));
}

// What making an instance for each call costs, which the flat entry does.
void BM_IcuInstancePerCall(benchmark::State& state)
{
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& host : hosts())
            total += icu_to_ascii(*make_instance(), host);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hosts().size()));
}

}

BENCHMARK(BM_DomainToAscii);
BENCHMARK(BM_IcuCachedInstance);
BENCHMARK(BM_IcuInstancePerCall);
