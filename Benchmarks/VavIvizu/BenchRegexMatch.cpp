// Times one anchored match attempt per case on two regex engines over the same UTF-16 text. The
// case table is built once, and each pattern is compiled once for both engines into a second
// table, so entry i of one belongs to entry i of the other and the order must stay the same. A
// static initializer compares the answers before main runs and aborts on a difference, after which
// the two benchmarks time nothing but matching. The width macro has to stand before pcre2.h, which
// uses it to map the unsuffixed names to the 16-bit library.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/vm/vm.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pcre2.h>
#include <string>
#include <vector>

// Anchored attempts of backtracking-heavy patterns (alternations, nested
// groups, lazy loops, backreferences, lookbehind) at one index of UTF-16
// subjects: our machine against PCRE2's interpreter with PCRE2_ANCHORED at
// the same start offset. Every subject holds what the pattern requires, so
// that PCRE2's required-character check, which our search hints will do
// before the machine runs, cannot end an attempt early.

namespace {

// The index counts UTF-16 units and is where the attempt must begin. It is above zero for the two
// lookbehind cases: in "abcdabx" the attempt starts at 6, on the x, so the six units before it are
// there to look back at.
struct Case {
    std::u16string pattern;
    std::u16string subject;
    std::uint64_t index;
};

std::u16string repeated(std::u16string_view piece, std::size_t count)
{
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::vector<Case> const& cases()
{
    static std::vector<Case> const all = {
        {u"(?:a|b|c|d)*e", repeated(u"abcd", 50) + u"e", 0},
        {u"(?:a|ab|abc)*d", repeated(u"abc", 30) + u"d", 0},
        {u"((a+)b)+c", repeated(u"aaab", 30) + u"c", 0},
        {u"(?:(\\w+)\\s)*\\w+\\.", repeated(u"word ", 20) + u"end.", 0},
        {u"(.*?),(.*?),(.*?);", repeated(u"field,", 12) + u"last;", 0},
        {u"<([a-z]+)[^>]*>(.*?)</\\1>", u"<div class=\"x\">" + repeated(u"text ", 40) + u"</div>", 0},
        {u"(\\w+)\\s+\\1\\b", u"hello hello world", 0},
        {u"(?<=ab)c+", u"ab" + repeated(u"c", 100), 2},
        {u"(?<=(?:ab|cd){3})x", u"abcdabx", 6},
        {u"^(?:(\\d+)\\.){3}(\\d+)$", u"192.168.100.254", 0},
        {u"(a|b)*?c", repeated(u"ab", 60) + u"c", 0},
        {u"(a|aa)+?b", repeated(u"a", 30) + u"b", 0},
    };
    return all;
}

struct Compiled {
    regex::bytecode::Program program;
    pcre2_code* pcre2{nullptr};
    pcre2_match_data* match_data{nullptr};
};

// The span borrows the string's storage, so the string must outlive it; the strings passed here
// live in the static case table.
std::span<std::uint16_t const> units_of(std::u16string const& text) { return {reinterpret_cast<std::uint16_t const*>(text.data()), text.size()}; }

std::vector<Compiled>& compiled()
{
    static std::vector<Compiled> all = [] {
        std::vector<Compiled> result;
        for (auto const& entry : cases()) {
            auto const code_points = regex::parser::code_points_from_utf16(units_of(entry.pattern));
            auto parsed = regex::parser::parse_code_points(code_points, regex::Flags{});
            // A pattern that fails to parse makes std::get throw here, before the check below is
            // reached.
            auto program = regex::compiler::compile(std::get<regex::parser::ParsedPattern>(parsed));
            int error = 0;
            PCRE2_SIZE offset = 0;
            auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(entry.pattern.data()), entry.pattern.size(), 0, &error, &offset, nullptr);
            if (!code || !std::holds_alternative<regex::bytecode::Program>(program)) {
                std::fprintf(stderr, "BenchRegexMatch: a pattern does not compile on both sides\n");
                std::abort();
            }
            // Sizing the match data from the pattern gives its vector room for every group, so a
            // successful pcre2_match returns a positive count and not the 0 that means a short
            // vector.
            result.push_back({std::get<regex::bytecode::Program>(std::move(program)), code, pcre2_match_data_create_from_pattern(code, nullptr)});
        }
        return result;
    }();
    return all;
}

// The state is built anew for each attempt and its setup is part of the measured time, while the
// scratch is handed in by the caller and reused across attempts. Any status other than Matched
// counts as no match.
bool ours_matches(Compiled const& entry, Case const& input, regex::vm::VmScratch& scratch)
{
    auto const subject = units_of(input.subject);
    regex::vm::VmState<std::uint16_t> state(entry.program, scratch, subject.data(), subject.size());
    state.begin_attempt(input.index);
    return regex::vm::run(state) == regex::vm::VmStatus::Matched;
}

// A negative result is either no match or an error, and both read as false. The match data is
// written through its pointer even though the entry is const, so two threads must not share an
// entry.
bool pcre2_matches(Compiled const& entry, Case const& input)
{
    return pcre2_match(entry.pcre2, reinterpret_cast<PCRE2_SPTR>(input.subject.data()), input.subject.size(), input.index, PCRE2_ANCHORED,
               entry.match_data, nullptr)
        >= 0;
}

void BM_MatchOurs(benchmark::State& state)
{
    auto const& all = compiled();
    regex::vm::VmScratch scratch;
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i)
            benchmark::DoNotOptimize(ours_matches(all[i], cases()[i], scratch));
    }
    // An item is one attempt, so an iteration adds 12, one per case, and the reported rate is an
    // average over very different patterns.
    state.SetItemsProcessed(state.iterations() * all.size());
}

void BM_MatchPcre2(benchmark::State& state)
{
    auto const& all = compiled();
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i)
            benchmark::DoNotOptimize(pcre2_matches(all[i], cases()[i]));
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

// Both sides must give the same answers, or the comparison would time
// different work.
[[maybe_unused]] bool const s_answers_checked = [] {
    // The tables are function-local statics, built on first use, so this initializer can call them
    // before main without depending on the order of other globals.
    regex::vm::VmScratch scratch;
    auto const& all = compiled();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (ours_matches(all[i], cases()[i], scratch) != pcre2_matches(all[i], cases()[i])) {
            std::fprintf(stderr, "BenchRegexMatch: case %zu answers differently\n", i);
            std::abort();
        }
    }
    return true;
}();

}

BENCHMARK(BM_MatchOurs);
BENCHMARK(BM_MatchPcre2);
