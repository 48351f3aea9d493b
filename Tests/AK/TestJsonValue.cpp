/*
 * Pins down the JSON text that values, arrays and objects produce, and how they behave when they
 * are looked up, moved or given bad input. Many of the tests build a value, pass it to
 * serialized(), which runs the value's own serializer into a StringBuilder, and compare the whole
 * resulting text. The double test instead takes its expected text from String::formatted, so the
 * two writers are held to the same output. The last test hands lambdas to stops_with_report,
 * because the constructor and set() calls in them are expected to end the process.
 */
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonValue.h>
#include <AK/StringBuilder.h>
#include <ExpectFailure.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using TestSupport::stops_with_report;

// Copies the bytes out before returning, since the view refers to the local builder's text and
// would dangle once the builder is destroyed.
static std::string serialized(JsonValue const& value)
{
    StringBuilder builder;
    value.serialize(builder);
    auto text = builder.string_view();
    return std::string(text.begin(), text.end());
}

TEST(JsonValue, EachKindKeepsItsTypeAndWritesItsText)
{
    struct Case {
        JsonValue value;
        JsonValue::Type type;
        std::string text;
    };
    // The type and the text are separate promises: infinities and NaN keep the type Double yet
    // write null, because JSON has no spelling for them. The integer limits show why two integer
    // kinds exist, as the largest u64 does not fit in an i64.
    Case const cases[] = {
        {JsonValue{}, JsonValue::Type::Null, "null"},
        {JsonValue{true}, JsonValue::Type::Bool, "true"},
        {JsonValue{false}, JsonValue::Type::Bool, "false"},
        {JsonValue{-5}, JsonValue::Type::I64, "-5"},
        {JsonValue{std::numeric_limits<i64>::min()}, JsonValue::Type::I64, "-9223372036854775808"},
        {JsonValue{std::numeric_limits<u64>::max()}, JsonValue::Type::U64, "18446744073709551615"},
        {JsonValue{1.5}, JsonValue::Type::Double, "1.5"},
        {JsonValue{1e300}, JsonValue::Type::Double, "1e+300"},
        {JsonValue{std::numeric_limits<double>::infinity()}, JsonValue::Type::Double, "null"},
        {JsonValue{-std::numeric_limits<double>::infinity()}, JsonValue::Type::Double, "null"},
        {JsonValue{std::nan("")}, JsonValue::Type::Double, "null"},
        {JsonValue{"text"sv}, JsonValue::Type::String, "\"text\""},
        {JsonValue{JsonArray{}}, JsonValue::Type::Array, "[]"},
        {JsonValue{JsonObject{}}, JsonValue::Type::Object, "{}"},
    };
    for (auto const& test : cases) {
        EXPECT_EQ(test.value.type(), test.type) << test.text;
        EXPECT_EQ(serialized(test.value), test.text);
    }
}

TEST(JsonValue, DoublesWriteAsTheFormatterWritesThem)
{
    std::vector<double> values{0.0, -0.0, 1.0, -2.5, 0.1, 1e-7, 123456.789, 1e20, 1e21, 1e22, -4.2e-300, 5e-324,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        1234567890123456789012.0, 123456789012345678901.0, 9007199254740993.0, 999999999999999999999.0};
    // Every decimal magnitude, each with a short, a long and a rounded-up
    // mantissa, so that every shape of shortest text (plain, with a long
    // integer part, scientific) meets the writer.
    for (int exponent = -324; exponent <= 308; ++exponent) {
        for (double mantissa : {1.0, 1.5, 1.2345678901234567, 9.999999999999999, 4.0000000000000004}) {
            double const value = mantissa * std::pow(10.0, exponent);
            // At exponent 308 a mantissa of 1.5 still fits but 9.999999999999999 overflows to
            // infinity. Infinities must stay out of the list because the JSON writer turns them
            // into null, which is not what the formatter is compared for.
            if (std::isfinite(value))
                values.insert(values.end(), {value, -value});
        }
    }
    for (double value : values) {
        auto expected = MUST(String::formatted("{}", value));
        EXPECT_EQ(serialized(JsonValue{value}), std::string(expected.view().begin(), expected.view().end())) << value;
    }
    // The nearest double to 1234567890123456789012, whose shortest text is
    // plain with 22 integer digits.
    EXPECT_EQ(serialized(JsonValue{1234567890123456789012.0}), "1.234567890123456774144e+21");
    // The sign must not change the digits: all 22 digits of 1234567890123456774144 are kept, with
    // the point after the first one, hence the exponent 21.
    EXPECT_EQ(serialized(JsonValue{-1234567890123456789012.0}), "-1.234567890123456774144e+21");
}

TEST(JsonValue, StringsEscapeOnlyQuotesBackslashesAndControlBytes)
{
    auto const text = "\b\t\n\f\r\x01\x1f\"\\/\x7f caf\xc3\xa9"sv;
    EXPECT_EQ(serialized(JsonValue{text}), "\"\\b\\t\\n\\u000c\\u000d\\u0001\\u001f\\\"\\\\/\x7f caf\xc3\xa9\"");
    // Here the escapes fall between longer stretches of plain text, so the text around each escape
    // must be neither lost nor repeated.
    EXPECT_EQ(serialized(JsonValue{"a long run of plain text \"quoted\" and then a\nline"sv}),
        "\"a long run of plain text \\\"quoted\\\" and then a\\nline\"");
}

TEST(JsonObject, KeysKeepTheirFirstPositionAndTheLatestValue)
{
    JsonObject object;
    object.set("b"sv, JsonValue{1});
    object.set("a"sv, JsonValue{"x"sv});
    // Setting "b" again replaces 1 with 2 in place: the size stays at 3 after the next key is
    // added, and "b" is still written before "a".
    object.set("b"sv, JsonValue{2});
    // Keys go through the same escaping as string values, so the quote and both tabs in this one
    // come out escaped.
    object.set("t\"ab\t"sv, JsonValue{JsonArray{}});
    EXPECT_EQ(object.size(), 3u);
    auto text = object.serialized();
    EXPECT_EQ(text, "{\"b\":2,\"a\":\"x\",\"t\\\"ab\\t\":[]}"sv);
}

TEST(JsonObject, NestedDocumentsWriteCompactly)
{
    // The document is built from the inside out, since each container is moved into the JsonValue
    // that its parent stores and must be complete by then.
    JsonArray versions;
    versions.append(JsonValue{1});
    versions.append(JsonValue{u64{3}});
    versions.append(JsonValue{});
    JsonObject inner;
    inner.set("versions"sv, JsonValue{move(versions)});
    JsonObject outer;
    outer.set("inner"sv, JsonValue{move(inner)});
    outer.set("ok"sv, JsonValue{true});
    EXPECT_EQ(serialized(JsonValue{move(outer)}), "{\"inner\":{\"versions\":[1,3,null]},\"ok\":true}");
}

TEST(JsonObject, LookupsAnswerOnlyForTheAskedKind)
{
    JsonObject child;
    child.set("leaf"sv, JsonValue{"green"sv});
    JsonArray list;
    list.append(JsonValue{7});

    JsonObject object;
    object.set("number"sv, JsonValue{5});
    object.set("name"sv, JsonValue{"lavapipe"sv});
    object.set("child"sv, JsonValue{move(child)});
    object.set("list"sv, JsonValue{move(list)});

    EXPECT_EQ(object.get_string("name"sv).value(), "lavapipe"sv);
    // A key holding another kind and a missing key both give an empty result, so a caller cannot
    // tell the two apart from has_value() alone.
    EXPECT_FALSE(object.get_string("number"sv).has_value());
    EXPECT_FALSE(object.get_string("missing"sv).has_value());
    EXPECT_FALSE(object.get_object("list"sv).has_value());
    EXPECT_EQ(object.get_object("child"sv)->get_string("leaf"sv).value(), "green"sv);
    ASSERT_TRUE(object.get_array("list"sv).has_value());
    EXPECT_EQ(object.get_array("list"sv)->at(0).as_i64(), 7);
    EXPECT_FALSE(JsonObject{}.get_string(""sv).has_value());
}

TEST(JsonValue, MovingLeavesAnEmptyStringBehind)
{
    JsonValue source{"a string long enough for the heap"sv};
    JsonValue destination{move(source)};
    EXPECT_EQ(destination.as_string(), "a string long enough for the heap"sv);
    // A moved-from string value is still of the string kind, so as_string() may be called on it
    // and gives empty text.
    EXPECT_TRUE(source.as_string().is_empty());

    JsonValue array{JsonArray{}};
    JsonValue taken{move(array)};
    // Assigning to a moved-from value must work and must leave the array that was moved into taken
    // untouched.
    array = JsonValue{1};
    EXPECT_EQ(serialized(array), "1");
    EXPECT_EQ(serialized(taken), "[]");
}

TEST(JsonValue, TextThatIsNotUtf8StopsTheProcess)
{
    // The bytes c0 80 are an overlong encoding of NUL, which UTF-8 forbids.
    EXPECT_TRUE(stops_with_report([] { JsonValue value{"\xc0\x80"sv}; },
        "String::from_utf8: Input was not valid UTF-8 at AK/JsonValue.cpp:"));
    // 0x80 is a continuation byte with no lead byte before it. The report names JsonObject.cpp
    // rather than JsonValue.cpp because here it is the key that gets checked.
    EXPECT_TRUE(stops_with_report([] { JsonObject{}.set("\x80"sv, JsonValue{}); },
        "String::from_utf8: Input was not valid UTF-8 at AK/JsonObject.cpp:"));
}
