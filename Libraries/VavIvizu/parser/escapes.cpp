/*
 * Reads backslash escapes at the parser's cursor and holds the small character tables behind them.
 * parse_atom_escape handles an escape outside a class: it tries assertions, escape classes,
 * backreferences and properties, and leaves the rest to parse_character_escape, which the class
 * readers also use. Unicode mode turns malformed escapes into errors, while the older dialect
 * mostly rewinds or falls back to a literal character. Several readers peek first and advance only
 * once a form is recognised, so the place of the cursor at each call matters.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/escapes.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/parser/parser_try.h>

namespace regex::parser {

bool is_syntax_character(std::uint32_t code_point)
{
    switch (code_point) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
        return true;
    default:
        return false;
    }
}

// Gives no value for anything but a hex digit, which callers use both to validate and to find the
// end of a run of digits.
std::optional<std::uint32_t> hex_digit_value(std::uint32_t code_point)
{
    if (is_decimal_digit(code_point))
        return code_point - '0';
    if (code_point >= 'a' && code_point <= 'f')
        return code_point - 'a' + 10;
    if (code_point >= 'A' && code_point <= 'F')
        return code_point - 'A' + 10;
    return {};
}

std::optional<BuiltinClass> builtin_class_for(std::uint32_t letter)
{
    switch (letter) {
    case 'd':
        return BuiltinClass::Digit;
    case 'D':
        return BuiltinClass::NonDigit;
    case 'w':
        return BuiltinClass::Word;
    case 'W':
        return BuiltinClass::NonWord;
    case 's':
        return BuiltinClass::Whitespace;
    case 'S':
        return BuiltinClass::NonWhitespace;
    default:
        return {};
    }
}

std::optional<std::uint32_t> control_escape_value(std::uint32_t letter)
{
    switch (letter) {
    case 'f':
        return 0x0C;
    case 'n':
        return 0x0A;
    case 'r':
        return 0x0D;
    case 't':
        return 0x09;
    case 'v':
        return 0x0B;
    default:
        return {};
    }
}

bool is_ascii_letter(std::uint32_t code_point) { return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z'); }

bool is_decimal_digit(std::uint32_t code_point) { return code_point >= '0' && code_point <= '9'; }

namespace {

    bool is_octal_digit(std::uint32_t code_point) { return code_point >= '0' && code_point <= '7'; }

    bool is_property_name_character(std::uint32_t code_point)
    {
        return is_ascii_letter(code_point) || is_decimal_digit(code_point) || code_point == '_';
    }

}

std::optional<Atom> Parser::parse_atom_escape()
{
    // Steps over the backslash; the readers called below expect the cursor after it.
    ++m_position;
    if (at_end())
        return fail(ParseErrorKind::LoneTrailingBackslash);
    auto const letter = peek();
    // Outside a class \b is a word boundary. Inside one it is the backspace character, which
    // parse_character_escape handles.
    if (letter == 'b' || letter == 'B') {
        ++m_position;
        return Atom{Assertion{letter == 'b' ? AssertionKind::WordBoundary : AssertionKind::NonWordBoundary}};
    }
    if (auto const builtin = builtin_class_for(letter)) {
        ++m_position;
        return Atom{*builtin};
    }
    if (letter >= '1' && letter <= '9')
        return parse_decimal_escape();
    // With neither unicode mode nor a named group, \k falls through to the character escapes and
    // is the letter k.
    if (letter == 'k' && (m_flags.unicode_mode() || m_has_named_groups)) {
        ++m_position;
        return parse_named_backreference();
    }
    if ((letter == 'p' || letter == 'P') && m_flags.unicode_mode()) {
        ++m_position;
        return Atom{PARSER_TRY(parse_property(letter == 'P', m_flags.unicode_sets))};
    }
    return Atom{Char{PARSER_TRY(parse_character_escape(false))}};
}

// \N: a backreference when there are that many groups; outside unicode mode
// otherwise a digit or a legacy octal escape.
std::optional<Atom> Parser::parse_decimal_escape()
{
    auto const start = m_position;
    std::uint32_t value = 0;
    bool fits = true;
    while (is_decimal_digit(peek())) {
        auto const digit = next() - '0';
        // Tests before multiplying, so the value cannot wrap around. Once a number is too large,
        // the remaining digits are still consumed but no longer counted.
        if (fits && value <= (0xFFFFFFFFu - digit) / 10)
            value = value * 10 + digit;
        else
            fits = false;
    }
    if (fits && value <= m_total_groups) {
        m_largest_backreference = std::max(m_largest_backreference, value);
        return Atom{Backreference{value}};
    }
    if (m_flags.unicode_mode())
        return fail({.kind = ParseErrorKind::InvalidBackreference, .number = value});
    // The digits are read afresh as something else. With no groups, \18 becomes the octal escape
    // \1 followed by a literal 8, and \8 is just the digit 8.
    m_position = start;
    auto const first = peek();
    if (first >= '8') {
        ++m_position;
        return Atom{Char{first}};
    }
    return Atom{Char{parse_legacy_octal_escape()}};
}

std::optional<Atom> Parser::parse_named_backreference()
{
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    if (!consume('<'))
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    auto name = PARSER_TRY(parse_group_name());
    if (!consume('>'))
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    // Only recorded here, as the group may be defined later in the pattern;
    // check_named_backreferences looks the names up. The copy has to be taken before the name is
    // moved into the atom.
    m_named_backreferences.push_back(name);
    return Atom{Backreference{std::move(name)}};
}

// Up to three octal digits from the cursor, while the value stays below 256.
std::uint32_t Parser::parse_legacy_octal_escape()
{
    // The caller guarantees an octal digit at the cursor. \377 gives 255; in \400 the third digit
    // would make 256, so the result is 32 and the last 0 stays in the pattern.
    std::uint32_t value = next() - '0';
    for (int i = 0; i < 2 && is_octal_digit(peek()) && value * 8 + (peek() - '0') < 256; ++i)
        value = value * 8 + (next() - '0');
    return value;
}

// The escapes that stand for one character, after the backslash, in atoms
// and in classes outside unicode_sets mode.
std::optional<std::uint32_t> Parser::parse_character_escape(bool in_class)
{
    bool const unicode_mode = m_flags.unicode_mode();
    auto const letter = next();
    if (auto const control = control_escape_value(letter))
        return *control;
    switch (letter) {
    case 'c': {
        auto const control_letter = peek();
        // Classes outside unicode mode also take digits and the underscore: in [\c1] the 1 is 49,
        // and 49 % 32 gives 17.
        if (is_ascii_letter(control_letter) || (in_class && !unicode_mode && (is_decimal_digit(control_letter) || control_letter == '_'))) {
            ++m_position;
            return control_letter % 32;
        }
        if (unicode_mode)
            return fail({.kind = ParseErrorKind::InvalidEscape, .character = 'c'});
        // The backslash stands for itself and the c is read again.
        --m_position;
        return '\\';
    }
    case '0':
        if (!is_decimal_digit(peek()))
            return 0;
        if (unicode_mode)
            return fail({.kind = ParseErrorKind::InvalidEscape, .character = '0'});
        // Goes back to the 0 so that the octal reader sees it as its first digit: \012 gives 10,
        // and \08 gives 0 with the 8 left over.
        --m_position;
        return parse_legacy_octal_escape();
    case 'x': {
        auto const high = hex_digit_value(peek());
        auto const low = hex_digit_value(peek(1));
        if (high && low) {
            m_position += 2;
            return *high * 16 + *low;
        }
        if (unicode_mode)
            return fail(ParseErrorKind::InvalidUnicodeEscape);
        // Only the x has been consumed, so whatever follows it is read as ordinary pattern text.
        return 'x';
    }
    case 'u':
        return parse_unicode_escape();
    default:
        break;
    }
    if (in_class) {
        if (letter == 'b')
            return 0x08;
        // The hyphen is not a syntax character, so without this line unicode mode would refuse
        // [\-] at the check below.
        if (letter == '-')
            return '-';
        // Once a pattern has named groups, \k is kept for references even
        // where none can stand, as the language has it.
        if (letter == 'k' && m_has_named_groups)
            return fail({.kind = ParseErrorKind::InvalidEscape, .character = 'k'});
        // No backreference can stand in a class, so [\1] is the octal value 1 and [\8] the digit 8
        // outside unicode mode.
        if (is_decimal_digit(letter)) {
            if (unicode_mode)
                return fail({.kind = ParseErrorKind::InvalidEscape, .character = letter});
            if (letter >= '8')
                return letter;
            --m_position;
            return parse_legacy_octal_escape();
        }
    }
    // Outside unicode mode any remaining character stands for itself; in unicode mode only the
    // syntax characters and the slash may be escaped like this.
    if (unicode_mode && !is_syntax_character(letter) && letter != '/')
        return fail({.kind = ParseErrorKind::InvalidEscape, .character = letter});
    return letter;
}

// After \u. Unicode mode joins a \uXXXX\uXXXX surrogate pair; outside it
// only four hex digits make an escape, and \u alone is the letter u.
std::optional<std::uint32_t> Parser::parse_unicode_escape()
{
    if (!m_flags.unicode_mode()) {
        auto const value = read_four_hex_digits(m_position);
        if (!value)
            return 'u';
        m_position += 4;
        return *value;
    }
    if (peek() == '{')
        return parse_braced_unicode_escape();
    auto const value = read_four_hex_digits(m_position);
    if (!value)
        return fail(ParseErrorKind::InvalidUnicodeEscape);
    m_position += 4;
    if (!is_high_surrogate(*value) || peek() != '\\' || peek(1) != 'u' || peek(2) == '{')
        return *value;
    auto const low = read_four_hex_digits(m_position + 2);
    if (!low)
        return fail(ParseErrorKind::InvalidUnicodeEscape);
    // The second escape is left unread, so it becomes the next character by itself.
    if (!is_low_surrogate(*low))
        return *value;
    m_position += 6;
    return join_surrogates(*value, *low);
}

// \u{...}: one or more hex digits up to 10FFFF; a surrogate value stays one.
std::optional<std::uint32_t> Parser::parse_braced_unicode_escape()
{
    ++m_position;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (true) {
        if (at_end())
            return fail(digits == 0 ? ParseErrorKind::InvalidUnicodeEscape : ParseErrorKind::UnexpectedEndOfPattern);
        auto const code_point = next();
        if (code_point == '}')
            break;
        auto const digit = hex_digit_value(code_point);
        if (!digit)
            return fail(ParseErrorKind::InvalidUnicodeEscape);
        value = value * 16 + *digit;
        // Checked after each digit, so the value never grows far enough to overflow, however many
        // digits or leading zeros are written.
        if (value > 0x10FFFF)
            return fail(ParseErrorKind::InvalidUnicodeEscape);
        ++digits;
    }
    if (digits == 0)
        return fail(ParseErrorKind::InvalidUnicodeEscape);
    return value;
}

std::optional<std::uint32_t> Parser::read_four_hex_digits(std::size_t position) const
{
    // The first test keeps the unsigned subtraction from wrapping when the position lies beyond
    // the end. The cursor is not moved; callers advance it on success.
    if (position > m_pattern.size() || m_pattern.size() - position < 4)
        return {};
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        auto const digit = hex_digit_value(m_pattern[position + i]);
        if (!digit)
            return {};
        value = value * 16 + *digit;
    }
    return value;
}

// After \p or \P: {name} or {name=value}, as the Unicode library knows them.
// A property of strings (a name without a value) stands only un-negated and
// only where strings are allowed.
std::optional<PropertyReference> Parser::parse_property(bool negated, bool strings_allowed)
{
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    if (!consume('{'))
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    auto const read_word = [&] {
        ak::String word;
        while (is_property_name_character(peek()))
            word.push_back(static_cast<char>(next()));
        return word;
    };
    PropertyReference property{.name = read_word(), .negated = negated};
    // An equals sign sets the value even when no word follows, so \p{name=} is told apart from
    // \p{name} and refused as empty below.
    if (consume('='))
        property.value = read_word();
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    if (!consume('}'))
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    if (property.name.empty() || (property.value && property.value->empty()))
        return fail({.kind = ParseErrorKind::InvalidUnicodeProperty});
    // The view refers to the text stored in property, which must stay unchanged until the checks
    // below are done.
    std::optional<std::string_view> const value = property.value ? std::optional<std::string_view>(*property.value) : std::nullopt;
    bool const valid = unicode::property_is_valid(property.name, value);
    bool const refused_strings = !property.value && (negated || !strings_allowed) && unicode::is_string_property(property.name);
    if (!valid || refused_strings)
        return fail({.kind = ParseErrorKind::InvalidUnicodeProperty, .text = property.name});
    return property;
}

}
