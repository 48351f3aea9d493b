// Times the compiling of a fixed corpus of regular expressions by the VavIvizu compiler and by
// PCRE2. The parse-only benchmark repeats the decoding and parsing of the parse-and-compile one,
// so the difference between them is the cost of making bytecode. Before the benchmarks run, a
// static initializer puts each pattern through both compilers and aborts if one refuses it, which
// the timed loops rely on. The macro has to come before pcre2.h, where it makes the plain pcre2
// names stand for the 16-bit library.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parser.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <pcre2.h>
#include <string_view>
#include <vector>

// Patterns as web pages write them and as URL patterns turn their components
// into regular expressions (in unicode_sets mode), in UTF-16 as the engine
// receives them: ours decodes and parses each one, then also compiles it to
// bytecode; PCRE2 compiles each one.

namespace {

// Web sets neither flag; the other two set one each in flags_of(). The PCRE2 side treats Unicode
// and UnicodeSets alike.
enum class Dialect {
    Web,
    Unicode,
    UnicodeSets,
};

struct CorpusPattern {
    std::u16string_view pattern;
    Dialect dialect;
};

constexpr CorpusPattern corpus[] = {
    {u"^(?:\\/(?<id>[^\\/#\\?]+?))[\\/#\\?]?$", Dialect::UnicodeSets},
    {u"^([^\\/#\\?]+?)$", Dialect::UnicodeSets},
    {u"^(.*)$", Dialect::UnicodeSets},
    {u"^(?:(?:https?))$", Dialect::UnicodeSets},
    {u"^(?:\\/books(?:\\/([^\\/#\\?]+?))?)[\\/#\\?]?$", Dialect::UnicodeSets},
    {u"^(?:\\/api\\/v(?<version>\\d+)\\/users\\/(?<user>[^\\/#\\?]+?)(?:\\/posts(?:\\/([^\\/#\\?]+?))?)?)$", Dialect::UnicodeSets},
    {u"^(?:(?:[^\\.]+?)\\.example\\.com)$", Dialect::UnicodeSets},
    {u"^(?:\\/(?:foo|bar)\\/(.*))$", Dialect::UnicodeSets},
    {u"^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$", Dialect::Web},
    {u"^(https?):\\/\\/([^\\/:]+)(?::(\\d+))?(\\/[^?#]*)?(?:\\?([^#]*))?(?:#(.*))?$", Dialect::Web},
    {u"^\\d{4}-\\d{2}-\\d{2}$", Dialect::Web},
    {u"^\\s+|\\s+$", Dialect::Web},
    {u"\\b(?:function|var|let|const|class)\\b", Dialect::Web},
    {u"^#(?:[0-9a-fA-F]{3}){1,2}$", Dialect::Web},
    {u"^(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)$", Dialect::Web},
    {u"(iPhone|iPad|iPod).*OS (\\d+)_(\\d+)", Dialect::Web},
    {u"^[\\w-]+$", Dialect::Web},
    {u"(?<year>\\d{4})-(?<month>\\d{2})-(?<day>\\d{2})", Dialect::Web},
    {u"[\\u4e00-\\u9fa5]+", Dialect::Web},
    {u"\\p{L}+(?:['\\-]\\p{L}+)*", Dialect::Unicode},
    {u"\"(?:[^\"\\\\]|\\\\.)*\"", Dialect::Web},
    {u"<\\/?([a-z][a-z0-9]*)\\b[^>]*>", Dialect::Web},
    {u"^\\+?[1-9]\\d{1,14}$", Dialect::Web},
    {u"(?:^|\\s)(#[\\w\\u00C0-\\u024F]+)", Dialect::Web},
    {u"^(?=.*[a-z])(?=.*[A-Z])(?=.*\\d)(?=.*[^\\w\\s]).{8,}$", Dialect::Web},
    {u"\\$\\{([^}]+)\\}", Dialect::Web},
    {u"([.*+?^=!:${}()|\\[\\]\\/\\\\])", Dialect::Web},
    {u"^(?:[a-z0-9-]+\\.)+[a-z]{2,}$", Dialect::Web},
};

regex::Flags flags_of(CorpusPattern const& entry)
{
    return regex::Flags{.unicode = entry.dialect == Dialect::Unicode, .unicode_sets = entry.dialect == Dialect::UnicodeSets};
}

// Only a view of the same units: the pattern's storage has to outlive it, which string literals
// do.
std::span<std::uint16_t const> units_of(std::u16string_view pattern) { return {reinterpret_cast<std::uint16_t const*>(pattern.data()), pattern.size()}; }

void BM_ParseCorpus(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& entry : corpus) {
            auto const code_points = regex::parser::code_points_from_utf16(units_of(entry.pattern));
            auto parsed = regex::parser::parse_code_points(code_points, flags_of(entry));
            // Without this the optimizer could drop a result nobody reads, and the work with it.
            benchmark::DoNotOptimize(parsed);
        }
    }
    // One item is one pattern: the corpus has 28, so 1000 iterations count as 28000.
    state.SetItemsProcessed(state.iterations() * std::size(corpus));
}

void BM_ParseAndCompileCorpus(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& entry : corpus) {
            auto const code_points = regex::parser::code_points_from_utf16(units_of(entry.pattern));
            auto const parsed = regex::parser::parse_code_points(code_points, flags_of(entry));
            // std::get would throw on a parse error; the check at start-up has ruled that out for
            // the corpus.
            auto program = regex::compiler::compile(std::get<regex::parser::ParsedPattern>(parsed));
            benchmark::DoNotOptimize(program);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::size(corpus));
}

// Returns null when PCRE2 refuses the pattern; otherwise the caller owns the code and has to free
// it. The length is given in 16-bit units, so no terminating zero is needed.
pcre2_code* pcre2_compile_pattern(CorpusPattern const& entry)
{
    // \u escapes as JavaScript writes them; UTF and Unicode properties for
    // the patterns that are read in unicode mode.
    std::uint32_t options = PCRE2_ALT_BSUX;
    if (entry.dialect != Dialect::Web)
        options |= PCRE2_UTF | PCRE2_UCP;
    // Nobody reads these two, but pcre2_compile() fails when either pointer is null.
    int error = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(entry.pattern.data()), entry.pattern.size(), options, &error, &offset, nullptr);
}

void BM_Pcre2CompileCorpus(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& entry : corpus) {
            auto* code = pcre2_compile_pattern(entry);
            benchmark::DoNotOptimize(code);
            // Freed inside the loop, as memory would otherwise grow with each iteration; the
            // freeing is part of the measured time.
            pcre2_code_free(code);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::size(corpus));
}

// Both sides must accept the whole corpus, or the comparison would time
// error paths.
[[maybe_unused]] bool const s_corpus_checked = [] {
    for (auto const& entry : corpus) {
        auto* code = pcre2_compile_pattern(entry);
        auto const code_points = regex::parser::code_points_from_utf16(units_of(entry.pattern));
        auto const parsed = regex::parser::parse_code_points(code_points, flags_of(entry));
        // The order matters: || stops at the first failure, so std::get is reached only when the
        // parse succeeded.
        if (!code || !std::holds_alternative<regex::parser::ParsedPattern>(parsed)
            || !std::holds_alternative<regex::bytecode::Program>(regex::compiler::compile(std::get<regex::parser::ParsedPattern>(parsed)))) {
            std::fprintf(stderr, "BenchRegexCompile: a corpus pattern does not compile on both sides\n");
            std::abort();
        }
        pcre2_code_free(code);
    }
    // The value itself is not used; the variable exists so that its initializer runs.
    return true;
}();

}

BENCHMARK(BM_ParseCorpus);
BENCHMARK(BM_ParseAndCompileCorpus);
BENCHMARK(BM_Pcre2CompileCorpus);
