#include <AK/Format.h>
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonParser.h>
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

JsonValue::JsonValue(StringView value)
    : m_value(MUST(String::from_utf8(value)))
{
}

JsonValue::JsonValue(JsonArray&& array)
    : m_value(make<JsonArray>(move(array)))
{
}

JsonValue::JsonValue(JsonObject&& object)
    : m_value(make<JsonObject>(move(object)))
{
}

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
    auto const result = std::to_chars(digits, digits + sizeof(digits), value);
    MUST(builder.try_append(StringView{digits, static_cast<size_t>(result.ptr - digits)}));
}

static void serialize_string(StringBuilder& builder, StringView text)
{
    // Runs of bytes that need no escape go in whole; the builder escapes the
    // rest one byte at a time.
    MUST(builder.try_append('"'));
    size_t run_start = 0;
    for (size_t i = 0; i < text.length(); ++i) {
        u8 const byte = static_cast<u8>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        MUST(builder.try_append(text.substring_view(run_start, i - run_start)));
        MUST(builder.try_append_json_escaped(text.substring_view(i, 1)));
        run_start = i + 1;
    }
    MUST(builder.try_append(text.substring_view(run_start)));
    MUST(builder.try_append('"'));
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
        // JSON has no text for infinity or NaN.
        if (std::isfinite(as_double())) {
            // What "{}" writes, without parsing a format string each time.
            FormatBuilder format_builder{builder};
            MUST(Formatter<double>{}.format(format_builder, as_double()));
        } else {
            MUST(builder.try_append("null"sv));
        }
        return;
    case Type::String:
        serialize_string(builder, as_string().view());
        return;
    case Type::Array:
        as_array().serialize(builder);
        return;
    case Type::Object:
        as_object().serialize(builder);
        return;
    }
    VERIFY_NOT_REACHED();
}

}
