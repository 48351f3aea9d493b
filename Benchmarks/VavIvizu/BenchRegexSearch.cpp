/*
 * Counts all matches of ten patterns in one generated text and times the count per engine, unit
 * width and pattern. The text is built once in UTF-16 and narrowed to Latin-1, so offsets and
 * counts agree between the widths. A row of the pattern table is compiled for the engine under
 * test before the timed loop, and each iteration then walks the whole text. For our engine the
 * PCRE2 interpreter's count is taken first as the expected answer, and a row that disagrees is
 * skipped with an error and not timed.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/regex/regex.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
// Width 0 leaves the unsuffixed PCRE2 names undefined, so both libraries can be used together
// through their _8 and _16 names. It must be set before the header is included.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

// Find-all over 1 MiB of UTF-16 text and its Latin-1 copy: our compiled
// expression against PCRE2's interpreter and JIT (the 16-bit library on the
// UTF-16 text, the 8-bit one on the Latin-1 copy), each looping over the
// text the way a global search does. Both sides must count the same matches.

namespace {

struct Row {
    char const* name;
    char const* pattern;
    char const* flags;
};

// A benchmark receives its row as an index into this table, so the order here is the order of the
// runs. None of these patterns can match the empty string.
constexpr Row rows[] = {
    {"Literal", "Sherlock", ""},
    {"Alternation", "Sherlock|Holmes|Watson", ""},
    {"WordLiteral", R"(\bthe\b)", ""},
    {"ClassSuffix", "[a-z]+ing", ""},
    {"Email", R"((\w+)@(\w+)\.com)", ""},
    {"CaselessLiteral", "sherlock", "i"},
    {"Backreference", R"((\w)\1)", ""},
    {"MultilineLine", "^[a-z]+$", "m"},
    {"UnicodeLetters", R"(\p{L}+)", "u"},
    {"UnicodeCaseless", "straße", "iu"},
};

std::u16string const& text16()
{
    static std::u16string const text = [] {
        std::vector<std::u16string> const words = {u"the", u"Sherlock", u"Holmes", u"Watson", u"and", u"of", u"to", u"a", u"was", u"singing",
            u"running", u"looking", u"thing", u"morning", u"letter", u"book", u"see", u"door", u"street", u"Straße", u"STRAßE", u"tell", u"I",
            u"he", u"said", u"little", u"coffee", u"sherlock", u"SHERLOCK", u"there", u"other", u"mail", u"alice@example.com", u"bob@mail.com",
            u"x9@host.org", u"café", u"naïve", u"élan", u"moon", u"all", u"too"};
        // The fixed seed gives the same text, and so the same match counts, on every run.
        std::mt19937 random(1887);
        std::u16string result;
        // Counts the words written, not the lines: each tenth word is followed by a full stop and
        // a line break.
        std::size_t line = 0;
        while (result.size() < (std::size_t{1} << 19)) {
            // About one step in twelve writes a word that ends its line. Only when it also starts
            // the line does ^[a-z]+$ match it, as when it follows ".\n" or another "quietly\n".
            // These words are left out of the count of ten.
            if (random() % 12 == 0) {
                result += u"quietly\n";
                continue;
            }
            result += words[random() % words.size()];
            line += 1;
            if (line % 10 == 0)
                result += u".\n";
            else
                result += random() % 8 == 0 ? u", " : u" ";
        }
        // The last piece may run past the target, so the text is cut to exactly 524288 units,
        // which is 1 MiB in UTF-16. The cut may fall inside a word.
        result.resize(std::size_t{1} << 19);
        return result;
    }();
    return text;
}

std::string const& text8()
{
    // Copying unit by unit narrows each char16_t to one byte. That loses nothing because all the
    // words and separators stay below U+0100, so a new word with a higher code point would break
    // the Latin-1 copy.
    static std::string const text(text16().begin(), text16().end());
    return text;
}

// The flags must be valid, since std::get throws otherwise; a pattern that does not compile ends
// the whole run, because there would be nothing to time.
regex::Regex compile_ours(Row const& row)
{
    auto flags = std::get<regex::Flags>(regex::Regex::parse_flags(row.flags));
    auto compiled = regex::Regex::compile_utf8(row.pattern, flags);
    if (!std::holds_alternative<regex::Regex>(compiled)) {
        std::fprintf(stderr, "BenchRegexSearch: %s does not compile\n", row.pattern);
        std::abort();
    }
    return std::get<regex::Regex>(std::move(compiled));
}

// The u flag turns into PCRE2_UTF for the 16-bit library alone. With it the 8-bit library would
// read the text as UTF-8, where a lone Latin-1 byte such as 0xE9 for é is invalid.
std::uint32_t pcre2_options(Row const& row, bool utf)
{
    std::uint32_t options = 0;
    for (char const* flag = row.flags; *flag; ++flag) {
        if (*flag == 'i')
            options |= PCRE2_CASELESS;
        else if (*flag == 'm')
            options |= PCRE2_MULTILINE;
        else if (*flag == 'u' && utf)
            options |= PCRE2_UTF;
    }
    return options;
}

// A row's pattern in PCRE2's units: every row's code point fits one unit of
// either width (Latin-1 for the 8-bit library).
template<typename Char>
std::basic_string<Char> pattern_units(Row const& row)
{
    // Decoding first matters for the row with ß: its UTF-8 form has seven bytes, but it becomes
    // six units here, with ß as the single unit 0xDF, just as it stands in the text.
    std::basic_string<Char> units;
    for (auto const code_point : regex::parser::code_points_from_utf8(row.pattern))
        units += static_cast<Char>(code_point);
    return units;
}

// PCRE2 over one width: the code, its match data and whether to JIT.
template<int Width>
struct Pcre2;

template<>
struct Pcre2<16> {
    using Code = pcre2_code_16;
    static Code* compile(Row const& row, bool jit)
    {
        auto const pattern = pattern_units<char16_t>(row);
        int error = 0;
        PCRE2_SIZE offset = 0;
        auto* code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(), pcre2_options(row, true), &error, &offset, nullptr);
        // JIT code is made only on request because pcre2_match uses it by itself once it exists,
        // which would turn the interpreter's runs into JIT runs.
        if (code && jit)
            pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
        return code;
    }
    static std::size_t count(Code* code, bool jit)
    {
        auto* data = pcre2_match_data_create_from_pattern_16(code, nullptr);
        auto const& text = text16();
        auto const* subject = reinterpret_cast<PCRE2_SPTR16>(text.data());
        std::size_t matches = 0;
        std::uint32_t options = 0;
        // The offset may equal the length, since an empty match can still be found at the very
        // end.
        for (PCRE2_SIZE offset = 0; offset <= text.size();) {
            auto const result = jit ? pcre2_jit_match_16(code, subject, text.size(), offset, options, data, nullptr)
                                    : pcre2_match_16(code, subject, text.size(), offset, options, data, nullptr);
            // With PCRE2_UTF, pcre2_match checks that the subject is valid UTF-16. Once the first
            // call has done so the text is known to be valid, and checking the rest again after
            // each match would swamp the matching time.
            options = PCRE2_NO_UTF_CHECK;
            if (result < 0)
                break;
            auto const* vector = pcre2_get_ovector_pointer_16(data);
            ++matches;
            // The vector holds the start and end of the match. A match from 5 to 8 continues at 8,
            // while an empty one at 5 continues at 6, as the loop would otherwise find it again
            // forever.
            offset = vector[1] > vector[0] ? vector[1] : vector[1] + 1;
        }
        pcre2_match_data_free_16(data);
        return matches;
    }
    static void free(Code* code) { pcre2_code_free_16(code); }
};

template<>
struct Pcre2<8> {
    using Code = pcre2_code_8;
    static Code* compile(Row const& row, bool jit)
    {
        auto const pattern = pattern_units<char>(row);
        int error = 0;
        PCRE2_SIZE offset = 0;
        auto* code = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(pattern.data()), pattern.size(), pcre2_options(row, false), &error, &offset, nullptr);
        if (code && jit)
            pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE);
        return code;
    }
    // Walks the text like the 16-bit version, but needs no option to skip the UTF check because
    // the 8-bit patterns are compiled without PCRE2_UTF.
    static std::size_t count(Code* code, bool jit)
    {
        auto* data = pcre2_match_data_create_from_pattern_8(code, nullptr);
        auto const& text = text8();
        auto const* subject = reinterpret_cast<PCRE2_SPTR8>(text.data());
        std::size_t matches = 0;
        for (PCRE2_SIZE offset = 0; offset <= text.size();) {
            auto const result = jit ? pcre2_jit_match_8(code, subject, text.size(), offset, 0, data, nullptr)
                                    : pcre2_match_8(code, subject, text.size(), offset, 0, data, nullptr);
            if (result < 0)
                break;
            auto const* vector = pcre2_get_ovector_pointer_8(data);
            ++matches;
            offset = vector[1] > vector[0] ? vector[1] : vector[1] + 1;
        }
        pcre2_match_data_free_8(data);
        return matches;
    }
    static void free(Code* code) { pcre2_code_free_8(code); }
};

// A negative result is a failure and aborts, so the caller can treat the returned number as a
// plain count. The pairs buffer is passed in so that its allocation stays out of the timing.
template<int Width>
std::size_t count_ours(regex::Regex& regex, std::vector<std::int32_t>& pairs)
{
    std::int32_t found = 0;
    if constexpr (Width == 16) {
        auto const& text = text16();
        found = regex.find_all_utf16(reinterpret_cast<std::uint16_t const*>(text.data()), text.size(), 0, pairs.data(), pairs.size());
    } else {
        auto const& text = text8();
        found = regex.find_all_latin1(reinterpret_cast<std::uint8_t const*>(text.data()), text.size(), 0, pairs.data(), pairs.size());
    }
    if (found < 0) {
        std::fprintf(stderr, "BenchRegexSearch: find-all gave %d\n", found);
        std::abort();
    }
    return static_cast<std::size_t>(found);
}

// Uses the interpreter for the expected count and frees its own code, so nothing from it carries
// over into the timed runs.
template<int Width>
std::size_t reference_count(Row const& row)
{
    auto* code = Pcre2<Width>::compile(row, false);
    if (!code) {
        std::fprintf(stderr, "BenchRegexSearch: PCRE2 refuses %s\n", row.pattern);
        std::abort();
    }
    auto const count = Pcre2<Width>::count(code, false);
    Pcre2<Width>::free(code);
    return count;
}

template<int Width>
void BM_Ours(benchmark::State& state)
{
    auto const& row = rows[state.range(0)];
    auto regex = compile_ours(row);
    // Leaves room for two numbers per match in the worst case, an empty match at each position
    // including the end: 524289 matches need 1048578 entries. The UTF-16 length serves both widths
    // because the two texts have equally many units.
    std::vector<std::int32_t> pairs(2 * text16().size() + 2);
    auto const expected = reference_count<Width>(row);
    // Skipping marks just this row as failed and lets the other rows still run.
    if (count_ours<Width>(regex, pairs) != expected) {
        state.SkipWithError("match count differs from PCRE2's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(count_ours<Width>(regex, pairs));
    state.SetLabel(std::string(row.name) + " " + std::to_string(expected) + " matches");
}

// Compilation, with JIT if asked for, happens before the loop, but each iteration includes
// creating and freeing the match data inside count.
template<int Width, bool Jit>
void BM_Pcre2(benchmark::State& state)
{
    auto const& row = rows[state.range(0)];
    auto* code = Pcre2<Width>::compile(row, Jit);
    for (auto _ : state)
        benchmark::DoNotOptimize(Pcre2<Width>::count(code, Jit));
    state.SetLabel(row.name);
    Pcre2<Width>::free(code);
}

// Registers one run per row, so a row added to the table is picked up by all six benchmarks below.
void all_rows(benchmark::internal::Benchmark* benchmark)
{
    for (std::size_t i = 0; i < std::size(rows); ++i)
        benchmark->Arg(static_cast<std::int64_t>(i));
}

}

BENCHMARK(BM_Ours<16>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2<16, false>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2<16, true>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours<8>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2<8, false>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2<8, true>)->Apply(all_rows)->Unit(benchmark::kMicrosecond);
