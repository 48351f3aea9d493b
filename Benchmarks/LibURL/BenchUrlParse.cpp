#include "NodeInput.h"
#include <LibURL/SecondHalf/url/parser.h>
#include <RunProgram.h>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

// A fixed mix of URLs as pages hold them: absolute ones, relative ones
// against a base, IP hosts, file URLs, opaque paths and long paths; and,
// apart, hosts that go through IDNA. Ours parses each from UTF-8; node's URL
// parses the same strings and times itself, without its start-up.

namespace {

struct Entry {
    std::string input;
    std::string base;
};

std::vector<Entry> mixed_corpus()
{
    std::vector<Entry> corpus = {
        {"https://www.example.com/", ""},
        {"https://user:pass@sub.example.com:8080/p/a/t/h?query=string#hash", ""},
        {"http://example.org/search?q=url+parser&lang=en", ""},
        {"HTTP://EXAMPLE.COM/A/./B/../C", ""},
        {"https://cdn.example.net/assets/js/app.min.js?v=1.2.3", ""},
        {"ws://chat.example.com:9000/socket", ""},
        {"ftp://files.example.com/pub/readme.txt", ""},
        {"http://127.0.0.1:3000/api/v1/items", ""},
        {"http://0x7f.1/", ""},
        {"http://[2001:db8::1]:8443/path", ""},
        {"http://[::ffff:192.168.0.1]/", ""},
        {"file:///home/user/documents/report.pdf", ""},
        {"file:///C:/Windows/System32/drivers/etc/hosts", ""},
        {"file://server/share/folder/file.txt", ""},
        {"mailto:someone@example.com?subject=hello", ""},
        {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", ""},
        {"javascript:void(0)", ""},
        {"blob:https://example.com/550e8400-e29b-41d4-a716-446655440000", ""},
        {"sc://opaque.host/path?x#y", ""},
        {"../images/logo.png", "https://www.example.com/docs/guide/index.html"},
        {"/about", "https://www.example.com/docs/guide/index.html"},
        {"?page=2", "https://www.example.com/list?page=1"},
        {"#section-3", "https://www.example.com/article"},
        {"//cdn.example.com/lib.js", "https://www.example.com/"},
        {"style.css", "https://www.example.com/a/b/c/"},
        {"https://example.com/a b/<c>/\"d\"?e f#g h", ""},
        {"https://example.com/%7Euser/%2e%2E/x", ""},
    };
    std::string long_path = "https://example.com";
    for (int i = 0; i < 40; ++i)
        long_path += "/segment" + std::to_string(i);
    corpus.push_back({long_path + "?a=1&b=2&c=3", ""});
    std::string long_query = "https://example.com/search?";
    for (int i = 0; i < 30; ++i)
        long_query += "key" + std::to_string(i) + "=value" + std::to_string(i) + "&";
    corpus.push_back({long_query, ""});
    return corpus;
}

std::vector<Entry> idn_corpus()
{
    return {
        {"https://m\xC3\xBCnchen.example/", ""},
        {"https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/", ""},
        {"http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/path", ""},
        {"https://fa\xC3\x9F.de/", ""},
        {"https://\xC3\xA9t\xC3\xA9.example.com/", ""},
    };
}

std::size_t byte_count(std::vector<Entry> const& corpus)
{
    std::size_t bytes = 0;
    for (auto const& entry : corpus)
        bytes += entry.input.size();
    return bytes;
}

void parse_corpus(benchmark::State& state, std::vector<Entry> const& corpus)
{
    std::vector<std::optional<url::URL>> bases;
    for (auto const& entry : corpus)
        bases.push_back(entry.base.empty() ? std::nullopt : url::URL::parse(entry.base));
    for (auto _ : state) {
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            auto url = bases[i] ? url::URL::parse(corpus[i].input, bases[i]->view()) : url::URL::parse(corpus[i].input);
            benchmark::DoNotOptimize(url);
        }
    }
    state.counters["parses/s"] = benchmark::Counter(static_cast<double>(state.iterations() * corpus.size()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte_count(corpus)));
}

// Node parses the corpus rounds times after a warm-up and prints the
// nanoseconds of the timed rounds.
char const node_script[] = R"(
const lines = require('fs').readFileSync(process.argv[1], 'utf8').split('\n').filter((l) => l.length);
const corpus = lines.map((l) => JSON.parse(l));
const bases = corpus.map(([input, base]) => (base ? new URL(base) : undefined));
const rounds = Number(process.argv[2]);
let sink = 0;
for (let r = 0; r < 2000; ++r)
    for (let i = 0; i < corpus.length; ++i) sink += new URL(corpus[i][0], bases[i]).href.length;
const start = process.hrtime.bigint();
for (let r = 0; r < rounds; ++r)
    for (let i = 0; i < corpus.length; ++i) sink += new URL(corpus[i][0], bases[i]).href.length;
console.log(String(process.hrtime.bigint() - start), sink);
)";

void node_parse_corpus(benchmark::State& state, std::vector<Entry> const& corpus)
{
    std::string lines;
    for (auto const& entry : corpus)
        lines += "[" + json_string(entry.input) + "," + json_string(entry.base) + "]\n";
    TemporaryDirectory const directory;
    directory.write("corpus", lines);
    auto const path = directory.file("corpus");
    constexpr int rounds = 20000;
    for (auto _ : state) {
        auto const outcome = run_program({"node", "-e", node_script, path, std::to_string(rounds)});
        if (outcome.exit_status != 0) {
            state.SkipWithError("node is not installed or failed");
            break;
        }
        state.SetIterationTime(std::stod(outcome.standard_output) / 1e9 / rounds);
    }
    state.counters["parses/s"] = benchmark::Counter(static_cast<double>(state.iterations() * corpus.size()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte_count(corpus)));
}

void UrlParseMixed(benchmark::State& state) { parse_corpus(state, mixed_corpus()); }
void NodeUrlParseMixed(benchmark::State& state) { node_parse_corpus(state, mixed_corpus()); }
void UrlParseIdn(benchmark::State& state) { parse_corpus(state, idn_corpus()); }
void NodeUrlParseIdn(benchmark::State& state) { node_parse_corpus(state, idn_corpus()); }

}

BENCHMARK(UrlParseMixed);
BENCHMARK(NodeUrlParseMixed)->UseManualTime()->Iterations(5);
BENCHMARK(UrlParseIdn);
BENCHMARK(NodeUrlParseIdn)->UseManualTime()->Iterations(5);
