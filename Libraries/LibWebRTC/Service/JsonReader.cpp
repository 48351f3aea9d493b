/*
 * Reads JSON text in one forward pass, with a cursor (m_index) that the methods share and move. A
 * typed read peeks at the next byte after whitespace, then consumes the value or returns an error
 * with its position. Arrays and objects are opened under a nesting limit and walked with
 * next_element or next_member, which also consume the closing bracket; finish comes last and
 * refuses leftover text. An error restores neither cursor nor depth, so reading cannot resume
 * after one.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Service/JsonReader.h>
#include <LibWebRTC/Service/JsonWriter.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace webrtc {

namespace {

    bool is_digit(char character) { return character >= '0' && character <= '9'; }

    // Appends the UTF-8 form, one to four bytes with six bits in each byte after the first: U+20AC
    // becomes E2 82 AC. Surrogates are not checked here; read_escape refuses lone ones before it
    // calls this.
    void append_code_point(ak::String& text, std::uint32_t code_point)
    {
        if (code_point < 0x80) {
            text.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
            text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
            text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
            text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }

    struct Literal {
        std::string_view text;
        // As an unexpected value in an error message.
        std::string_view description;
    };

    // The literal that the byte 't', 'f' or 'n' begins.
    Literal const& literal_starting_with(char first)
    {
        // Static, because the function returns a reference into it.
        static constexpr Literal literals[] = {{"true", "boolean `true`"}, {"false", "boolean `false`"}, {"null", "null"}};
        for (auto const& literal : literals) {
            if (literal.text.front() == first)
                return literal;
        }
        return literals[2];
    }

    // JSON escapes a code point above U+FFFF as two units, a high surrogate followed by a low one.
    bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

    // Lists the accepted names for an error message: `a` for one, `a` or `b` for two, and one of
    // `a`, `b`, `c` from three up.
    ak::String quoted_variants(std::span<std::string_view const> variants)
    {
        ak::String text;
        if (variants.empty())
            return ak::String{"there are no variants"};
        if (variants.size() > 2)
            text.append("one of ");
        for (std::size_t index = 0; index < variants.size(); ++index) {
            if (index > 0)
                text.append(variants.size() == 2 ? " or " : ", ");
            text.push_back('`');
            text.append(variants[index]);
            text.push_back('`');
        }
        return text;
    }

    // Whether a number that the double range cannot hold is too large rather
    // than too small: its decimal exponent counts digits before the point.
    bool overflows(std::string_view number)
    {
        auto const exponent_start = number.find_first_of("eE");
        auto const mantissa = number.substr(0, exponent_start);
        std::int64_t exponent = 0;
        if (exponent_start != std::string_view::npos) {
            auto exponent_text = number.substr(exponent_start + 1);
            // from_chars takes a minus sign but no plus sign.
            if (exponent_text.starts_with('+'))
                exponent_text.remove_prefix(1);
            std::int64_t parsed = 0;
            auto const result = std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), parsed);
            // An exponent too long for 64 bits settles the question by its sign alone.
            if (result.ec == std::errc::result_out_of_range)
                return !exponent_text.starts_with('-');
            // Far beyond the double range either way; the sum below cannot
            // overflow.
            constexpr std::int64_t exponent_bound = 1'000'000'000'000'000;
            exponent = std::clamp(parsed, -exponent_bound, exponent_bound);
        }
        // Places the first significant digit relative to the point: 123.4 gives 3 and 0.0012 gives
        // -2. With the exponent added, 1e400 comes to 401 and is too large, 1e-400 to -399 and is
        // too small.
        std::int64_t magnitude = 0;
        bool seen_point = false;
        bool seen_significant = false;
        for (char const character : mantissa) {
            if (character == '.') {
                seen_point = true;
            } else if (is_digit(character)) {
                seen_significant = seen_significant || character != '0';
                if (!seen_point && seen_significant)
                    ++magnitude;
                else if (seen_point && !seen_significant)
                    --magnitude;
            }
        }
        return magnitude + exponent > 0;
    }

}

Error JsonReader::error_at(std::size_t end, std::string_view message) const
{
    // Clamped so that an offset past the input reports the input's end.
    end = std::min(end, m_input.size());
    auto const before = m_input.substr(0, end);
    auto const last_newline = before.rfind('\n');
    std::size_t const line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    auto const line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    ak::String text{message};
    text.append(" at line ");
    append_json_number(text, static_cast<std::uint64_t>(line));
    text.append(" column ");
    append_json_number(text, static_cast<std::uint64_t>(end - line_start));
    return Error{text};
}

Error JsonReader::invalid_value(std::string_view unexpected, std::string_view expected) const
{
    ak::String message{"invalid value: "};
    message.append(unexpected);
    message.append(", expected ");
    message.append(expected);
    return error_here(message);
}

// Builds the error for a value of the wrong type. It reads a scalar in order to name it, so 12 in
// place of a string gives "invalid type: integer `12`, expected a string". If the value itself is
// malformed, that error is returned instead.
Error JsonReader::invalid_type(std::string_view expected)
{
    auto start = peek_value();
    if (start.is_error())
        return start.release_error();
    ak::String message{"invalid type: "};
    bool container = false;
    switch (start.value()) {
    case '[':
        message.append("sequence");
        container = true;
        break;
    case '{':
        message.append("map");
        container = true;
        break;
    case '"': {
        ++m_index;
        auto text = read_string_body();
        if (text.is_error())
            return text.release_error();
        message.append("string ");
        append_json_string(message, text.value());
        break;
    }
    case 't':
    case 'f':
    case 'n': {
        auto const& literal = literal_starting_with(start.value());
        auto read = read_literal(literal.text);
        if (read.is_error())
            return read.release_error();
        message.append(literal.description);
        break;
    }
    default: {
        // Covers bytes that begin no value, such as a comma or a closing brace.
        if (start.value() != '-' && !is_digit(start.value()))
            return error_at_next("expected value");
        auto number = read_number();
        if (number.is_error())
            return number.release_error();
        auto const& value = number.value();
        message.append(value.kind == Number::Kind::Float ? "floating point `" : "integer `");
        if (value.kind == Number::Kind::Unsigned)
            append_json_number(message, value.unsigned_value);
        else if (value.kind == Number::Kind::Signed)
            append_json_number(message, value.signed_value);
        else
            append_json_number(message, value.float_value);
        message.push_back('`');
    }
    }
    message.append(", expected ");
    message.append(expected);
    // An array or object is named but not read, so the cursor still stands on its bracket; the
    // other values have been consumed.
    return container ? error_at_next(message) : error_here(message);
}

// The prefix has to bring the opening backquote, since only the closing one is added. The end is a
// parameter because the cursor may already be past the name.
Error JsonReader::field_error(std::string_view prefix, std::string_view field, std::size_t end) const
{
    ak::String message{prefix};
    message.append(field);
    message.push_back('`');
    return error_at(end, message);
}

Error JsonReader::record_length_error(JsonRecordShape const& shape, std::size_t length) const
{
    ak::String message{"invalid length "};
    append_json_number(message, static_cast<std::uint64_t>(length));
    message.append(", expected struct ");
    message.append(shape.name);
    message.append(" with ");
    append_json_number(message, static_cast<std::uint64_t>(shape.fields.size()));
    message.append(shape.fields.size() == 1 ? " element" : " elements");
    return error_here(message);
}

void JsonReader::skip_whitespace()
{
    while (!at_end()) {
        char const character = next_byte();
        // JSON knows only these four as whitespace; a form feed, for example, is left for the
        // caller to refuse.
        if (character != ' ' && character != '\t' && character != '\n' && character != '\r')
            return;
        ++m_index;
    }
}

// Moves up to the next value without consuming its first byte, so a caller can choose by that byte
// and still hand over to invalid_type, which peeks again.
Result<char> JsonReader::peek_value()
{
    skip_whitespace();
    if (at_end())
        return error_at_next("EOF while parsing a value");
    return next_byte();
}

// Counts the nesting down before the bracket is consumed. The container that would use up the last
// level is refused, so a remaining depth of 3 allows two more. This is what bounds the recursion
// in skip_value.
Result<void> JsonReader::enter_container()
{
    if (--m_remaining_depth == 0)
        return error_at_next("recursion limit exceeded");
    return {};
}

// Consumes the opening bracket only. The elements follow through next_element, which also leaves
// the container.
Result<void> JsonReader::begin_sequence(std::string_view expected)
{
    if (WIRE_TRY(peek_value()) != '[')
        return invalid_type(expected);
    WIRE_TRY(enter_container());
    ++m_index;
    return {};
}

// Returns whether an element follows, with the cursor at its start, and consumes the closing
// bracket if none does. The caller starts with first set to true and has to consume each element
// before it calls again.
Result<bool> JsonReader::next_element(bool& first)
{
    skip_whitespace();
    if (at_end())
        return error_at_next("EOF while parsing a list");
    if (next_byte() == ']') {
        ++m_index;
        leave_container();
        return false;
    }
    if (!first) {
        if (next_byte() != ',')
            return error_at_next("expected `,` or `]`");
        ++m_index;
        // A comma promises another element, so "[1,]" fails here instead of ending the list. The
        // peek also skips the whitespace before the element.
        if (WIRE_TRY(peek_value()) == ']')
            return error_at_next("trailing comma");
    }
    first = false;
    return true;
}

// Works like next_element but also reads the name and the colon, which leaves the cursor before
// the member's value. An empty optional means that the object has ended; a member with an empty
// name is still a member.
Result<std::optional<ak::String>> JsonReader::next_member(bool& first)
{
    skip_whitespace();
    if (at_end())
        return error_at_next("EOF while parsing an object");
    if (next_byte() == '}') {
        ++m_index;
        leave_container();
        return std::optional<ak::String>{};
    }
    if (!first) {
        if (next_byte() != ',')
            return error_at_next("expected `,` or `}`");
        ++m_index;
        if (WIRE_TRY(peek_value()) == '}')
            return error_at_next("trailing comma");
    }
    first = false;
    if (next_byte() != '"')
        return error_at_next("key must be a string");
    ++m_index;
    auto name = WIRE_TRY(read_string_body());
    // Kept for errors about the name, because the cursor goes on past the colon before this
    // returns.
    m_member_name_end = m_index;
    skip_whitespace();
    if (at_end())
        return error_at_next("EOF while parsing an object");
    if (next_byte() != ':')
        return error_at_next("expected `:`");
    ++m_index;
    return std::optional<ak::String>{std::move(name)};
}

// Opens a record in either of its two forms. The result is true for an array, which gives the
// fields by position, and false for an object, which names them.
Result<bool> JsonReader::begin_record(JsonRecordShape const& shape)
{
    // Too many fields is a mistake in the calling code and not in the input, so it panics instead
    // of returning an error.
    if (shape.fields.size() > JsonRecordShape::max_fields)
        ak::panic("a record has more fields than the reader tracks");
    auto const start = WIRE_TRY(peek_value());
    if (start != '{' && start != '[') {
        ak::String expected{"struct "};
        expected.append(shape.name);
        return invalid_type(expected);
    }
    WIRE_TRY(enter_container());
    ++m_index;
    return start == '[';
}

// Comes after the record's fields have been read from an array. Extra elements are an error, but
// they are read to the end first so that the message has the full length: three fields and two
// extra elements report 5.
Result<void> JsonReader::end_record_array(JsonRecordShape const& shape, bool& first)
{
    std::size_t length = shape.fields.size();
    if (!WIRE_TRY(next_element(first)))
        return {};
    do {
        WIRE_TRY(skip_value());
        ++length;
    } while (WIRE_TRY(next_element(first)));
    return record_length_error(shape, length);
}

// The match is exact, letter case included; a name outside the shape gives an empty optional.
std::optional<std::size_t> JsonReader::field_index(JsonRecordShape const& shape, std::string_view name)
{
    for (std::size_t index = 0; index < shape.fields.size(); ++index) {
        if (shape.fields[index] == name)
            return index;
    }
    return {};
}

Result<ak::String> JsonReader::read_string()
{
    if (WIRE_TRY(peek_value()) != '"')
        return invalid_type("a string");
    ++m_index;
    return read_string_body();
}

// Accepts 0 to 255 written as an integer. 300 and -1 are reported as invalid values, 1.0 and 1e2
// as invalid types, because a fraction or an exponent makes the number a Float whatever its value.
Result<std::uint8_t> JsonReader::read_u8()
{
    constexpr std::string_view expected = "u8";
    auto const start = WIRE_TRY(peek_value());
    if (start != '-' && !is_digit(start))
        return invalid_type(expected);
    auto const number = WIRE_TRY(read_number());
    ak::String unexpected{"integer `"};
    switch (number.kind) {
    case Number::Kind::Unsigned:
        if (number.unsigned_value <= std::numeric_limits<std::uint8_t>::max())
            return static_cast<std::uint8_t>(number.unsigned_value);
        append_json_number(unexpected, number.unsigned_value);
        break;
    case Number::Kind::Signed:
        append_json_number(unexpected, number.signed_value);
        break;
    // Also reached by -0 and by integers beyond 64 bits, which read_number turns into doubles.
    case Number::Kind::Float: {
        ak::String message{"invalid type: floating point `"};
        append_json_number(message, number.float_value);
        message.append("`, expected ");
        message.append(expected);
        return error_here(message);
    }
    }
    unexpected.push_back('`');
    return invalid_value(unexpected, expected);
}

// Reads a variant that carries no data, written as "name" or as {"name":null}, and returns its
// index in variants. A caller that casts the index to an enum has to list the names in the enum's
// order.
Result<std::size_t> JsonReader::read_unit_variant(std::string_view enum_name, std::span<std::string_view const> variants)
{
    auto const start = WIRE_TRY(peek_value());
    if (start != '"' && start != '{') {
        ak::String expected{"enum "};
        expected.append(enum_name);
        return invalid_type(expected);
    }
    bool const object_form = start == '{';
    if (object_form) {
        WIRE_TRY(enter_container());
        ++m_index;
        skip_whitespace();
        if (at_end())
            return error_at_next("EOF while parsing an object");
        if (next_byte() != '"')
            return error_at_next("key must be a string");
    }
    // In both forms the cursor now stands on the quotation mark that opens the name.
    ++m_index;
    auto const name = WIRE_TRY(read_string_body());
    auto const found = std::ranges::find(variants, std::string_view{name});
    if (found == variants.end()) {
        ak::String message{"unknown variant `"};
        message.append(name);
        message.append("`, expected ");
        message.append(quoted_variants(variants));
        return error_here(message);
    }
    if (object_form) {
        skip_whitespace();
        if (at_end())
            return error_at_next("EOF while parsing an object");
        if (next_byte() != ':')
            return error_at_next("expected `:`");
        ++m_index;
        // Only null may follow the name. One byte is enough to decide here, since read_literal
        // checks the rest.
        if (WIRE_TRY(peek_value()) != 'n')
            return invalid_type("unit variant");
        WIRE_TRY(read_literal("null"));
        skip_whitespace();
        if (at_end())
            return error_at_next("EOF while parsing an object");
        // A second member is refused here too, because its comma is not the closing brace.
        if (next_byte() != '}')
            return error_at_next("expected `}`");
        ++m_index;
        leave_container();
    }
    return static_cast<std::size_t>(found - variants.begin());
}

// Passes over one value of whatever kind and still checks its syntax, nested values included, so
// malformed text is an error even where the value is not wanted.
Result<void> JsonReader::skip_value()
{
    auto const start = WIRE_TRY(peek_value());
    bool first = true;
    switch (start) {
    case '"':
        ++m_index;
        WIRE_TRY(read_string_body());
        return {};
    case 't':
    case 'f':
    case 'n':
        return read_literal(literal_starting_with(start).text);
    case '[':
        WIRE_TRY(enter_container());
        ++m_index;
        while (WIRE_TRY(next_element(first)))
            WIRE_TRY(skip_value());
        return {};
    case '{':
        WIRE_TRY(enter_container());
        ++m_index;
        while (WIRE_TRY(next_member(first)))
            WIRE_TRY(skip_value());
        return {};
    default:
        if (start != '-' && !is_digit(start))
            return error_at_next("expected value");
        // The size is not checked: 1e999 passes here, although read_number would refuse it as out
        // of range.
        WIRE_TRY(scan_number());
        return {};
    }
}

// Belongs after the top-level value: whitespace may follow that value, but nothing else.
Result<void> JsonReader::finish()
{
    skip_whitespace();
    if (!at_end())
        return error_at_next("trailing characters");
    return {};
}

// Starts after the opening quotation mark and ends after the closing one. Plain bytes are copied
// in runs; a run stops at a quotation mark, a backslash, a control character or the end of the
// input, and the checks after it tell these apart.
Result<ak::String> JsonReader::read_string_body()
{
    ak::String text;
    while (true) {
        auto const run_start = m_index;
        while (!at_end()) {
            auto const byte = static_cast<unsigned char>(next_byte());
            if (byte == '"' || byte == '\\' || byte < 0x20)
                break;
            ++m_index;
        }
        // Quotation marks, backslashes and control characters never occur
        // inside a multi-byte sequence, so each run is checked on its own.
        auto const run = m_input.substr(run_start, m_index - run_start);
        auto const valid_length = valid_utf8_prefix_length(run);
        // The extra one makes the column include the first invalid byte.
        if (valid_length != run.size())
            return error_at(run_start + valid_length + 1, "invalid unicode code point");
        text.append(run);
        if (at_end())
            return error_at_next("EOF while parsing a string");
        char const character = next_byte();
        if (character == '"') {
            ++m_index;
            return text;
        }
        if (character != '\\')
            return error_at_next("control character (\\u0000-\\u001F) found while parsing a string");
        ++m_index;
        WIRE_TRY(read_escape(text));
    }
}

// Decodes one escape, with the cursor just after the backslash, and appends the character it
// stands for.
Result<void> JsonReader::read_escape(ak::String& text)
{
    if (at_end())
        return error_at_next("EOF while parsing a string");
    char const character = next_byte();
    ++m_index;
    // The two strings run in parallel: 'n' has index 5 in the first, and the newline has index 5
    // in the second.
    constexpr std::string_view escape_letters = "\"\\/bfnrt";
    constexpr std::string_view escaped_characters = "\"\\/\b\f\n\r\t";
    if (auto const letter = escape_letters.find(character); letter != std::string_view::npos) {
        text.push_back(escaped_characters[letter]);
        return {};
    }
    if (character != 'u')
        return error_here("invalid escape");

    auto const unit = WIRE_TRY(read_hex_escape_unit());
    if (is_low_surrogate(unit))
        return error_here("lone trailing surrogate in hex escape");
    if (!is_high_surrogate(unit)) {
        append_code_point(text, unit);
        return {};
    }
    // substr stops at the end of the input, so text that is cut off here compares unequal and is
    // reported as a lone surrogate.
    if (m_input.substr(m_index, 2) != "\\u")
        return error_here("lone leading surrogate in hex escape");
    m_index += 2;
    auto const low = WIRE_TRY(read_hex_escape_unit());
    if (!is_low_surrogate(low))
        return error_here("lone leading surrogate in hex escape");
    // Each unit carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600, all in
    // hexadecimal.
    append_code_point(text, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
    return {};
}

// Takes exactly four hexadecimal digits in either case, highest first: 00e9 gives 0xE9.
Result<std::uint16_t> JsonReader::read_hex_escape_unit()
{
    std::uint16_t unit = 0;
    for (int digit = 0; digit < 4; ++digit) {
        if (at_end())
            return error_at_next("EOF while parsing a string");
        char const character = next_byte();
        ++m_index;
        unit <<= 4;
        if (is_digit(character))
            unit |= character - '0';
        else if (character >= 'a' && character <= 'f')
            unit |= character - 'a' + 10;
        else if (character >= 'A' && character <= 'F')
            unit |= character - 'A' + 10;
        else
            return error_here("invalid escape");
    }
    return unit;
}

// The caller has already matched the first byte. What comes after the literal is not looked at: in
// "nullx" the x is left for the next read to refuse.
Result<void> JsonReader::read_literal(std::string_view literal)
{
    ++m_index;
    for (char const expected : literal.substr(1)) {
        if (at_end())
            return error_at_next("EOF while parsing a value");
        if (next_byte() != expected)
            return error_at_next("expected ident");
        ++m_index;
    }
    return {};
}

// Moves over a number in JSON's syntax and returns whether it has a fraction or an exponent. The
// cursor must be on a minus sign or a digit.
Result<bool> JsonReader::scan_number()
{
    // Requires at least one digit, which is what refuses "-", "1." and "1e".
    auto const digits_follow = [this]() -> Result<void> {
        if (at_end())
            return error_at_next("EOF while parsing a value");
        if (!is_digit(next_byte()))
            return error_at_next("invalid number");
        while (!at_end() && is_digit(next_byte()))
            ++m_index;
        return {};
    };

    if (next_byte() == '-')
        ++m_index;
    // A leading zero has to stand alone: 0 and 0.5 are numbers, 01 is not.
    if (!at_end() && next_byte() == '0') {
        ++m_index;
        if (!at_end() && is_digit(next_byte()))
            return error_at_next("invalid number");
    } else {
        WIRE_TRY(digits_follow());
    }
    bool is_float = false;
    if (!at_end() && next_byte() == '.') {
        ++m_index;
        WIRE_TRY(digits_follow());
        is_float = true;
    }
    if (!at_end() && (next_byte() == 'e' || next_byte() == 'E')) {
        ++m_index;
        if (!at_end() && (next_byte() == '+' || next_byte() == '-'))
            ++m_index;
        WIRE_TRY(digits_follow());
        is_float = true;
    }
    return is_float;
}

// Keeps integers exact where 64 bits can hold them: Unsigned without a minus sign, Signed with
// one. Other numbers become a Float, which may round.
Result<JsonReader::Number> JsonReader::read_number()
{
    auto const start = m_index;
    bool const is_float = WIRE_TRY(scan_number());
    auto const text = m_input.substr(start, m_index - start);
    bool const negative = text.starts_with('-');

    if (!is_float) {
        auto const digits = text.substr(negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        auto const parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // A magnitude beyond 64 bits falls through to the double below, so 18446744073709551616
        // becomes a Float.
        if (parsed.ec == std::errc{}) {
            if (!negative)
                return Number{Number::Kind::Unsigned, magnitude};
            // The negative range reaches one further than the positive: -9223372036854775808 is
            // still Signed, and one less becomes a Float. The negation below is done unsigned
            // because this magnitude does not fit std::int64_t.
            constexpr auto most_negative_magnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
            // Negative zero is no integer.
            if (magnitude != 0 && magnitude <= most_negative_magnitude)
                return Number{Number::Kind::Signed, 0, static_cast<std::int64_t>(0 - magnitude)};
        }
    }

    double value = 0;
    auto const parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports both ends of the range with this one code, so overflows has to tell them
    // apart: 1e400 is an error, while -1e-400 becomes -0.0.
    if (parsed.ec == std::errc::result_out_of_range) {
        if (overflows(text.substr(negative ? 1 : 0)))
            return error_here("number out of range");
        value = negative ? -0.0 : 0.0;
    }
    return Number{Number::Kind::Float, 0, 0, value};
}

}
