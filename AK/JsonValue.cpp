/*
 * Builds JSON values from C++ types and turns them back into text. Each constructor settles which
 * kind the value holds, and serialize() switches on that kind. Arrays and objects call serialize()
 * on their own values, so a whole tree is written depth first into one builder.
 */
#include <AK/Format.h>
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonParser.h>
#include <AK/JsonString.h>
#include <AK/JsonValue.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <charconv>
#include <cmath>

namespace AK {

JsonValue::JsonValue()
    : m_value(Empty{})
{
}

// Widened so that signed integers have a single stored kind, I64.
JsonValue::JsonValue(i32 value)
    : m_value(static_cast<i64>(value))
{
}

JsonValue::JsonValue(i64 value)
    : m_value(value)
{
}

JsonValue::JsonValue(u64 value)
    : m_value(value)
{
}

JsonValue::JsonValue(double value)
    : m_value(value)
{
}

JsonValue::JsonValue(String value)
    : m_value(move(value))
{
}

// Text that is not UTF-8 stops the program here; callers with unchecked text need to make the
// String themselves.
JsonValue::JsonValue(StringView value)
    : m_value(MUST(String::from_utf8(value)))
{
}

// The array's contents move into a heap record, which leaves the caller's array to be reused or
// destroyed.
JsonValue::JsonValue(JsonArray&& array)
    : m_value(make<JsonArray>(move(array)))
{
}

JsonValue::JsonValue(JsonObject&& object)
    : m_value(make<JsonObject>(move(object)))
{
}

// Defaulted here, where JsonArray and JsonObject are complete types, because moving or destroying
// a value may have to destroy such a record.
JsonValue::JsonValue(JsonValue&&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) = default;
JsonValue::~JsonValue() = default;

ErrorOr<JsonValue> JsonValue::from_string(StringView text)
{
    return JsonParser(text).parse();
}

template<typename Integer>
static void serialize_integer(StringBuilder& builder, Integer value)
{
    // The same decimal text as the "{}" formatter, without its dispatch.
    char digits[24];
    // The longest 64-bit texts, such as -9223372036854775808, take 20 characters, so the
    // conversion cannot run out of room and its error code needs no check.
    auto const result = std::to_chars(digits, digits + sizeof(digits), value);
    MUST(builder.try_append(StringView{digits, static_cast<size_t>(result.ptr - digits)}));
}

static void serialize_double(StringBuilder& builder, double value)
{
    // JSON has no text for infinity or NaN.
    if (!std::isfinite(value)) {
        MUST(builder.try_append("null"sv));
        return;
    }
    // Where the shortest round-trip text is plain decimal with a short
    // enough integer part, it is also what "{}" writes; exponents, long
    // integer parts and zeros (whose sign "{}" drops) take the formatter's
    // own way.
    if (value != 0) {
        char characters[32];
        // The shortest round-trip text of a double takes at most 24 characters, so it fits.
        auto const result = std::to_chars(characters, characters + sizeof(characters), value);
        StringView const text{characters, static_cast<size_t>(result.ptr - characters)};
        StringView const magnitude = text.starts_with('-') ? text.substring_view(1) : text;
        // Counts the digits before the point, without the sign: 2 for "-12.5". With no point the
        // whole text counts, so "100" gives 3.
        size_t const integer_length = magnitude.find('.').value_or(magnitude.length());
        if (!text.contains('e') && integer_length <= FormatBuilder::max_plain_integer_length) {
            MUST(builder.try_append(text));
            return;
        }
    }
    FormatBuilder format_builder{builder};
    MUST(Formatter<double>{}.format(format_builder, value));
}

void JsonValue::serialize(StringBuilder& builder) const
{
    switch (type()) {
    case Type::Null:
        MUST(builder.try_append("null"sv));
        return;
    case Type::Bool:
        MUST(builder.try_append(as_bool() ? "true"sv : "false"sv));
        return;
    case Type::I64:
        serialize_integer(builder, as_i64());
        return;
    case Type::U64:
        serialize_integer(builder, as_u64());
        return;
    case Type::Double:
        serialize_double(builder, as_double());
        return;
    case Type::String:
        serialize_json_string(builder, as_string().view());
        return;
    case Type::Array:
        as_array().serialize(builder);
        return;
    case Type::Object:
        as_object().serialize(builder);
        return;
    }
    // Every case above returns, so only a kind missing from the switch would get here.
    VERIFY_NOT_REACHED();
}

}
