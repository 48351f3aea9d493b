#include "NodeInput.h"
#include <LibURL/SecondHalf/pattern/pattern.h>
#include <RunProgram.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// URL patterns as pages write them, created (tokenize, parse, eight
// expression compiles) and matched against URLs; the independent
// implementation in node (urlpattern-polyfill, installed into the build
// folder when missing) does the same with the same texts and times itself.

namespace {

std::vector<std::string> const patterns = {
    "https://example.com/books/:id",
    "https://*.example.com/assets/*.js",
    "http{s}?://:subdomain.example.org/api/v(\\d+)/users/:user/posts/:post?",
    "https://shop.example.net/:category/:item([a-z0-9\\-]+)?color=:color#reviews",
    "*://*/favicon.ico",
    "https://example.com/docs{/:section}*",
    "https://cdn.example.com/:version(\\d+\\.\\d+)/:file.:ext",
    "wss://chat.example.com/rooms/:room",
};

std::vector<std::string> const inputs = {
    "https://example.com/books/42",
    "https://static.example.com/assets/app.min.js",
    "https://eu.example.org/api/v2/users/ann/posts",
    "https://shop.example.net/shoes/runner-2000?color=red#reviews",
    "http://localhost:8080/favicon.ico",
    "https://example.com/docs/guide/install/linux",
    "https://cdn.example.com/3.14/lib.js",
    "wss://chat.example.com/rooms/lobby",
    "https://example.com/other/path?x=1",
};

void UrlPatternCreate(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& text : patterns) {
            auto pattern = url::pattern::URLPattern::create(ak::String(text), std::nullopt, 1);
            if (pattern.is_error()) {
                state.SkipWithError(std::string(pattern.error().text).c_str());
                return;
            }
            benchmark::DoNotOptimize(pattern);
        }
    }
    state.counters["patterns/s"] = benchmark::Counter(static_cast<double>(state.iterations() * patterns.size()), benchmark::Counter::kIsRate);
}

void UrlPatternMatch(benchmark::State& state)
{
    std::vector<url::pattern::URLPattern> compiled;
    for (auto const& text : patterns) {
        auto pattern = url::pattern::URLPattern::create(ak::String(text), std::nullopt, 1);
        if (pattern.is_error()) {
            state.SkipWithError(std::string(pattern.error().text).c_str());
            return;
        }
        compiled.push_back(pattern.release_value());
    }
    for (auto _ : state) {
        for (auto const& pattern : compiled) {
            for (auto const& input : inputs) {
                auto result = pattern.match(ak::String(input), std::nullopt);
                benchmark::DoNotOptimize(result);
            }
        }
    }
    state.counters["matches/s"] = benchmark::Counter(static_cast<double>(state.iterations() * patterns.size() * inputs.size()), benchmark::Counter::kIsRate);
}

// Prints the nanoseconds of the timed rounds after a warm-up.
char const node_script[] = R"(
const { URLPattern } = require('urlpattern-polyfill');
const data = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
const mode = process.argv[2];
const rounds = Number(process.argv[3]);
const compiled = data.patterns.map((p) => new URLPattern(p));
let sink = 0;
function round() {
    if (mode === 'create') {
        for (const p of data.patterns) sink += new URLPattern(p).pathname.length;
    } else {
        for (const p of compiled) for (const i of data.inputs) sink += p.exec(i) === null ? 0 : 1;
    }
}
for (let r = 0; r < 200; ++r) round();
const start = process.hrtime.bigint();
for (let r = 0; r < rounds; ++r) round();
console.log(String(process.hrtime.bigint() - start), sink);
)";

std::string json_list(std::vector<std::string> const& texts)
{
    std::string out = "[";
    for (auto const& text : texts)
        out += (out.size() > 1 ? "," : "") + json_string(text);
    return out + "]";
}

bool reference_installed()
{
    std::string const folder = URL_PATTERN_NPM_FOLDER;
    if (std::filesystem::exists(folder + "/node_modules/urlpattern-polyfill"))
        return true;
    std::filesystem::create_directories(folder);
    return run_program({"npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "urlpattern-polyfill@10.1.0"}).exit_status == 0;
}

void node_run(benchmark::State& state, char const* mode, std::size_t operations_per_round)
{
    if (!reference_installed()) {
        state.SkipWithError("node or the reference package is not installed");
        return;
    }
    TemporaryDirectory const directory;
    directory.write("corpus", "{\"patterns\":" + json_list(patterns) + ",\"inputs\":" + json_list(inputs) + "}");
    auto const path = directory.file("corpus");
    setenv("NODE_PATH", URL_PATTERN_NPM_FOLDER "/node_modules", 1);
    int const rounds = std::string_view(mode) == "create" ? 2000 : 500;
    for (auto _ : state) {
        auto const outcome = run_program({"node", "-e", node_script, path, mode, std::to_string(rounds)});
        if (outcome.exit_status != 0) {
            state.SkipWithError(outcome.standard_error.c_str());
            break;
        }
        state.SetIterationTime(std::stod(outcome.standard_output) / 1e9 / rounds);
    }
    state.counters[std::string_view(mode) == "create" ? "patterns/s" : "matches/s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * operations_per_round), benchmark::Counter::kIsRate);
}

void NodeUrlPatternCreate(benchmark::State& state) { node_run(state, "create", patterns.size()); }
void NodeUrlPatternMatch(benchmark::State& state) { node_run(state, "match", patterns.size() * inputs.size()); }

}

BENCHMARK(UrlPatternCreate);
BENCHMARK(NodeUrlPatternCreate)->UseManualTime()->Iterations(3);
BENCHMARK(UrlPatternMatch);
BENCHMARK(NodeUrlPatternMatch)->UseManualTime()->Iterations(3);
