/*
 * Turns a parse error into the English text that describes it. The message function picks a
 * wording by kind and fills in just the payload fields that the kind carries, after helpers have
 * rendered code points and numbers as strings and joined the pieces. The error itself is left
 * unchanged.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parse_error.h>
#include <cstdio>
#include <string_view>

namespace regex::parser {

namespace {

    // The pieces are views, so what they point at must live until the call returns; the
    // temporaries that message() puts in its braces last to the end of the full expression. The
    // result holds its own text.
    ak::String concatenate(std::initializer_list<std::string_view> pieces)
    {
        ak::String text;
        for (auto piece : pieces)
            text.append(piece);
        return text;
    }

    // A character that is no scalar value (a lone surrogate from a \u escape)
    // has no UTF-8 form and is written as an escape.
    ak::String character_text(std::uint32_t code_point)
    {
        if (is_scalar_value(code_point)) {
            ak::String text;
            append_scalar_value(text, code_point);
            return text;
        }
        char escape[16];
        auto const length = std::snprintf(escape, sizeof escape, "\\u{%04X}", code_point);
        return ak::String(escape, static_cast<std::size_t>(length));
    }

    ak::String number_text(std::uint32_t number)
    {
        char digits[16];
        // The largest value, 4294967295, has ten digits, so it fits with its terminator.
        auto const length = std::snprintf(digits, sizeof digits, "%u", number);
        return ak::String(digits, static_cast<std::size_t>(length));
    }

}

ak::String ParseError::message() const
{
    switch (kind) {
    case ParseErrorKind::UnexpectedEndOfPattern:
        return "unexpected end of pattern";
    case ParseErrorKind::UnexpectedCharacter:
        return concatenate({"unexpected character '", character_text(character), "'"});
    case ParseErrorKind::InvalidEscape:
        // The backslash comes from the literal, so the payload is just the character after it: q
        // reads as '\q'.
        return concatenate({"invalid escape '\\", character_text(character), "'"});
    case ParseErrorKind::InvalidFlags:
        return concatenate({"invalid flags \"", text, "\""});
    case ParseErrorKind::InvalidQuantifier:
        return "invalid quantifier";
    case ParseErrorKind::InvalidCharacterClass:
        return "invalid character class";
    case ParseErrorKind::InvalidCharacterRange:
        return concatenate({"invalid character range '", character_text(character), "'-'", character_text(second_character), "'"});
    case ParseErrorKind::InvalidUnicodeEscape:
        return "invalid Unicode escape";
    case ParseErrorKind::InvalidUnicodeProperty:
        return concatenate({"invalid Unicode property '", text, "'"});
    case ParseErrorKind::InvalidBackreference:
        return concatenate({"invalid backreference \\", number_text(number)});
    case ParseErrorKind::InvalidNamedBackreference:
        return concatenate({"invalid named backreference \\k<", text, ">"});
    case ParseErrorKind::InvalidGroupName:
        return "invalid group name";
    case ParseErrorKind::InvalidModifierFlags:
        return "invalid modifier flags";
    case ParseErrorKind::DuplicateGroupName:
        return concatenate({"duplicate group name '", text, "'"});
    case ParseErrorKind::LoneTrailingBackslash:
        return "lone trailing backslash";
    case ParseErrorKind::NothingToRepeat:
        return "nothing to repeat";
    case ParseErrorKind::NestedTooDeeply:
        return "pattern is nested too deeply";
    case ParseErrorKind::PatternTooLarge:
        return "pattern is too large";
    }
    // Each enumerator returns above, so the empty string is left for a kind value outside the
    // enumeration.
    return {};
}

}
