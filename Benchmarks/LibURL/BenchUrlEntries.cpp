#include <LibURL/FFI/URL.h>
#include <LibURL/SecondHalf/url/parser.h>
#include <benchmark/benchmark.h>
#include <libpsl.h>
#include <string>
#include <vector>

// The flat entries against the C++ calls behind them, on the same URLs; and
// registrable domains through the entry against libpsl's own
// psl_registrable_domain over the same built-in list.

namespace {

std::vector<std::string> const urls = {
    "https://www.example.com/",
    "https://user:pass@sub.example.com:8080/p/a/t/h?query=string#hash",
    "http://example.org/search?q=url+parser&lang=en",
    "HTTP://EXAMPLE.COM/A/./B/../C",
    "http://127.0.0.1:3000/api/v1/items",
    "http://[2001:db8::1]:8443/path",
    "file:///home/user/documents/report.pdf",
    "mailto:someone@example.com?subject=hello",
};

std::vector<std::string> const hosts = {
    "www.example.com",
    "a.b.c.example.co.uk",
    "example.org",
    "foo.github.io",
    "deep.sub.domain.example.com.au",
    "localhost",
    "co.uk",
    "x.y.z.blogspot.com",
};

TextViewFFI utf8(std::string const& text) { return {reinterpret_cast<uint8_t const*>(text.data()), nullptr, nullptr, text.size()}; }

void sink_record(void* context, URLRecordFFI const* record) { *static_cast<std::size_t*>(context) += record ? record->serialization_length : 0; }

void EntryParse(benchmark::State& state)
{
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& url : urls)
            benchmark::DoNotOptimize(url_parse(nullptr, nullptr, 0, &total, sink_record, utf8(url)));
    }
    state.counters["parses/s"] = benchmark::Counter(static_cast<double>(state.iterations() * urls.size()), benchmark::Counter::kIsRate);
}

void DirectParse(benchmark::State& state)
{
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& url : urls) {
            auto const parsed = url::URL::parse(url);
            total += parsed ? parsed->serialize().size() : 0;
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["parses/s"] = benchmark::Counter(static_cast<double>(state.iterations() * urls.size()), benchmark::Counter::kIsRate);
}

void EntrySetQuery(benchmark::State& state)
{
    auto const parsed = url::URL::parse("https://user:pass@sub.example.com:8080/p/a/t/h?query=string#hash");
    auto const text = parsed->serialize();
    auto const& o = parsed->offsets();
    URLRecordFFI const record{reinterpret_cast<uint8_t const*>(text.data()), text.size(), o.scheme_end, o.username_end, o.host_start, o.host_end, o.path_start, o.query_start, o.fragment_start, o.port, o.has_port, static_cast<uint8_t>(o.host_kind), static_cast<uint8_t>(o.scheme_type), o.has_opaque_path, nullptr};
    std::string const query = "a=1&b=2";
    std::size_t total = 0;
    for (auto _ : state)
        url_set_query(&record, reinterpret_cast<uint8_t const*>(query.data()), query.size(), &total, sink_record);
    benchmark::DoNotOptimize(total);
}

void DirectSetQuery(benchmark::State& state)
{
    auto const parsed = url::URL::parse("https://user:pass@sub.example.com:8080/p/a/t/h?query=string#hash");
    std::size_t total = 0;
    for (auto _ : state) {
        auto copy = *parsed;
        copy.set_query("a=1&b=2");
        total += copy.serialize().size();
    }
    benchmark::DoNotOptimize(total);
}

void sink_text(void* context, uint8_t const*, size_t length) { *static_cast<std::size_t*>(context) += length; }

void EntryRegistrableDomain(benchmark::State& state)
{
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& host : hosts)
            url_registrable_domain(reinterpret_cast<uint8_t const*>(host.data()), host.size(), &total, sink_text);
    }
    benchmark::DoNotOptimize(total);
    state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(state.iterations() * hosts.size()), benchmark::Counter::kIsRate);
}

void LibpslRegistrableDomain(benchmark::State& state)
{
    auto const* context = psl_builtin();
    std::size_t total = 0;
    for (auto _ : state) {
        for (auto const& host : hosts) {
            auto const* domain = psl_registrable_domain(context, host.c_str());
            total += domain ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(state.iterations() * hosts.size()), benchmark::Counter::kIsRate);
}

}

BENCHMARK(EntryParse);
BENCHMARK(DirectParse);
BENCHMARK(EntrySetQuery);
BENCHMARK(DirectSetQuery);
BENCHMARK(EntryRegistrableDomain);
BENCHMARK(LibpslRegistrableDomain);
