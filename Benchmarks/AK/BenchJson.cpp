/*
 * Times parsing and writing JSON with AK, nlohmann and simdjson on the same three in-memory texts.
 * A benchmark fetches its text through corpus(), which builds the three on its first call, and
 * calls name_corpus() after its loop to attach the label and the byte rate. The benchmark argument
 * indexes both the texts and their names, so Corpus, corpora and names must keep the same order.
 */
#include <AK/JsonParser.h>
#include <AK/JsonValue.h>
#include <AK/StringBuilder.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <random>
#include <simdjson.h>
#include <string>

// Three generated documents of a few megabytes each, the same for every run:
// numbers of every kind, strings with escapes and non-ASCII text, and many
// small objects.
namespace {

// DenseRange includes both ends and steps by one, so the values must stay contiguous from 0, and
// one added after SmallObjects runs only once the upper bound in the registrations moves too.
enum Corpus {
    Numbers,
    Strings,
    SmallObjects,
};

std::string make_numbers()
{
    std::mt19937_64 random(1);
    std::string text = "[";
    for (int i = 0; i < 250000; ++i) {
        if (i > 0)
            text += ',';
        switch (i % 4) {
        case 0:
            text += std::to_string(random() % 100000);
            break;
        case 1:
            // The draw is unsigned, so it is cast before the minus; negated as unsigned it would
            // wrap to a huge positive number.
            text += std::to_string(-static_cast<long long>(random() % 1000000000));
            break;
        case 2:
            // The fraction is not padded: draws of 12 and 5 give 12.5, so it has one to six
            // digits.
            text += std::to_string(random() % 10000) + "." + std::to_string(random() % 1000000);
            break;
        default:
            text += std::to_string(random() % 1000) + "e-" + std::to_string(random() % 30);
            break;
        }
    }
    return text + "]";
}

std::string make_strings()
{
    // Pieces are pasted between the quotes as they are, so each must already be valid inside a
    // JSON string; a doubled backslash here leaves one in the text. The escapes d83d and de00 form
    // a surrogate pair, which a parser has to join into one character.
    static char const* const pieces[] = {"plain words ", "a \\\"quote\\\" ", "back\\\\slash ", "line\\nbreak ", "tab\\there ",
        "caf\xc3\xa9 ", "\\u00e9t\\u00e9 ", "\\ud83d\\ude00 ", "\xe6\x97\xa5\xe6\x9c\xac ", "path/to/file "};
    std::mt19937_64 random(2);
    std::string text = "[";
    for (int i = 0; i < 60000; ++i) {
        if (i > 0)
            text += ',';
        text += '"';
        size_t const piece_count = 1 + random() % 8;
        for (size_t piece = 0; piece < piece_count; ++piece)
            text += pieces[random() % std::size(pieces)];
        text += '"';
    }
    return text + "]";
}

std::string make_small_objects()
{
    std::mt19937_64 random(3);
    std::string text = "[";
    for (int i = 0; i < 40000; ++i) {
        if (i > 0)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"device-" + std::to_string(random() % 1000)
            + "\",\"enabled\":" + (random() % 2 ? "true" : "false") + ",\"score\":" + std::to_string(random() % 100) + ".5"
            + ",\"parent\":null,\"tags\":[\"gpu\",\"video\"],\"size\":{\"width\":" + std::to_string(random() % 4096)
            + ",\"height\":" + std::to_string(random() % 4096) + "}}";
    }
    return text + "]";
}

std::string const& corpus(int which)
{
    // Built once, whichever index comes first. Callers fetch their text before their timing loop,
    // so this work is not measured, and the references stay good until the program exits.
    static std::string const corpora[] = {make_numbers(), make_strings(), make_small_objects()};
    return corpora[which];
}

void name_corpus(benchmark::State& state)
{
    static char const* const names[] = {"numbers", "strings", "small objects"};
    state.SetLabel(names[state.range(0)]);
    // Needs the final iteration count, hence the call after the loop. The serializing benchmarks
    // also count the size of the source text here, not of the output they write.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus(static_cast<int>(state.range(0))).size()));
}

StringView view_of(std::string const& text)
{
    return {text.data(), text.size()};
}

}

static void Ours_Parse(benchmark::State& state)
{
    auto const& text = corpus(static_cast<int>(state.range(0)));
    // The parsed value is a temporary, so freeing it is timed together with the parsing.
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(JsonParser(view_of(text)).parse()));
    name_corpus(state);
}
BENCHMARK(Ours_Parse)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);

static void Nlohmann_Parse(benchmark::State& state)
{
    auto const& text = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    name_corpus(state);
}
BENCHMARK(Nlohmann_Parse)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);

// The parser is kept across runs, as its users do; it needs padding after the
// text, so the text is copied once outside the loop.
static void Simdjson_Parse(benchmark::State& state)
{
    simdjson::padded_string const text{corpus(static_cast<int>(state.range(0)))};
    // The parser owns the document it returns: a new parse reuses its memory and invalidates
    // elements from the one before.
    simdjson::dom::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(text).value());
    name_corpus(state);
}
BENCHMARK(Simdjson_Parse)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);

static void Ours_Serialize(benchmark::State& state)
{
    auto const value = MUST(JsonParser(view_of(corpus(static_cast<int>(state.range(0))))).parse());
    for (auto _ : state) {
        // A fresh builder for each run, so growing its buffer is timed, just as dump() makes a new
        // string each time.
        StringBuilder builder;
        value.serialize(builder);
        benchmark::DoNotOptimize(builder.length());
    }
    name_corpus(state);
}
BENCHMARK(Ours_Serialize)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);

static void Nlohmann_Serialize(benchmark::State& state)
{
    auto const value = nlohmann::json::parse(corpus(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(value.dump());
    name_corpus(state);
}
BENCHMARK(Nlohmann_Serialize)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);

static void Simdjson_Serialize(benchmark::State& state)
{
    simdjson::padded_string const text{corpus(static_cast<int>(state.range(0)))};
    simdjson::dom::parser parser;
    // The element points into the parser's memory, so the parser must outlive it and must not
    // parse again during the loop.
    simdjson::dom::element const value = parser.parse(text).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(simdjson::to_string(value));
    name_corpus(state);
}
BENCHMARK(Simdjson_Serialize)->DenseRange(Numbers, SmallObjects)->Unit(benchmark::kMillisecond);
