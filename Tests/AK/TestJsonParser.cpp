/*
 * Feeds text to the JSON parser and checks the exact error message, the kind and value chosen for
 * numbers, the decoded bytes of strings, the nesting limit and the text written back. The case
 * tables hold their input as a StringView with its length, so zero bytes inside it reach the
 * parser. Generated input is kept in named local strings, which stay alive while the parser reads
 * its view of them. The invalid escape runs in a child process, so that the line it logs can be
 * compared too.
 */
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonParser.h>
#include <AK/StringBuilder.h>
#include <ChildProcess.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using TestSupport::run_in_child;

static std::string text_of(StringView view)
{
    return std::string(view.begin(), view.end());
}

static std::string parse_error(StringView input)
{
    auto result = JsonParser(input).parse();
    // A fixed marker for success lets a wrongly accepted input show up as a mismatch instead of
    // reading an error that isn't there.
    if (!result.is_error())
        return "(parsed)";
    return text_of(result.error().string_literal());
}

static std::string nested(size_t depth, char open, char close)
{
    std::string text(depth, open);
    if (open == '{') {
        // Objects nest through a member each.
        text.clear();
        // nested(2, '{', '}') gives {"k":{}}: the innermost object stays empty and the others hold
        // the next one under k.
        for (size_t i = 0; i < depth; ++i)
            text += i + 1 < depth ? "{\"k\":" : "{";
    }
    return text + std::string(depth, close);
}

TEST(JsonParser, RefusesMalformedTextWithItsMessage)
{
    struct Case {
        StringView input;
        char const* message;
    };
    // An incomplete exponent is reported differently after a fraction: 1e has its own message,
    // while in 1.5e the e is left over, which means unread input at top level and a missing comma
    // inside an array. A zero byte inside a string reads as the end of the input.
    Case const cases[] = {
        {""sv, "JsonParser: Unexpected character"},
        {" \t\r\n"sv, "JsonParser: Unexpected character"},
        {"x"sv, "JsonParser: Unexpected character"},
        {"[1, 2] x"sv, "JsonParser: Didn't consume all input"},
        {"trueX"sv, "JsonParser: Didn't consume all input"},
        {"[1,]"sv, "JsonParser: Unexpected ']'"},
        {"{\"a\":1,}"sv, "JsonParser: Unexpected '}'"},
        {"{\"a\":1 \"b\":2}"sv, "JsonParser: Expected ','"},
        {"[1 2]"sv, "JsonParser: Expected ','"},
        {"[1"sv, "JsonParser: Expected ','"},
        {"{\"a\" 1}"sv, "JsonParser: Expected ':'"},
        {"{a:1}"sv, "JsonParser: Expected '\"'"},
        {"{\"a\":1,2}"sv, "JsonParser: Expected '\"'"},
        {"tru"sv, "JsonParser: Expected 'true'"},
        {"fals"sv, "JsonParser: Expected 'false'"},
        {"nul"sv, "JsonParser: Expected 'null'"},
        {"01"sv, "JsonParser: Cannot have leading zeros"},
        {"-01"sv, "JsonParser: Cannot have leading zeros"},
        {"-"sv, "JsonParser: Unexpected '-' without further digits"},
        {"-a"sv, "JsonParser: Unexpected '-' without further digits"},
        {"1."sv, "JsonParser: Must have digits after decimal point"},
        {"1e"sv, "JsonParser: Must have digits after exponent with an optional sign inbetween"},
        {"1e+"sv, "JsonParser: Must have digits after exponent with an optional sign inbetween"},
        {"1.5e"sv, "JsonParser: Didn't consume all input"},
        {"[1.5e]"sv, "JsonParser: Expected ','"},
        {"1.5.3"sv, "JsonParser: Didn't consume all input"},
        {"\"a\tb\""sv, "JsonParser: ASCII control sequence encountered"},
        {"\"a string of some length\x1f\""sv, "JsonParser: ASCII control sequence encountered"},
        {"\"a string of some length\0\""sv, "JsonParser: EOF while parsing String"},
        {"\"a string of some length"sv, "JsonParser: EOF while parsing String"},
        {"\"abc"sv, "JsonParser: EOF while parsing String"},
        {"\"a\0b\""sv, "JsonParser: EOF while parsing String"},
        {"\"a\\"sv, "JsonParser: EOF while parsing String"},
        {"\"a\\\0\""sv, "JsonParser: EOF while parsing String"},
        {"\"\\u12\""sv, "JsonParser: Error while parsing Unicode escape"},
        {"\"\\u12g4\""sv, "JsonParser: Error while parsing Unicode escape"},
        {"\"\\ud800\\u12\""sv, "JsonParser: Error while parsing Unicode escape"},
        {"\"\\ud800\\u{41}\""sv, "JsonParser: Error while parsing Unicode escape"},
        {"\"\xc0\x80\""sv, "String::from_utf8: Input was not valid UTF-8"},
    };
    for (auto const& test : cases)
        EXPECT_EQ(parse_error(test.input), test.message) << text_of(test.input);
}

TEST(JsonParser, LongTextThatIsNotUtf8FailsInTheBuilderConversion)
{
    // The short invalid string in the table above fails with the String::from_utf8 message; 300
    // letters lead to the builder's message instead, with or without an escape at the start.
    std::string const text = "\"" + std::string(300, 'a') + "\x80\"";
    EXPECT_EQ(parse_error({text.data(), text.size()}), "String::from_string_builder: Input was not valid UTF-8");
    std::string const escaped = "\"\\n" + std::string(300, 'a') + "\x80\"";
    EXPECT_EQ(parse_error({escaped.data(), escaped.size()}), "String::from_string_builder: Input was not valid UTF-8");
}

TEST(JsonParser, NestsUpTo512Containers)
{
    for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
        auto const deepest = nested(512, open, close);
        EXPECT_FALSE(JsonParser({deepest.data(), deepest.size()}).parse().is_error()) << open;
        auto const too_deep = nested(513, open, close);
        EXPECT_EQ(parse_error({too_deep.data(), too_deep.size()}), "JsonParser: Exceeded maximum nesting depth");
    }
    // Closed containers give their depth back.
    std::string siblings;
    // Each [[]] opens two containers inside the outer array, so 1200 are opened in all but the
    // depth never passes 3.
    for (int i = 0; i < 600; ++i)
        siblings += "[[]],";
    // The final 0 follows the last comma, which would otherwise be refused.
    auto const wrapped = "[" + siblings + "0]";
    EXPECT_FALSE(JsonParser({wrapped.data(), wrapped.size()}).parse().is_error());
}

TEST(JsonParser, NumbersTakeTheNarrowestFittingKind)
{
    struct Case {
        StringView input;
        JsonValue::Type type;
        // Held as a double for all kinds and cast back below; the integer cases here are exactly
        // representable, -2^63 included.
        double value;
    };
    // -9223372036854775809 is one below the i64 range and rounds to the same double as the case
    // before it, so the type is what tells them apart. 18446744073709551616 is 2^64, one above the
    // u64 range.
    Case const cases[] = {
        {"0"sv, JsonValue::Type::U64, 0},
        {"42"sv, JsonValue::Type::U64, 42},
        {"-5"sv, JsonValue::Type::I64, -5},
        {"-9223372036854775808"sv, JsonValue::Type::I64, -9223372036854775808.0},
        {"-9223372036854775809"sv, JsonValue::Type::Double, -9223372036854775809.0},
        {"18446744073709551616"sv, JsonValue::Type::Double, 18446744073709551616.0},
        {"1.0"sv, JsonValue::Type::Double, 1},
        {"1e2"sv, JsonValue::Type::Double, 100},
        {"2.5E-1"sv, JsonValue::Type::Double, 0.25},
        {"1e400"sv, JsonValue::Type::Double, std::numeric_limits<double>::infinity()},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(text_of(test.input));
        auto value = MUST(JsonParser(test.input).parse());
        ASSERT_EQ(value.type(), test.type);
        if (value.is_u64())
            EXPECT_EQ(value.as_u64(), static_cast<u64>(test.value));
        else if (value.is_i64())
            EXPECT_EQ(value.as_i64(), static_cast<i64>(test.value));
        else
            EXPECT_EQ(value.as_double(), test.value);
    }

    // Can't go through the table, because a double would round 2^64 - 1 up to 2^64.
    EXPECT_EQ(MUST(JsonParser("18446744073709551615"sv).parse()).as_u64(), std::numeric_limits<u64>::max());
    // An integer can't carry the sign of zero, so -0 becomes a double.
    auto negative_zero = MUST(JsonParser("-0"sv).parse());
    ASSERT_TRUE(negative_zero.is_double());
    EXPECT_TRUE(std::signbit(negative_zero.as_double()));

    StringBuilder builder;
    // JSON has no infinity, so the overflowed number is written as null.
    MUST(JsonParser("[1e400]"sv).parse()).serialize(builder);
    EXPECT_EQ(builder.string_view(), "[null]"sv);
}

TEST(JsonParser, StringsDecodeTheirEscapes)
{
    struct Case {
        StringView input;
        StringView expected;
    };
    Case const cases[] = {
        {"\"plain\""sv, "plain"sv},
        {"\"\""sv, ""sv},
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\""sv, "\"/\\\b\f\n\r\t"sv},
        {"\"\\u00e9\""sv, "\xc3\xa9"sv},
        {"\"\\u00E9\\u0041\""sv, "\xc3\xa9"
                                 "A"sv},
        {"\"\\u0000\""sv, {"\0", 1}},
        {"\"\\ud83d\\ude00\""sv, "\xf0\x9f\x98\x80"sv},
        {"\"\\ud800\""sv, "\xed\xa0\x80"sv},
        {"\"\\ud800x\""sv, "\xed\xa0\x80x"sv},
        {"\"\\ud800\\u0041\""sv, "\xed\xa0\x80"
                                 "A"sv},
        {"\"\\udc00\""sv, "\xed\xb0\x80"sv},
        {"\"caf\xc3\xa9 \x7f\""sv, "caf\xc3\xa9 \x7f"sv},
        {"\"\xed\xa0\x80\""sv, "\xed\xa0\x80"sv},
    };
    for (auto const& test : cases) {
        auto value = JsonParser(test.input).parse();
        // The message is evaluated only on failure, as a parsed value has no error to read.
        ASSERT_FALSE(value.is_error()) << text_of(test.input) << ": " << text_of(value.error().string_literal());
        EXPECT_EQ(text_of(value.value().as_string().view()), text_of(test.expected)) << text_of(test.input);
    }
}

TEST(JsonParser, AnInvalidEscapeIsLoggedAndRefused)
{
    auto outcome = run_in_child([] {
        // The child reports a wrong message through its exit status, since a failed expectation
        // there wouldn't reach the parent.
        if (parse_error("\"a\\xb\""sv) != "JsonParser: Invalid escaped character")
            _exit(1);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "JsonParser: Invalid escaped character 'x' (0x78) \n");
}

TEST(JsonParser, ADocumentReadsBackAsCompactText)
{
    // The second name replaces the value but keeps the first one's position in the output, and
    // -2.5e-3 comes back as -0.0025.
    auto const input = "  {\n\t\"name\" : \"lavapipe\",\r\n \"api\": [1, 3, 239],\"nested\":{ \"ok\" : true, \"none\": null },"
                       " \"name\": \"later\", \"ratio\": -2.5e-3, \"empty\": [ ], \"nothing\": { } }\n"sv;
    auto value = MUST(JsonParser(input).parse());
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.as_object().serialized(),
        "{\"name\":\"later\",\"api\":[1,3,239],\"nested\":{\"ok\":true,\"none\":null},\"ratio\":-0.0025,\"empty\":[],\"nothing\":{}}"sv);
    EXPECT_EQ(value.as_object().get_array("api"sv)->at(2).as_u64(), 239u);

    auto from_string = MUST(JsonValue::from_string("  [1, 2]\n"sv));
    EXPECT_EQ(from_string.as_array().size(), 2u);
}
