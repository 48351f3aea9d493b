/*
 * Times turning short texts into integers and doubles, with AK's parsers beside std::from_chars
 * and, for doubles, strtod. One iteration goes through a whole table of six texts, so a reported
 * time covers six numbers, not one. Results are handed to DoNotOptimize because nothing else reads
 * them and the compiler could otherwise drop the work.
 */
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdlib>

// Each value must fit in i32, the type both integer benchmarks parse into. -2147483648 is its
// lowest value, and its magnitude does not fit as a positive i32.
static constexpr StringView integers[] = { "7"sv, "42"sv, "65535"sv, "-2147483648"sv, "123456789"sv, "1000"sv };
static constexpr StringView doubles[] = { "0.1"sv, "3.14159265358979"sv, "-2.5e-7"sv, "1e21"sv, "12345.678"sv, "6.02214076e23"sv };

static void Ours_ParseInt(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto text : integers)
            benchmark::DoNotOptimize(AK::StringUtils::parse_int<i32>(text, TrimWhitespace::No));
    }
}
BENCHMARK(Ours_ParseInt);

static void FromChars_ParseInt(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto text : integers) {
            i32 value = 0;
            // The returned struct holds only the end position and the error; the number arrives
            // through value, so both are kept.
            benchmark::DoNotOptimize(std::from_chars(text.begin(), text.end(), value));
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(FromChars_ParseInt);

static void Ours_ParseDouble(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto text : doubles)
            benchmark::DoNotOptimize(AK::StringUtils::parse_double_prefix(text, TrimWhitespace::No));
    }
}
BENCHMARK(Ours_ParseDouble);

// The literals are NUL-terminated, as strtod needs.
static void Strtod_ParseDouble(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto text : doubles) {
            char* end = nullptr;
            benchmark::DoNotOptimize(std::strtod(text.characters_without_null_termination(), &end));
            benchmark::DoNotOptimize(end);
        }
    }
}
BENCHMARK(Strtod_ParseDouble);

static void FromChars_ParseDouble(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto text : doubles) {
            double value = 0;
            benchmark::DoNotOptimize(std::from_chars(text.begin(), text.end(), value));
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(FromChars_ParseDouble);
