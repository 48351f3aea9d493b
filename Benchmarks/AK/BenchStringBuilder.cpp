/*
 * Times AK's StringBuilder against std::string when a text grows by three small appends per piece.
 * A piece is 8 bytes, so the arguments 16 and 1024 give texts of 128 and 8192 bytes.
 */
#include <AK/StringBuilder.h>
#include <benchmark/benchmark.h>
#include <string>

// Builds a text of many short pieces, as the JSON writer and the formatter do.

static void Ours_Append(benchmark::State& state)
{
    size_t const pieces = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // Starts empty with nothing reserved, so growing the buffer is part of the time.
        StringBuilder builder;
        for (size_t i = 0; i < pieces; ++i) {
            builder.append("\"key\":"sv);
            // The remainder keeps this to one digit: piece 12 appends '2'.
            builder.append(static_cast<char>('0' + i % 10));
            builder.append(',');
        }
        benchmark::DoNotOptimize(builder.string_view().characters_without_null_termination());
    }
}
BENCHMARK(Ours_Append)->Arg(16)->Arg(1024);

static void StdString_Append(benchmark::State& state)
{
    size_t const pieces = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::string text;
        for (size_t i = 0; i < pieces; ++i) {
            text.append("\"key\":");
            text.push_back(static_cast<char>('0' + i % 10));
            text.push_back(',');
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(StdString_Append)->Arg(16)->Arg(1024);
