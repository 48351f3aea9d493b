/*
 * Times making strings from a short, an ASCII and a mixed text, and interning a text that is
 * already interned, with AK's types beside the standard ones. Both sides of a pair start from
 * equal text, and the long ones come from function-local statics built on first use. Strings are
 * made and destroyed inside the iteration, so releasing them is part of the time.
 */
#include <AK/FlyString.h>
#include <AK/String.h>
#include <benchmark/benchmark.h>
#include <string>
#include <unordered_set>

// Making strings from text, as the JSON parser and the argument parser do:
// ours validates the UTF-8, std::string only copies.

static std::string const& mixed_text()
{
    static std::string const text = [] {
        std::string text;
        // The piece is 33 bytes and has UTF-8 sequences of one to four bytes. Since it is appended
        // whole, no sequence is cut: 31 pieces make 1023 bytes, still under 1024, so a 32nd brings
        // the text to 1056.
        while (text.size() < 1024)
            text += "plain words, caf\xc3\xa9, \xe2\x82\xac and \xf0\x9f\x98\x80 ";
        return text;
    }();
    return text;
}

static std::string const& ascii_text()
{
    static std::string const text(1024, 'a');
    return text;
}

static void Ours_FromUtf8Short(benchmark::State& state)
{
    for (auto _ : state) {
        auto string = String::from_utf8("value"sv);
        benchmark::DoNotOptimize(string.value().raw());
    }
}
BENCHMARK(Ours_FromUtf8Short);

static void StdString_Short(benchmark::State& state)
{
    for (auto _ : state) {
        // Five characters fit the buffer that common std::string implementations keep inside the
        // object, so usually nothing is allocated here.
        std::string string{"value"};
        benchmark::DoNotOptimize(string.data());
    }
}
BENCHMARK(StdString_Short);

static void Ours_FromUtf8Ascii(benchmark::State& state)
{
    StringView const text{ascii_text().data(), ascii_text().size()};
    for (auto _ : state) {
        auto string = String::from_utf8(text);
        benchmark::DoNotOptimize(string.value().raw());
    }
}
BENCHMARK(Ours_FromUtf8Ascii);

static void StdString_Ascii(benchmark::State& state)
{
    for (auto _ : state) {
        std::string string{ascii_text()};
        benchmark::DoNotOptimize(string.data());
    }
}
BENCHMARK(StdString_Ascii);

static void Ours_FromUtf8Mixed(benchmark::State& state)
{
    StringView const text{mixed_text().data(), mixed_text().size()};
    for (auto _ : state) {
        auto string = String::from_utf8(text);
        benchmark::DoNotOptimize(string.value().raw());
    }
}
BENCHMARK(Ours_FromUtf8Mixed);

static void StdString_Mixed(benchmark::State& state)
{
    for (auto _ : state) {
        std::string string{mixed_text()};
        benchmark::DoNotOptimize(string.data());
    }
}
BENCHMARK(StdString_Mixed);

// Interning a text that is already interned, as repeated property names are.

static void Ours_InternExisting(benchmark::State& state)
{
    auto const text = "a property name of some length"sv;
    // Held through the loop so that the text stays interned while the temporary FlyStrings come
    // and go.
    FlyString const kept{MUST(String::from_utf8(text))};
    // Made from the text again, so the lookup is not handed the very string that kept was built
    // from.
    auto const string = MUST(String::from_utf8(text));
    for (auto _ : state) {
        FlyString fly{string};
        benchmark::DoNotOptimize(fly.raw());
    }
}
BENCHMARK(Ours_InternExisting);

static void StdUnorderedSet_InternExisting(benchmark::State& state)
{
    std::unordered_set<std::string> set{"a property name of some length"};
    std::string const string{"a property name of some length"};
    for (auto _ : state) {
        // Inserting a key that is present leaves the set unchanged and returns an iterator to the
        // existing element, so the set stays at one entry.
        auto const& interned = *set.insert(string).first;
        benchmark::DoNotOptimize(interned.data());
    }
}
BENCHMARK(StdUnorderedSet_InternExisting);
