/*
 * Times text formatting for integers, fixed-precision floats, shortest floats and strings, one
 * benchmark per library and kind of value. The builder and the {fmt} buffer are constructed inside
 * the timed loop, so their set-up, growth and teardown count, while snprintf writes over one stack
 * array made before the loop. Within a group the arguments must stay the same and the specifiers
 * equivalent, or the timings no longer compare.
 */
#include <AK/StringBuilder.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fmt/format.h>

// Each case formats the same values with like-for-like specifiers into a
// reused buffer: our builder, {fmt}'s memory buffer, and snprintf.

static void Ours_Integers(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        // Expected text: "123456789 deadbeef -0000042". The sign counts towards the zero-padded
        // width of 8.
        builder.append_formatted("{} {:x} {:08}", 123456789, 0xdeadbeefu, -42);
        // Handing the result pointer to the benchmark library keeps the compiler from treating the
        // formatting as dead code.
        benchmark::DoNotOptimize(builder.string_view().characters_without_null_termination());
    }
}
BENCHMARK(Ours_Integers);

static void Fmt_Integers(benchmark::State& state)
{
    for (auto _ : state) {
        fmt::memory_buffer buffer;
        fmt::format_to(std::back_inserter(buffer), "{} {:x} {:08}", 123456789, 0xdeadbeefu, -42);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Fmt_Integers);

static void Snprintf_Integers(benchmark::State& state)
{
    char buffer[256];
    for (auto _ : state) {
        // The conversions mirror the brace specifiers of the two cases above: %x for {:x} and %08d
        // for {:08}.
        std::snprintf(buffer, sizeof(buffer), "%d %x %08d", 123456789, 0xdeadbeefu, -42);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(Snprintf_Integers);

static void Ours_FixedFloat(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        // Gives "3.142 -2500000.00". The second number already has 11 characters, so the width of
        // 10 is parsed and checked but adds no padding.
        builder.append_formatted("{:.3f} {:>10.2f}", 3.14159265, -2.5e6);
        benchmark::DoNotOptimize(builder.string_view().characters_without_null_termination());
    }
}
BENCHMARK(Ours_FixedFloat);

static void Fmt_FixedFloat(benchmark::State& state)
{
    for (auto _ : state) {
        fmt::memory_buffer buffer;
        fmt::format_to(std::back_inserter(buffer), "{:.3f} {:>10.2f}", 3.14159265, -2.5e6);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Fmt_FixedFloat);

static void Snprintf_FixedFloat(benchmark::State& state)
{
    char buffer[256];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof(buffer), "%.3f %10.2f", 3.14159265, -2.5e6);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(Snprintf_FixedFloat);

// This group has no snprintf case, because printf conversions work to a given precision and cannot
// ask for the fewest digits that read back as the same double.
static void Ours_ShortestFloat(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        builder.append_formatted("{} {}", 0.1, 1234.5678);
        benchmark::DoNotOptimize(builder.string_view().characters_without_null_termination());
    }
}
BENCHMARK(Ours_ShortestFloat);

static void Fmt_ShortestFloat(benchmark::State& state)
{
    for (auto _ : state) {
        fmt::memory_buffer buffer;
        // Without a precision {fmt} writes the shortest text that round-trips, here "0.1
        // 1234.5678".
        fmt::format_to(std::back_inserter(buffer), "{} {}", 0.1, 1234.5678);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Fmt_ShortestFloat);

static void Ours_Strings(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        // Covers both paddings: "decoder" gets five spaces in front to reach 12, and "vp9" three
        // behind to reach 6. The closing bar makes the trailing spaces visible.
        builder.append_formatted("name={:>12} path={} tag={:<6}|", "decoder", "/usr/lib/x86_64-linux-gnu", "vp9");
        benchmark::DoNotOptimize(builder.string_view().characters_without_null_termination());
    }
}
BENCHMARK(Ours_Strings);

static void Fmt_Strings(benchmark::State& state)
{
    for (auto _ : state) {
        fmt::memory_buffer buffer;
        fmt::format_to(std::back_inserter(buffer), "name={:>12} path={} tag={:<6}|", "decoder", "/usr/lib/x86_64-linux-gnu", "vp9");
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Fmt_Strings);

static void Snprintf_Strings(benchmark::State& state)
{
    char buffer[256];
    for (auto _ : state) {
        // %12s aligns right by default and the minus in %-6s aligns left, matching > and < above.
        // The 60 characters of output fit the buffer well.
        std::snprintf(buffer, sizeof(buffer), "name=%12s path=%s tag=%-6s|", "decoder", "/usr/lib/x86_64-linux-gnu", "vp9");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(Snprintf_Strings);
