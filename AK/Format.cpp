/*
 * Turns a format string and type-erased arguments into text for string builders, files and the
 * debug log. vformat alternates between copying literal text and handing a field to the formatter
 * that its argument's tag selects. The built-in formatters parse the field's flags first, then
 * call a put method of FormatBuilder, which writes to a byte builder or a UTF-16 builder.
 * Malformed format strings fail a VERIFY, while failed appends travel back as errors. vout and
 * vdbgln build a whole message before writing it.
 */
#include <AK/Format.h>
#include <AK/LexicalPath.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <AK/Utf16String.h>
#include <AK/Utf16StringBuilder.h>
#include <AK/Vector.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace AK {

// Reads an argument that serves as a width or precision, as the inner field of "{:{}}" does. It
// has to be an integer.
size_t TypeErasedFormatParams::get_width_parameter(size_t index) const
{
    auto const& parameter = parameters()[index];
    switch (parameter.tag) {
    case FormatArgumentTag::UnsignedInteger:
        return parameter.value;
    case FormatArgumentTag::SignedInteger: {
        auto const value = static_cast<i64>(parameter.value);
        // A negative value stops here; cast to size_t it would turn into an enormous width.
        VERIFY(value >= 0);
        return static_cast<size_t>(value);
    }
    case FormatArgumentTag::Bool:
    case FormatArgumentTag::Char:
    case FormatArgumentTag::Float:
    case FormatArgumentTag::Double:
    case FormatArgumentTag::StringView:
    case FormatArgumentTag::CString:
    case FormatArgumentTag::Custom:
        TODO();
    }
    VERIFY_NOT_REACHED();
}

// Picks the formatter from the tag, lets it parse the flags and then format the value. Parsing can
// itself take arguments: in "{:{}}" with 7 and 5, vformat has already taken 7 as the value, so the
// width becomes 5.
static ErrorOr<void> format_parameter(TypeErasedParameter const& parameter, TypeErasedFormatParams& params, FormatBuilder& builder, FormatParser& parser)
{
    auto with_formatter = [&]<typename T>(T value) -> ErrorOr<void> {
        Formatter<T> formatter;
        formatter.parse(params, parser);
        return formatter.format(builder, value);
    };
    switch (parameter.tag) {
    case FormatArgumentTag::UnsignedInteger:
        return with_formatter(static_cast<u64>(parameter.value));
    case FormatArgumentTag::SignedInteger:
        return with_formatter(static_cast<i64>(parameter.value));
    case FormatArgumentTag::Bool:
        return with_formatter(parameter.value != 0);
    case FormatArgumentTag::Char:
        return with_formatter(static_cast<char>(parameter.value));
    case FormatArgumentTag::Float:
        // A float travels as its 32-bit pattern in the low half of the 64-bit value, so it is
        // narrowed before bit_cast, which needs equal sizes.
        return with_formatter(std::bit_cast<float>(static_cast<u32>(parameter.value)));
    case FormatArgumentTag::Double:
        return with_formatter(std::bit_cast<double>(parameter.value));
    case FormatArgumentTag::StringView: {
        auto const* characters = reinterpret_cast<char const*>(parameter.value);
        // With a null pointer the stored length is ignored and the text is empty.
        return with_formatter(characters ? StringView { characters, parameter.extra.length } : StringView {});
    }
    case FormatArgumentTag::CString:
        return with_formatter(reinterpret_cast<char const*>(parameter.value));
    case FormatArgumentTag::Custom:
        // For other types the value is the argument's address, and the function stored beside it
        // receives the parser as well as the builder.
        return parameter.extra.formatter(params, builder, parser, reinterpret_cast<void const*>(parameter.value));
    }
    VERIFY_NOT_REACHED();
}

// Returns the text up to the next single brace and leaves the parser on that brace. Doubled braces
// stay in the result: "a{{b{}" gives "a{{b" with "{}" still to read, and
// put_literal_reducing_braces later drops the extra one.
StringView FormatParser::consume_literal()
{
    size_t const begin = tell();
    while (!is_eof()) {
        char const character = peek();
        if (character == '{' || character == '}') {
            if (peek(1) != character)
                break;
            ignore(2);
            continue;
        }
        ++m_index;
    }
    return m_input.substring_view(begin, tell() - begin);
}

// Reads decimal digits; a value too large for size_t saturates.
bool FormatParser::consume_number(size_t& value)
{
    // Reset even when no digit follows; the return value is what tells a written 0 from no number
    // at all.
    value = 0;
    bool consumed_digit = false;
    while (next_is([](char character) { return character >= '0' && character <= '9'; })) {
        size_t const digit = static_cast<size_t>(consume() - '0');
        // Once the value is SIZE_MAX, another digit overflows again, so it stays there however
        // long the number is.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value))
            value = SIZE_MAX;
        consumed_digit = true;
    }
    return consumed_digit;
}

// Reads one field from its opening brace to its closing one. "{2:>5}" gives index 2 and flags
// ">5"; "{}" leaves the index unset, which makes vformat take the next argument, and the flags
// empty.
void FormatParser::consume_specifier(FormatSpecifier& specifier)
{
    // consume_literal also stops at a lone closing brace, and that is a mistake in the format
    // string caught here.
    VERIFY(!next_is('}'));
    consume();

    size_t index = 0;
    if (consume_number(index))
        specifier.index = index;

    if (!consume_specific(':')) {
        if (!consume_specific('}'))
            VERIFY_NOT_REACHED();
        specifier.flags = {};
        return;
    }

    size_t const begin = tell();
    // Tracks nested braces so that a width taken from an argument stays inside the flags: in
    // "{:{}}" the first closing brace only lowers depth from 2 to 1, the second ends the field,
    // and the flags are "{}".
    size_t depth = 1;
    while (true) {
        // A field that is never closed runs out of input and fails here instead of reading on.
        VERIFY(!is_eof());
        char const character = consume();
        if (character == '{') {
            ++depth;
        } else if (character == '}') {
            if (depth == 1)
                break;
            --depth;
        }
    }
    // The final - 1 leaves out the closing brace, which the loop has already consumed.
    specifier.flags = m_input.substring_view(begin, tell() - begin - 1);
}

// Reads a nested "{}" or "{3}" that names the argument holding a width or precision. Without an
// opening brace it consumes nothing and returns false.
bool FormatParser::consume_replacement_field(size_t& index)
{
    if (!consume_specific('{'))
        return false;
    // SIZE_MAX stands for an empty field; StandardFormatter::parse swaps it for the next argument
    // index.
    if (!consume_number(index))
        index = SIZE_MAX;
    if (!consume_specific('}'))
        VERIFY_NOT_REACHED();
    return true;
}

// Writes a literal with each doubled brace reduced to one.
static ErrorOr<void> put_literal_reducing_braces(FormatBuilder& builder, StringView literal)
{
    size_t run_start = 0;
    for (size_t i = 0; i < literal.length(); ++i) {
        if (literal[i] != '{' && literal[i] != '}')
            continue;
        // Writes up to and including the first brace of a pair, then steps over the second. For
        // "a{{b" this puts "a{", and the remaining "b" goes out after the loop. It relies on
        // consume_literal leaving only doubled braces in the literal.
        TRY(builder.put_literal(literal.substring_view(run_start, i + 1 - run_start)));
        ++i;
        run_start = i + 1;
    }
    return builder.put_literal(literal.substring_view(run_start));
}

// Each round writes one literal, possibly empty, and one field; the work ends when a literal
// reaches the end of the string. Text already written stays in the builder if a later step returns
// an error.
ErrorOr<void> vformat(FormatBuilder& builder, FormatParser& parser, TypeErasedFormatParams& params)
{
    while (true) {
        TRY(put_literal_reducing_braces(builder, parser.consume_literal()));
        if (parser.is_eof())
            return {};

        FormatParser::FormatSpecifier specifier;
        parser.consume_specifier(specifier);
        // The value's index is taken before the flags are parsed, so a nested width uses a later
        // argument. An explicit index does not advance the automatic count.
        size_t const index = specifier.index.has_value() ? specifier.index.value() : params.take_next_index();
        auto const& parameter = params.parameters()[index];

        // The flags get a parser of their own, so a formatter sees the end of input where its
        // field ends and cannot read into the text behind it.
        FormatParser specifier_parser { specifier.flags };
        TRY(format_parameter(parameter, params, builder, specifier_parser));
    }
}

// Gives both builder types the same path: the FormatBuilder remembers which one it was made from,
// and its put methods branch on that.
template<typename Target>
static ErrorOr<void> vformat_into(Target& builder, StringView fmtstr, TypeErasedFormatParams& params)
{
    FormatBuilder format_builder { builder };
    FormatParser parser { fmtstr };
    return vformat(format_builder, parser, params);
}

ErrorOr<void> vformat(StringBuilder& builder, StringView fmtstr, TypeErasedFormatParams& params)
{
    return vformat_into(builder, fmtstr, params);
}

ErrorOr<void> vformat(Utf16StringBuilder& builder, StringView fmtstr, TypeErasedFormatParams& params)
{
    return vformat_into(builder, fmtstr, params);
}

// Reads the flags in one fixed order: fill and alignment, sign, '#', separator, '0', width,
// precision, mode. For "*>8.3f" that gives fill '*', right alignment, width 8, precision 3 and
// fixed point. Parts that are absent keep their defaults, and flags in another order are left over
// and fail the check at the end.
void StandardFormatter::parse(TypeErasedFormatParams& params, FormatParser& parser)
{
    if (parser.is_eof())
        return;

    // A fill is recognised only by the alignment character after it, hence the look at the second
    // character first. This lets an alignment character be a fill too: "<<" fills with '<' and
    // aligns left.
    if ("<^>"sv.contains(parser.peek(1))) {
        // Braces are refused as fill because they mark nested fields.
        VERIFY(!parser.next_is(is_any_of("{}"sv)));
        m_fill = parser.consume();
    }

    if (parser.consume_specific('<'))
        m_align = FormatBuilder::Align::Left;
    else if (parser.consume_specific('^'))
        m_align = FormatBuilder::Align::Center;
    else if (parser.consume_specific('>'))
        m_align = FormatBuilder::Align::Right;

    if (parser.consume_specific('-'))
        m_sign_mode = FormatBuilder::SignMode::OnlyIfNeeded;
    else if (parser.consume_specific('+'))
        m_sign_mode = FormatBuilder::SignMode::Always;
    else if (parser.consume_specific(' '))
        m_sign_mode = FormatBuilder::SignMode::Reserved;

    if (parser.consume_specific('#'))
        m_alternative_form = true;
    if (parser.consume_specific('\''))
        m_use_separator = true;
    // Has to come before the width, so that "08" means zero padding with width 8.
    if (parser.consume_specific('0'))
        m_zero_pad = true;

    // Accepts a number written out or a nested field naming an argument, and leaves the optional
    // unset when neither follows.
    auto consume_width = [&](Optional<size_t>& width) {
        size_t index = 0;
        if (parser.consume_replacement_field(index)) {
            if (index == SIZE_MAX)
                index = params.take_next_index();
            width = params.get_width_parameter(index);
            return true;
        }
        size_t value = 0;
        if (parser.consume_number(value)) {
            width = value;
            return true;
        }
        return false;
    };

    consume_width(m_width);
    // A point without a number after it is accepted and leaves the precision unset.
    if (parser.consume_specific('.'))
        consume_width(m_precision);

    switch (parser.peek()) {
    case 'b':
        m_mode = Mode::Binary;
        break;
    case 'B':
        m_mode = Mode::BinaryUppercase;
        break;
    case 'd':
        m_mode = Mode::Decimal;
        break;
    case 'o':
        m_mode = Mode::Octal;
        break;
    case 'x':
        m_mode = Mode::Hexadecimal;
        break;
    case 'X':
        m_mode = Mode::HexadecimalUppercase;
        break;
    case 'c':
        m_mode = Mode::Character;
        break;
    case 's':
        m_mode = Mode::String;
        break;
    case 'p':
        m_mode = Mode::Pointer;
        break;
    case 'f':
        m_mode = Mode::FixedPoint;
        break;
    case 'a':
        m_mode = Mode::Hexfloat;
        break;
    case 'A':
        m_mode = Mode::HexfloatUppercase;
        break;
    default:
        // This mode is a whole word and is consumed right here, unlike the single letters above.
        if (parser.consume_specific("hex-dump"sv))
            m_mode = Mode::HexDump;
        break;
    }
    // The letter modes were only peeked at, so their one character is skipped now. With no mode
    // given there is nothing to skip.
    if (m_mode != Mode::Default && m_mode != Mode::HexDump)
        parser.ignore();

    // Reports the leftover flags before the VERIFY below fails. The message uses plain "{}"
    // fields, which return at the top of this method, so reporting cannot lead back here.
    if (!parser.is_eof())
        dbgln("{} did not consume '{}'", "void AK::StandardFormatter::parse(TypeErasedFormatParams &, FormatParser &)", parser.remaining());
    VERIFY(parser.is_eof());
}

ErrorOr<void> FormatBuilder::put_byte(char byte)
{
    if (m_builder)
        return m_builder->try_append(byte);
    // Going through u8 keeps a byte from 0x80 up in the range 0x80 to 0xff; a signed char would be
    // widened to 0xffxx.
    m_utf16_builder->append_code_unit(static_cast<u8>(byte));
    return {};
}

// On the UTF-16 side every byte becomes one code unit, which suits the ASCII signs, prefixes and
// digits that put_u64 sends. Text for the reader goes through put_text instead.
ErrorOr<void> FormatBuilder::put_bytes(StringView bytes)
{
    if (m_builder)
        return m_builder->try_append(bytes);
    for (char byte : bytes)
        TRY(put_byte(byte));
    return {};
}

ErrorOr<void> FormatBuilder::put_text(StringView text)
{
    if (m_builder)
        return m_builder->try_append(text);
    // Decodes the UTF-8 first, so the two bytes of an "é" arrive as one code unit and not as two.
    m_utf16_builder->append(Utf16String::from_utf8(text).view());
    return {};
}

ErrorOr<void> FormatBuilder::put_literal(StringView text)
{
    return put_bytes(text);
}

ErrorOr<void> FormatBuilder::put_padding(char fill, size_t amount)
{
    if (amount == 0)
        return {};
    if (m_builder)
        return m_builder->try_append_repeated(fill, amount);
    for (size_t i = 0; i < amount; ++i)
        TRY(put_byte(fill));
    return {};
}

// Cuts the text to max_width, then pads it to min_width; both count bytes. "abcdef" with a maximum
// of 4 and a minimum of 7, centred, gives one fill character, "abcd" and two more. Align::Default
// ends up on the left here, while put_u64 sends it to the right.
ErrorOr<void> FormatBuilder::put_string(StringView text, Align align, size_t min_width, size_t max_width, char fill)
{
    size_t const used = min(text.length(), max_width);
    size_t const padding = min_width > used ? min_width - used : 0;
    if (used < text.length())
        text = text.substring_view(0, used);

    if (align == Align::Right) {
        TRY(put_padding(fill, padding));
        return put_text(text);
    }
    if (align == Align::Center) {
        TRY(put_padding(fill, padding / 2));
        TRY(put_text(text));
        return put_padding(fill, padding - padding / 2);
    }
    TRY(put_text(text));
    return put_padding(fill, padding);
}

// A minus sign wins over the chosen mode. Default and OnlyIfNeeded both leave other numbers
// without a sign.
static StringView sign_text(FormatBuilder::SignMode sign_mode, bool is_negative)
{
    if (is_negative)
        return "-"sv;
    if (sign_mode == FormatBuilder::SignMode::Reserved)
        return " "sv;
    if (sign_mode == FormatBuilder::SignMode::Always)
        return "+"sv;
    return ""sv;
}

static StringView prefix_text(u8 base, bool upper_case)
{
    switch (base) {
    case 16:
        return upper_case ? "0X"sv : "0x"sv;
    case 8:
        return "0"sv;
    case 2:
        return upper_case ? "0B"sv : "0b"sv;
    default:
        return ""sv;
    }
}

// Digits are produced from the least significant up, then reversed. The
// base is a compile-time constant for the common bases, so the compiler can
// replace the division.
template<typename Base>
static size_t write_digits_in_base(char* digits, u64 value, Base base, bool upper_case, bool use_separator)
{
    char const* digit_set = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t digit_count = 0;
    size_t digits_since_separator = 0;
    // The loop body runs at least once, so 0 comes out as "0" and not as empty text.
    do {
        // The comma goes in just before the fourth digit of a group, so none is left at the front.
        // 1234567 is built as "765,432,1" and reversed to "1,234,567". Groups are three digits
        // long in every base.
        if (use_separator && digits_since_separator == 3) {
            digits[digit_count++] = ',';
            digits_since_separator = 0;
        }
        digits[digit_count++] = digit_set[value % base];
        ++digits_since_separator;
        value /= base;
    } while (value != 0);
    std::reverse(digits, digits + digit_count);
    return digit_count;
}

static size_t write_digits(char* digits, u64 value, u8 base, bool upper_case, bool use_separator)
{
    switch (base) {
    case 10:
        return write_digits_in_base(digits, value, std::integral_constant<u64, 10> {}, upper_case, use_separator);
    case 16:
        return write_digits_in_base(digits, value, std::integral_constant<u64, 16> {}, upper_case, use_separator);
    default:
        return write_digits_in_base(digits, value, static_cast<u64>(base), upper_case, use_separator);
    }
}

// Writes sign, prefix and digits, padded to min_width. The value is a magnitude; a minus sign
// comes only from is_negative. Without an alignment the number goes to the right.
ErrorOr<void> FormatBuilder::put_u64(u64 value, u8 base, bool prefix, bool upper_case, bool zero_pad, bool use_separator,
    Align align, size_t min_width, char fill, SignMode sign_mode, bool is_negative)
{
    // The digit table has 16 entries, and a base of 0 or 1 would divide by zero or never finish.
    VERIFY(base >= 2 && base <= 16);

    // The longest case is 64 binary digits with 21 separators, 85 characters in all.
    char digits[128];
    size_t const digit_count = write_digits(digits, value, base, upper_case, use_separator);
    StringView const digit_text { digits, digit_count };

    StringView const sign = sign_text(sign_mode, is_negative);
    StringView const prefix_characters = prefix ? prefix_text(base, upper_case) : ""sv;

    // Zero padding counts the digits alone; sign and prefix come in addition.
    if (zero_pad && (align == Align::Default || align == Align::Right)) {
        // Sign and prefix go out before the zeros, so that 255 in base 16 with prefix and width 4
        // becomes "0x00ff", not "000xff". With left or centre alignment the zero flag has no
        // effect and the fill character is used.
        TRY(put_bytes(sign));
        TRY(put_bytes(prefix_characters));
        TRY(put_padding('0', min_width > digit_count ? min_width - digit_count : 0));
        return put_bytes(digit_text);
    }

    // Here, unlike with zero padding, the width covers the whole number: 255 as "0xff" with width
    // 6 gets two fill characters.
    size_t const used = digit_count + sign.length() + prefix_characters.length();
    size_t const padding = min_width > used ? min_width - used : 0;
    auto put_number = [&]() -> ErrorOr<void> {
        TRY(put_bytes(sign));
        TRY(put_bytes(prefix_characters));
        return put_bytes(digit_text);
    };
    if (align == Align::Left) {
        TRY(put_number());
        return put_padding(fill, padding);
    }
    if (align == Align::Center) {
        TRY(put_padding(fill, padding / 2));
        TRY(put_number());
        // When the padding is odd, the extra character goes to the right.
        return put_padding(fill, padding - padding / 2);
    }
    TRY(put_padding(fill, padding));
    return put_number();
}

// Writes two hex digits per byte, width bytes to a line, each line followed by four fill
// characters and the same bytes as text. With a width of 0 there is one unbroken run of digits and
// no text column.
ErrorOr<void> FormatBuilder::put_hexdump(ReadonlyBytes bytes, size_t width, char fill)
{
    auto put_character_column = [&](ReadonlyBytes line) -> ErrorOr<void> {
        TRY(put_padding(fill, 4));
        // Bytes outside 0x20 to 0x7f show as a point, so a newline in the data cannot break the
        // layout.
        for (u8 byte : line)
            TRY(put_byte(byte >= 0x20 && byte < 0x80 ? static_cast<char>(byte) : '.'));
        return {};
    };

    size_t line_start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        TRY(put_u64(bytes.data()[i], 16, false, false, true, false, Align::Right, 2));
        // The last byte is left out on purpose, since the code after the loop writes the final
        // text column. With 8 bytes and width 4, the break comes after byte 4 only, and the second
        // column follows the loop.
        if (width != 0 && (i + 1) % width == 0 && i + 1 != bytes.size()) {
            TRY(put_character_column(bytes.slice(line_start, i + 1 - line_start)));
            TRY(put_byte('\n'));
            line_start = i + 1;
        }
    }
    if (width != 0)
        TRY(put_character_column(bytes.slice(line_start)));
    return {};
}

namespace {

// 2 to the power of 24 for float and 53 for double: up to there, every whole number has an exact
// representation.
template<typename T>
constexpr T largest_exact_integer = std::is_same_v<T, float> ? 16777216.0f : 9007199254740992.0;

// Storage for one conversion: a stack buffer, and a heap buffer sized to the
// real length for the rare text that does not fit.
struct ConversionBuffer {
    char characters[329];
    Vector<char> overflow;
};

// Converts a magnitude with std::to_chars, first on the stack and then, if the text is too long,
// on the heap. The returned view points into the buffer argument, so the caller has to keep that
// buffer alive while it uses the text.
template<typename T>
ErrorOr<StringView> convert_with_format(ConversionBuffer& buffer, T magnitude, std::chars_format format, Optional<size_t> precision)
{
    // std::to_chars takes the precision as an int. consume_number can deliver values up to
    // SIZE_MAX, which the cast below would mangle.
    if (precision.has_value() && precision.value() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error::from_errno(EOVERFLOW);
    auto convert = [&](char* first, char* last) {
        if (precision.has_value())
            return std::to_chars(first, last, magnitude, format, static_cast<int>(precision.value()));
        // Without a precision, std::to_chars writes just enough digits to read back as the same
        // value.
        return std::to_chars(first, last, magnitude, format);
    };

    char* first = buffer.characters;
    auto result = convert(first, first + sizeof(buffer.characters));
    // For example, 0.5 with precision 400 needs 402 characters, more than the stack buffer has, so
    // a double is retried with 308 + 1 + 400 + 16 = 725 bytes.
    if (result.ec == std::errc::value_too_large) {
        // Every digit of the integer part, the point, the asked-for digits,
        // and room for a hexadecimal exponent.
        size_t const needed_length = std::numeric_limits<T>::max_exponent10 + 1 + precision.value_or(32) + 16;
        TRY(buffer.overflow.try_resize(needed_length));
        first = buffer.overflow.data();
        result = convert(first, first + needed_length);
        if (result.ec == std::errc::value_too_large)
            return Error::from_errno(EOVERFLOW);
    }
    if (result.ptr == first)
        return Error::from_errno(ENOMEM);
    return StringView { first, static_cast<size_t>(result.ptr - first) };
}

// Drops the zeros at the end of a fraction, then a point left at the end.
StringView trim_fraction(StringView text)
{
    // Without a point the zeros belong to the integer: "100" has to stay as it is, while "1.500"
    // becomes "1.5" and "2.000" becomes "2".
    if (!text.contains('.'))
        return text;
    while (text.ends_with('0'))
        text = text.substring_view(0, text.length() - 1);
    if (text.ends_with('.'))
        text = text.substring_view(0, text.length() - 1);
    return text;
}

// Cuts a scientific mantissa to at most precision digits after its point.
StringView cut_mantissa(StringView mantissa, Optional<size_t> precision)
{
    auto point = mantissa.find('.');
    if (!precision.has_value() || !point.has_value())
        return mantissa;
    // The digits are cut, not rounded: "1.2999" with precision 2 gives "1.29". With precision 0
    // only "1." is kept, and trim_fraction removes the point.
    size_t const kept = min(mantissa.length(), point.value() + 1 + precision.value());
    return trim_fraction(mantissa.substring_view(0, kept));
}

StringView strip_leading_zeros(StringView digits)
{
    // One digit always remains. std::to_chars writes at least two exponent digits, so "07" becomes
    // "7".
    while (digits.length() > 1 && digits.starts_with('0'))
        digits = digits.substring_view(1);
    return digits;
}

ErrorOr<void> append_zeros(StringBuilder& text, size_t count)
{
    return text.try_append_repeated('0', count);
}

// The default presentation: the shortest text that reads back as the same
// value, in plain decimal unless the exponent is below -6 or above 20.
template<typename T>
ErrorOr<void> append_shortest(StringBuilder& text, T magnitude, Optional<size_t> precision)
{
    char shortest_characters[64];
    // Without a format argument, std::to_chars picks the shorter of fixed and scientific notation,
    // and fixed on a tie. The code below therefore has to handle both shapes and move between
    // them.
    auto result = std::to_chars(shortest_characters, shortest_characters + sizeof(shortest_characters), magnitude);
    StringView const shortest { shortest_characters, static_cast<size_t>(result.ptr - shortest_characters) };

    // Here the precision is a maximum: 1.5 with precision 4 is converted to "1.5000" and trimmed
    // back to "1.5".
    auto append_fixed_trimmed = [&]() -> ErrorOr<void> {
        ConversionBuffer buffer;
        auto fixed = TRY(convert_with_format(buffer, magnitude, std::chars_format::fixed, precision));
        return text.try_append(trim_fraction(fixed));
    };

    auto exponent_position = shortest.find('e');
    if (!exponent_position.has_value()) {
        auto point = shortest.find('.');
        size_t const integer_length = point.value_or(shortest.length());
        if (integer_length <= FormatBuilder::max_plain_integer_length) {
            // A whole number small enough to be exact has no fraction to shorten, so the precision
            // changes nothing and the shortest text is used as it is.
            if (precision.has_value() && (point.has_value() || magnitude > largest_exact_integer<T>))
                return append_fixed_trimmed();
            return text.try_append(shortest);
        }
        // Too many integer digits for plain text: rewrite as d.ddde+N.
        char digits[64];
        size_t digit_count = 0;
        for (char character : shortest) {
            if (character != '.')
                digits[digit_count++] = character;
        }
        // The exponent is derived from integer_length, which was taken earlier, so dropping these
        // zeros does not change the value: "12300" leaves "123" for the mantissa "1.23".
        while (digit_count > 1 && digits[digit_count - 1] == '0')
            --digit_count;
        char mantissa[66];
        size_t mantissa_length = 0;
        mantissa[mantissa_length++] = digits[0];
        if (digit_count > 1) {
            mantissa[mantissa_length++] = '.';
            std::memcpy(mantissa + mantissa_length, digits + 1, digit_count - 1);
            mantissa_length += digit_count - 1;
        }
        TRY(text.try_append(cut_mantissa({ mantissa, mantissa_length }, precision)));
        TRY(text.try_append("e+"sv));
        char exponent[24];
        // The first digit stands before the point, so the exponent is one less than the number of
        // integer digits: 22 digits give "e+21".
        auto const* exponent_end = std::to_chars(exponent, exponent + sizeof(exponent), integer_length - 1).ptr;
        return text.try_append(StringView { exponent, static_cast<size_t>(exponent_end - exponent) });
    }

    // Splits the scientific text into its parts: "1.5e-07" gives the mantissa "1.5", the sign "-"
    // and, without the leading zero, the exponent "7", which is then read as -7.
    StringView const mantissa = shortest.substring_view(0, exponent_position.value());
    StringView const exponent_sign = shortest.substring_view(exponent_position.value() + 1, 1);
    StringView const exponent_digits = strip_leading_zeros(shortest.substring_view(exponent_position.value() + 2));
    int exponent = 0;
    std::from_chars(exponent_digits.begin(), exponent_digits.end(), exponent);
    if (exponent_sign == "-"sv)
        exponent = -exponent;

    // Stays scientific, with the shortened exponent: "1.5e-07" is written as "1.5e-7", and 1e21 as
    // "1e+21".
    if (exponent < -6 || exponent > 20) {
        TRY(text.try_append(cut_mantissa(mantissa, precision)));
        TRY(text.try_append('e'));
        TRY(text.try_append(exponent_sign));
        return text.try_append(exponent_digits);
    }
    // A precision calls for rounding, so the value is converted again in fixed notation. 1e-05
    // with precision 3 becomes "0.000" and is trimmed to "0".
    if (precision.has_value())
        return append_fixed_trimmed();

    // Holds the significant digits alone, at most 17 for a double, so that the point can be set
    // anew.
    char digits[32];
    size_t digit_count = 0;
    for (char character : mantissa) {
        if (character != '.')
            digits[digit_count++] = character;
    }
    StringView const all_digits { digits, digit_count };
    if (exponent < 0) {
        TRY(text.try_append("0."sv));
        // An exponent of -5 puts four zeros between the point and the first digit: 1e-05 becomes
        // "0.00001".
        TRY(append_zeros(text, static_cast<size_t>(-exponent - 1)));
        return text.try_append(all_digits);
    }
    size_t const integer_digits = static_cast<size_t>(exponent) + 1;
    if (digit_count > integer_digits) {
        TRY(text.try_append(all_digits.substring_view(0, integer_digits)));
        TRY(text.try_append('.'));
        return text.try_append(all_digits.substring_view(integer_digits));
    }
    TRY(text.try_append(all_digits));
    // Fills up to the units place: 1.5e+10 has 11 integer digits of which "15" supplies two, so
    // nine zeros follow.
    return append_zeros(text, integer_digits - digit_count);
}

}

// Builds the number as text first, with its sign, then adds separators or capitals if asked, and
// leaves the padding to put_string. float and double share this code, so each is converted with
// the digits of its own type.
template<typename T>
static ErrorOr<void> put_floating_point(FormatBuilder& builder, T value, u8 base, bool upper_case, bool use_separator,
    FormatBuilder::Align align, size_t min_width, Optional<size_t> precision, char fill, FormatBuilder::SignMode sign_mode, bool fixed)
{
    StringBuilder text;
    // Comparing with 0 gives no minus sign for a negative zero or a NaN.
    StringView const sign = sign_text(sign_mode, value < 0);
    TRY(text.try_append(sign));

    T magnitude = std::fabs(value);
    if (std::isnan(magnitude))
        magnitude = std::numeric_limits<T>::quiet_NaN();

    if (!std::isfinite(magnitude)) {
        TRY(text.try_append(std::isnan(magnitude) ? "nan"sv : "inf"sv));
    } else if (base == 16) {
        ConversionBuffer buffer;
        // std::to_chars leaves out the prefix in hexadecimal format, so 1.0 becomes "0x1p+0" only
        // with this line.
        TRY(text.try_append("0x"sv));
        TRY(text.try_append(TRY(convert_with_format(buffer, magnitude, std::chars_format::hex, precision))));
    } else if (fixed) {
        ConversionBuffer buffer;
        // Fixed point keeps its zeros and has six decimals by default: 1.5 gives "1.500000", or
        // "1.50" with precision 2. The default presentation below would give "1.5" both times.
        TRY(text.try_append(TRY(convert_with_format(buffer, magnitude, std::chars_format::fixed, Optional<size_t> { precision.value_or(6) }))));
    } else {
        TRY(append_shortest(text, magnitude, precision));
    }

    StringView const number = text.string_view();
    // Numbers that need neither separators nor capitals skip the second pass.
    if (!(use_separator && base == 10) && !upper_case)
        return builder.put_string(number, align, min_width, SIZE_MAX, fill);

    size_t integer_end = number.length();
    // The point is looked for first because it comes before any exponent: the integer part of
    // "1.5e+21" ends at the point, not at the 'e'.
    for (char end_marker : { '.', 'e', 'p' }) {
        if (auto position = number.find(end_marker); position.has_value()) {
            integer_end = position.value();
            break;
        }
    }
    StringBuilder finished;
    for (size_t i = 0; i < number.length(); ++i) {
        // Counts back from the end of the integer part, so "1234567.5" gets commas before
        // positions 1 and 4. Requiring i to be past the sign keeps "-123" from becoming "-,123".
        if (use_separator && base == 10 && i > sign.length() && i < integer_end && (integer_end - i) % 3 == 0)
            TRY(finished.try_append(','));
        char character = number[i];
        // Capitals apply to the whole text, prefix and exponent mark included: "0x1.8p+0" becomes
        // "0X1.8P+0".
        if (upper_case && character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
        TRY(finished.try_append(character));
    }
    return builder.put_string(finished.string_view(), align, min_width, SIZE_MAX, fill);
}

ErrorOr<void> FormatBuilder::put_f32(float value, u8 base, bool upper_case, bool use_separator, Align align, size_t min_width,
    Optional<size_t> precision, char fill, SignMode sign_mode, bool fixed)
{
    return put_floating_point(*this, value, base, upper_case, use_separator, align, min_width, precision, fill, sign_mode, fixed);
}

ErrorOr<void> FormatBuilder::put_f64(double value, u8 base, bool upper_case, bool use_separator, Align align, size_t min_width,
    Optional<size_t> precision, char fill, SignMode sign_mode, bool fixed)
{
    return put_floating_point(*this, value, base, upper_case, use_separator, align, min_width, precision, fill, sign_mode, fixed);
}

// A formatter of another type that uses an already parsed specifier.
template<typename F>
static F with_specifier(StandardFormatter const& specifier)
{
    F formatter;
    // Copies only the StandardFormatter part, so the parsed flags carry over. The new formatter
    // must not parse again, because the parser has already been read to its end.
    static_cast<StandardFormatter&>(formatter) = specifier;
    return formatter;
}

// The width is a minimum and the precision a maximum length, so "{:.3}" prints "abc" for "abcdef".
// Numeric flags such as a sign or zero padding fail here, as do number modes.
ErrorOr<void> Formatter<StringView>::format(FormatBuilder& builder, StringView value)
{
    if (m_sign_mode != FormatBuilder::SignMode::Default)
        VERIFY_NOT_REACHED();
    if (m_zero_pad)
        VERIFY_NOT_REACHED();
    if (m_mode != Mode::Default && m_mode != Mode::String && m_mode != Mode::Character && m_mode != Mode::HexDump)
        VERIFY_NOT_REACHED();

    // For a hex dump the width means bytes per line, and without one the dump stays on a single
    // line.
    if (m_mode == Mode::HexDump)
        return builder.put_hexdump(value.is_empty() ? ReadonlyBytes {} : ReadonlyBytes { value.bytes(), value.length() }, m_width.value_or(0), m_fill);
    return builder.put_string(value, m_align, m_width.value_or(0), m_precision.value_or(SIZE_MAX), m_fill);
}

ErrorOr<void> Formatter<char const*>::format(FormatBuilder& builder, char const* value)
{
    if (m_mode == Mode::Pointer) {
        auto formatter = with_specifier<Formatter<FlatPtr>>(*this);
        return formatter.format(builder, reinterpret_cast<FlatPtr>(value));
    }
    // A null pointer prints as "(null)"; any other has to point to text that ends in a null
    // character. Pointer mode above prints the address without reading the text.
    return Formatter<StringView>::format(builder, value ? StringView::from_c_string(value) : "(null)"sv);
}

ErrorOr<void> Formatter<ReadonlyBytes>::format(FormatBuilder& builder, ReadonlyBytes value)
{
    return Formatter<StringView>::format(builder, value.is_empty() ? ""sv : StringView { value.data(), value.size() });
}

// Serves integers as 64 bits plus a flag that says whether to read them as signed. Character,
// pointer and hex-dump modes are dealt with first, then the remaining modes choose a base for
// put_u64.
ErrorOr<void> IntegerFormatter::format_integer(FormatBuilder& builder, u64 bits, bool is_signed)
{
    if (m_mode == Mode::Character) {
        // Read as signed, a value that does not fit i64 is negative too.
        auto const value = static_cast<i64>(bits);
        // Only 0 to 127 is accepted, because a single byte above that is not valid UTF-8 text.
        VERIFY(value >= 0 && value <= 127);
        char const character = static_cast<char>(value);
        auto formatter = with_specifier<Formatter<StringView>>(*this);
        return formatter.format(builder, StringView { &character, 1 });
    }

    if (m_precision.has_value())
        VERIFY_NOT_REACHED();

    // Pointer mode is rewritten as hexadecimal with prefix and 16 zero-padded digits, so 0x1234
    // prints as "0x0000000000001234". It sets these fields itself, which is why flags that would
    // compete with them are refused.
    if (m_mode == Mode::Pointer) {
        if (m_sign_mode != FormatBuilder::SignMode::Default)
            VERIFY_NOT_REACHED();
        if (m_align != FormatBuilder::Align::Default)
            VERIFY_NOT_REACHED();
        if (m_alternative_form)
            VERIFY_NOT_REACHED();
        if (m_width.has_value())
            VERIFY_NOT_REACHED();
        m_mode = Mode::Hexadecimal;
        m_alternative_form = true;
        m_width = 16;
        m_zero_pad = true;
    }

    if (m_mode == Mode::HexDump) {
        // Dumps all eight bytes in the order they have in memory, whatever the size of the
        // original integer. The default of 32 bytes per line keeps them on one line with a text
        // column.
        u8 bytes[sizeof(bits)];
        std::memcpy(bytes, &bits, sizeof(bits));
        return builder.put_hexdump(ReadonlyBytes { bytes, sizeof(bytes) }, m_width.value_or(32), m_fill);
    }

    u8 base = 10;
    bool upper_case = false;
    switch (m_mode) {
    case Mode::Binary:
        base = 2;
        break;
    case Mode::BinaryUppercase:
        base = 2;
        upper_case = true;
        break;
    case Mode::Default:
    case Mode::Decimal:
        base = 10;
        break;
    case Mode::Octal:
        base = 8;
        break;
    case Mode::Hexadecimal:
        base = 16;
        break;
    case Mode::HexadecimalUppercase:
        base = 16;
        upper_case = true;
        break;
    default:
        VERIFY_NOT_REACHED();
    }

    bool const is_negative = is_signed && static_cast<i64>(bits) < 0;
    // Negates in unsigned arithmetic, which wraps: the bits of -5 give 5. This also works for the
    // lowest i64, whose positive counterpart does not fit in an i64.
    u64 const magnitude = is_negative ? 0 - bits : bits;
    return builder.put_u64(magnitude, base, m_alternative_form, upper_case, m_zero_pad, m_use_separator, m_align,
        m_width.value_or(0), m_fill, m_sign_mode, is_negative);
}

static bool is_integer_mode(StandardFormatter::Mode mode)
{
    using Mode = StandardFormatter::Mode;
    return mode == Mode::Binary || mode == Mode::BinaryUppercase || mode == Mode::Decimal || mode == Mode::Octal
        || mode == Mode::Hexadecimal || mode == Mode::HexadecimalUppercase;
}

static bool is_text_mode(StandardFormatter::Mode mode)
{
    using Mode = StandardFormatter::Mode;
    return mode == Mode::Default || mode == Mode::Character || mode == Mode::String;
}

// Prints "true" or "false" unless a number mode asks for 1 or 0. Text flags apply to the word, so
// "{:>6}" puts two spaces before "true".
ErrorOr<void> Formatter<bool>::format(FormatBuilder& builder, bool value)
{
    if (is_integer_mode(m_mode)) {
        auto formatter = with_specifier<Formatter<u8>>(*this);
        return formatter.format(builder, value ? 1 : 0);
    }
    if (m_mode == Mode::HexDump) {
        u8 const byte = value ? 1 : 0;
        return builder.put_hexdump(ReadonlyBytes { &byte, 1 }, m_width.value_or(32), m_fill);
    }
    VERIFY(is_text_mode(m_mode));
    auto formatter = with_specifier<Formatter<StringView>>(*this);
    return formatter.format(builder, value ? "true"sv : "false"sv);
}

// Prints the character itself unless a number mode asks for its code, so 'A' with 'd' gives 65.
// The text path views the local parameter, which lives until the call returns.
ErrorOr<void> Formatter<char>::format(FormatBuilder& builder, char value)
{
    if (is_integer_mode(m_mode)) {
        auto formatter = with_specifier<Formatter<signed char>>(*this);
        return formatter.format(builder, static_cast<signed char>(value));
    }
    if (m_mode == Mode::HexDump) {
        u8 const byte = static_cast<u8>(value);
        return builder.put_hexdump(ReadonlyBytes { &byte, 1 }, m_width.value_or(0), m_fill);
    }
    VERIFY(is_text_mode(m_mode));
    auto formatter = with_specifier<Formatter<StringView>>(*this);
    return formatter.format(builder, StringView { &value, 1 });
}

// Maps the mode to a base and a notation. Floating-point values accept 'f', 'a', 'A' or no mode;
// anything else fails, including 'd' and 'x'.
template<typename T>
static ErrorOr<void> format_floating_point(StandardFormatter const& specifier, FormatBuilder& builder, T value)
{
    using Mode = StandardFormatter::Mode;
    u8 base = 10;
    bool upper_case = false;
    if (specifier.m_mode == Mode::Hexfloat) {
        base = 16;
    } else if (specifier.m_mode == Mode::HexfloatUppercase) {
        base = 16;
        upper_case = true;
    } else if (specifier.m_mode != Mode::Default && specifier.m_mode != Mode::FixedPoint) {
        VERIFY_NOT_REACHED();
    }
    bool const fixed = specifier.m_mode == Mode::FixedPoint;
    if constexpr (std::is_same_v<T, float>)
        return builder.put_f32(value, base, upper_case, specifier.m_use_separator, specifier.m_align, specifier.m_width.value_or(0),
            specifier.m_precision, specifier.m_fill, specifier.m_sign_mode, fixed);
    else
        return builder.put_f64(value, base, upper_case, specifier.m_use_separator, specifier.m_align, specifier.m_width.value_or(0),
            specifier.m_precision, specifier.m_fill, specifier.m_sign_mode, fixed);
}

ErrorOr<void> Formatter<float>::format(FormatBuilder& builder, float value)
{
    return format_floating_point(*this, builder, value);
}

ErrorOr<void> Formatter<double>::format(FormatBuilder& builder, double value)
{
    return format_floating_point(*this, builder, value);
}

// Formats into a temporary text first, so that width, fill and alignment apply to the whole result
// and not to its pieces.
ErrorOr<void> Formatter<FormatString>::vformat(FormatBuilder& builder, StringView fmtstr, TypeErasedFormatParams& params)
{
    StringBuilder text;
    TRY(AK::vformat(text, fmtstr, params));
    return Formatter<StringView>::format(builder, text.string_view());
}

// Follows the same wording as DiagnosticText::append_error, so a change to one calls for the same
// change to the other. ENOENT, for instance, ends in "(errno=2)", and a system call error has the
// call's name and a colon in front.
ErrorOr<void> Formatter<Error>::format(FormatBuilder& builder, Error const& error)
{
    switch (static_cast<u8>(error.kind())) {
    case static_cast<u8>(Error::Kind::Errno):
        return Formatter<FormatString>::format(builder, "{} (errno={})"sv, std::strerror(error.code()), error.code());
    case static_cast<u8>(Error::Kind::Syscall):
        return Formatter<FormatString>::format(builder, "{}: {} (errno={})"sv, error.string_literal(), std::strerror(error.code()), error.code());
    case 2:
        VERIFY_NOT_REACHED();
    case static_cast<u8>(Error::Kind::StringLiteral):
        return Formatter<FormatString>::format(builder, "{}"sv, error.string_literal());
    }
    VERIFY_NOT_REACHED();
}

// Builds the full text, newline included, before the one fwrite. A formatting error ends in MUST,
// while a short write is only reported to the debug log, which uses write() and so does not come
// back through here.
void vout(FILE* file, StringView fmtstr, TypeErasedFormatParams& params, bool newline)
{
    StringBuilder builder;
    MUST(vformat(builder, fmtstr, params));
    if (newline)
        builder.append('\n');
    auto const text = builder.string_view();
    size_t const written = std::fwrite(text.characters_without_null_termination(), 1, text.length(), file);
    if (written != text.length()) {
        // Saved at once, since the calls made for the report could change errno.
        int const error = errno;
        dbgln("vout() failed ({} written out of {}), error was {} ({})", written, text.length(), error, std::strerror(error));
    }
}

static bool s_debug_prefix_enabled = false;
// Caches the thread's id to save a system call per debug line. 0 means not fetched yet, as no
// thread has that id.
static thread_local pid_t t_thread_id = 0;

// A forked child's only thread is its main thread, and the thread id cached
// before the fork belongs to the parent.
static void forget_thread_ids_in_child();

// Static initialisation runs on the main thread.
static pid_t s_main_thread_id = [] {
    pthread_atfork(nullptr, nullptr, forget_thread_ids_in_child);
    return gettid();
}();

// Runs in the child on the thread that called fork. That thread may not have been the main one in
// the parent, so both ids are renewed, and the prefix then treats it as the main thread.
static void forget_thread_ids_in_child()
{
    t_thread_id = 0;
    s_main_thread_id = gettid();
}

void set_debug_prefix_enabled(bool enabled)
{
    s_debug_prefix_enabled = enabled;
}

static pid_t current_thread_id()
{
    if (t_thread_id == 0)
        t_thread_id = gettid();
    return t_thread_id;
}

static StringView process_name()
{
    // Computed once and kept in static storage, so the returned view stays valid and threads
    // logging at the same moment wait for the first to finish.
    static char name[256];
    static size_t name_length = 0;
    static std::once_flag computed;
    std::call_once(computed, [] {
        LexicalPath const path { program_invocation_name };
        path.title().copy_to_buffer(name, sizeof(name));
        // The bound of 255 keeps the length inside the buffer.
        name_length = strnlen(name, sizeof(name) - 1);
    });
    return { name, name_length };
}

// Produces, for example, "12.034 app(100) worker(101): ", where the thread part appears only away
// from the main thread. An empty process name means no prefix at all.
static void append_debug_prefix(StringBuilder& builder)
{
    StringView const name = process_name();
    if (name.is_empty())
        return;

    timespec now {};
    // A monotonic clock, so the stamp does not jump when the system time is set; it shows elapsed
    // time, not the time of day. 34,000,000 nanoseconds become "034".
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    builder.append_formatted("{}.{:03} ", now.tv_sec, now.tv_nsec / 1'000'000);

    // Colour codes are added only for a terminal, so that redirected logs stay plain text.
    bool const colour = isatty(STDERR_FILENO) == 1;
    if (colour)
        builder.append_formatted("\033[33;1m");
    builder.append_formatted("{}({})", name, getpid());

    pid_t const thread_id = current_thread_id();
    if (thread_id != s_main_thread_id) {
        // Linux thread names have at most 15 characters and a terminator. If there is none to
        // show, the word "Thread" takes its place.
        char thread_name[16] {};
        if (pthread_getname_np(pthread_self(), thread_name, sizeof(thread_name)) != 0 || thread_name[0] == '\0')
            builder.append_formatted(" Thread");
        else
            builder.append_formatted(" {}", static_cast<char const*>(thread_name));
        builder.append_formatted("({})", thread_id);
    }
    if (colour)
        builder.append_formatted("\033[0m");
    builder.append_formatted(": ");
}

// Collects prefix, message and newline in one builder and hands them over in a single write call,
// so the parts of a line leave together.
void vdbgln(StringView fmtstr, TypeErasedFormatParams& params, bool newline)
{
    StringBuilder builder;
    if (s_debug_prefix_enabled)
        append_debug_prefix(builder);
    MUST(vformat(builder, fmtstr, params));
    if (newline)
        builder.append('\n');
    auto const line = builder.string_view();
    // Nothing is left to report a failed debug-log write to.
    [[maybe_unused]] auto written = write(STDERR_FILENO, line.characters_without_null_termination(), line.length());
}

}
