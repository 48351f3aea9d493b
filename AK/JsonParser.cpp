/*
 * Reads JSON text by recursive descent and builds the value tree from the leaves up. parse() calls
 * parse_value(), which picks a reader by the first character; arrays and objects share
 * parse_items(), whose callbacks lead back to parse_value(). The readers share the position
 * m_index and the count m_nesting_depth. Errors travel up through TRY, so a failed parse gives
 * back no partial value.
 */
#include <AK/Format.h>
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonParser.h>
#include <AK/JsonString.h>
#include <AK/StringBuilder.h>
#include <AK/StringUtils.h>
#include <AK/Try.h>

namespace AK {

namespace {

    constexpr bool is_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    constexpr bool is_whitespace(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r';
    }

    // Undoes one level of nesting when a container is left, by any path.
    class NestingLevel {
    public:
        // Only the way down is handled here: the count must already have been raised by
        // enter_container().
        explicit NestingLevel(size_t& depth)
            : m_depth(depth)
        {
        }
        ~NestingLevel() { --m_depth; }

    private:
        size_t& m_depth;
    };

}

ErrorOr<JsonValue> JsonParser::parse()
{
    auto value = TRY(parse_value());
    skip_whitespace();
    // Whitespace may follow the value, but "1 2" is refused because the 2 is left over.
    if (!is_eof())
        return Error::from_string_literal("JsonParser: Didn't consume all input"sv);
    return value;
}

void JsonParser::skip_whitespace()
{
    while (m_index < m_input.length() && is_whitespace(m_input[m_index]))
        ++m_index;
}

ErrorOr<JsonValue> JsonParser::parse_value()
{
    skip_whitespace();
    if (is_eof())
        return Error::from_string_literal("JsonParser: Unexpected character"sv);
    // The character is only looked at, so the reader chosen here still finds its quote, sign,
    // digit or bracket in place.
    switch (peek()) {
    case '"':
        return JsonValue{TRY(consume_and_unescape_string())};
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return parse_number();
    case '[':
        return parse_array();
    case '{':
        return parse_object();
    case 't':
        return parse_literal("true"sv, JsonValue{true}, "JsonParser: Expected 'true'"sv);
    case 'f':
        return parse_literal("false"sv, JsonValue{false}, "JsonParser: Expected 'false'"sv);
    case 'n':
        return parse_literal("null"sv, JsonValue{}, "JsonParser: Expected 'null'"sv);
    default:
        return Error::from_string_literal("JsonParser: Unexpected character"sv);
    }
}

ErrorOr<JsonValue> JsonParser::parse_literal(StringView literal, JsonValue value, StringView error)
{
    if (!consume_specific(literal))
        return Error::from_string_literal(error);
    return value;
}

ErrorOr<void> JsonParser::enter_container()
{
    // Tested before the count goes up: 512 containers may be open at once, and opening one more
    // fails.
    if (m_nesting_depth >= max_nesting_depth)
        return Error::from_string_literal("JsonParser: Exceeded maximum nesting depth"sv);
    ++m_nesting_depth;
    return {};
}

// The inside of an array or object after its opening bracket: items
// separated by commas, no comma before the closing bracket.
template<typename ParseItem>
ErrorOr<void> JsonParser::parse_items(char close, StringView comma_before_close, ParseItem parse_item)
{
    // This must come before the guard. If it fails, the count was not raised, and no guard exists
    // yet to lower it.
    TRY(enter_container());
    NestingLevel level{m_nesting_depth};
    // Steps over the opening bracket, which parse_value() only looked at.
    ignore();

    skip_whitespace();
    // Handles the empty container, since the loop below expects at least one item.
    if (consume_specific(close))
        return {};
    while (true) {
        TRY(parse_item());
        skip_whitespace();
        if (consume_specific(close))
            return {};
        if (!consume_specific(','))
            return Error::from_string_literal("JsonParser: Expected ','"sv);
        skip_whitespace();
        // Reached only after a comma, so "[1,]" gets the caller's own message while "[]" has
        // already returned above.
        if (next_is(close))
            return Error::from_string_literal(comma_before_close);
    }
}

ErrorOr<JsonValue> JsonParser::parse_array()
{
    JsonArray array;
    TRY(parse_items(']', "JsonParser: Unexpected ']'"sv, [&]() -> ErrorOr<void> {
        return array.try_append(TRY(parse_value()));
    }));
    return JsonValue{move(array)};
}

ErrorOr<JsonValue> JsonParser::parse_object()
{
    JsonObject object;
    TRY(parse_items('}', "JsonParser: Unexpected '}'"sv, [&]() -> ErrorOr<void> {
        auto key = TRY(consume_and_unescape_string());
        skip_whitespace();
        if (!consume_specific(':'))
            return Error::from_string_literal("JsonParser: Expected ':'"sv);
        skip_whitespace();
        // A repeated key overwrites the earlier value: {"a":1,"a":2} ends with one member, a,
        // holding 2.
        object.set(move(key), TRY(parse_value()));
        return {};
    }));
    return JsonValue{move(object)};
}

ErrorOr<JsonValue> JsonParser::parse_number()
{
    // Remembered from before the sign, so that parse_double() can read the whole number again,
    // sign included.
    size_t const start = m_index;
    bool const negative = consume_specific('-');
    if (negative && !is_digit(peek()))
        return Error::from_string_literal("JsonParser: Unexpected '-' without further digits"sv);
    // Refuses "01" and "-01", while "0" and "0.5" pass because no digit follows the zero.
    if (peek() == '0' && is_digit(peek(1)))
        return Error::from_string_literal("JsonParser: Cannot have leading zeros"sv);

    // The digits are converted as they are read; a number that leaves the
    // 64-bit range is read again as a double below.
    u64 magnitude = 0;
    bool out_of_range = false;
    // The loop goes on after an overflow, because the position must still reach the end of the
    // digits to see whether a point or exponent follows. The flag stays set and the wrapped
    // magnitude is then not used: 18446744073709551616, one past the largest u64, becomes a
    // double.
    for (char digit = peek(); is_digit(digit); digit = peek()) {
        out_of_range |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
        out_of_range |= __builtin_add_overflow(magnitude, static_cast<u64>(digit - '0'), &magnitude);
        ++m_index;
    }

    char const next = peek();
    if (next == '.') {
        if (!is_digit(peek(1)))
            return Error::from_string_literal("JsonParser: Must have digits after decimal point"sv);
        return parse_double(start);
    }
    if (next == 'e' || next == 'E') {
        char const after = peek(1);
        // Accepts "1e5" and "1e+5"; "1e" and "1e+" fall through to the error.
        if (is_digit(after) || ((after == '+' || after == '-') && is_digit(peek(2))))
            return parse_double(start);
        return Error::from_string_literal("JsonParser: Must have digits after exponent with an optional sign inbetween"sv);
    }

    if (out_of_range)
        return parse_double(start);
    // Numbers without a sign are stored as u64 even when small, so "5" is a U64 value and "-5" an
    // I64 one.
    if (!negative)
        return JsonValue{magnitude};
    // An integer cannot keep the sign of "-0", so this one becomes a double.
    if (magnitude == 0)
        return JsonValue{-0.0};
    // The negative range reaches one further than the positive. For -9223372036854775808 the
    // magnitude is INT64_MAX + 1; subtracting it from 0 in unsigned arithmetic wraps without
    // overflow, and the cast gives INT64_MIN. Anything larger becomes a double.
    if (magnitude <= static_cast<u64>(INT64_MAX) + 1)
        return JsonValue{static_cast<i64>(0 - magnitude)};
    return parse_double(start);
}

ErrorOr<JsonValue> JsonParser::parse_double(size_t start)
{
    auto result = StringUtils::parse_double_prefix(m_input.substring_view(start), TrimWhitespace::No);
    if (!result.has_value())
        return Error::from_string_literal("JsonParser: Invalid floating point"sv);
    // Counted from start and not from the current position, since parse_number() has already moved
    // past the integer digits.
    m_index = start + result->characters_consumed;
    return JsonValue{result->value};
}

ErrorOr<String> JsonParser::consume_and_unescape_string()
{
    if (!consume_specific('"'))
        return Error::from_string_literal("JsonParser: Expected '\"'"sv);

    // The common string, without escapes, needs no builder; one that is not
    // UTF-8 goes the long way, for the builder's own error.
    size_t const start = m_index;
    size_t const end = find_json_string_special(m_input, start);
    if (end < m_input.length() && m_input[end] == '"') {
        auto plain = String::from_utf8(m_input.substring_view(start, end - start));
        // On failure m_index still stands at start, so the long way reads the same text from its
        // beginning.
        if (!plain.is_error()) {
            m_index = end + 1;
            return plain;
        }
    }
    return unescape_string_contents();
}

ErrorOr<String> JsonParser::unescape_string_contents()
{
    StringBuilder builder;
    while (true) {
        size_t const run_start = m_index;
        size_t const run_end = find_json_string_special(m_input, run_start);
        // A NUL byte in the text counts as the end of input, so it gets this message and not the
        // one for control characters.
        if (run_end == m_input.length() || m_input[run_end] == '\0')
            return Error::from_string_literal("JsonParser: EOF while parsing String"sv);
        char const stop = m_input[run_end];
        if (stop != '"' && stop != '\\')
            return Error::from_string_literal("JsonParser: ASCII control sequence encountered"sv);

        // The run may be empty, as between two escapes in a row.
        builder.append(m_input.substring_view(run_start, run_end - run_start));
        // Steps over the quote or backslash that ended the run.
        m_index = run_end + 1;
        if (stop == '"')
            return builder.to_string();

        if (is_eof() || peek() == '\0')
            return Error::from_string_literal("JsonParser: EOF while parsing String"sv);
        char const escape = consume();
        switch (escape) {
        case '"':
        case '/':
        case '\\':
            builder.append(escape);
            break;
        case 'b':
            builder.append('\b');
            break;
        case 'f':
            builder.append('\f');
            break;
        case 'n':
            builder.append('\n');
            break;
        case 'r':
            builder.append('\r');
            break;
        case 't':
            builder.append('\t');
            break;
        case 'u':
            builder.append_code_point(TRY(consume_unicode_escape()));
            break;
        default:
            // The cast keeps a byte above 0x7f from being printed as a negative number where char
            // is signed.
            dbgln("JsonParser: Invalid escaped character '{}' ({:#x}) ", escape, static_cast<u8>(escape));
            return Error::from_string_literal("JsonParser: Invalid escaped character"sv);
        }
    }
}

Optional<u16> JsonParser::consume_code_unit()
{
    u16 unit = 0;
    // All four digits are checked before any is consumed, so a failure leaves the position
    // unchanged.
    for (size_t i = 0; i < 4; ++i) {
        char const digit = peek(i);
        u16 value;
        if (is_digit(digit))
            value = digit - '0';
        else if (digit >= 'a' && digit <= 'f')
            value = digit - 'a' + 10;
        else if (digit >= 'A' && digit <= 'F')
            value = digit - 'A' + 10;
        else
            return {};
        // Each digit moves the earlier ones up by four bits: "00e9" goes 0, 0, 14, then 14 * 16 +
        // 9 = 233.
        unit = static_cast<u16>(unit << 4 | value);
    }
    ignore(4);
    return unit;
}

// After "\u". A high surrogate takes the low one of a following escape with
// it; a surrogate without its partner stands alone as its own code point.
ErrorOr<u32> JsonParser::consume_unicode_escape()
{
    auto high = consume_code_unit();
    if (!high.has_value())
        return Error::from_string_literal("JsonParser: Error while parsing Unicode escape"sv);
    // Any unit outside the high surrogates is complete as it stands; this includes a low surrogate
    // that comes first.
    if (high.value() < 0xd800 || high.value() > 0xdbff)
        return high.value();

    if (tell_remaining() < 2 || peek() != '\\' || peek(1) != 'u')
        return high.value();
    ignore(2);
    if (peek() == '{') {
        // Puts the backslash and the 'u' back, so that the caller's loop meets them as an escape
        // of their own.
        retreat(2);
        return high.value();
    }
    auto low = consume_code_unit();
    if (!low.has_value())
        return Error::from_string_literal("JsonParser: Error while parsing Unicode escape"sv);
    if (low.value() < 0xdc00 || low.value() > 0xdfff) {
        retreat(6);
        return high.value();
    }
    // Each surrogate carries ten bits. For d83d and de00 this is 0x10000 + (0x3d << 10) + 0x200 =
    // 0x1f600.
    return 0x10000 + ((static_cast<u32>(high.value()) - 0xd800) << 10) + (low.value() - 0xdc00);
}

}
