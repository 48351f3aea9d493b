/*
 * Turns the bracketed classes of a pattern into tree nodes, reading code points at the parser's
 * shared cursor m_position. There are two separate readers. parse_class makes a flat list by
 * taking one atom at a time and then deciding whether a hyphen joins it to the next.
 * parse_class_set reads operands that may themselves be classes, so it and parse_class_set_operand
 * call each other. Beside each operand travels a flag telling whether it may match something other
 * than exactly one character, and m_in_negated_class carries the negation of the enclosing union
 * down to the \q reader.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/escapes.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/parser/parser_try.h>
#include <algorithm>

namespace regex::parser {

namespace {

    // Characters that only an escape brings into a set-expression class.
    bool is_class_set_syntax_character(std::uint32_t code_point)
    {
        switch (code_point) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '-':
        case '\\':
        case '|':
            return true;
        default:
            return false;
        }
    }

    // Doubled, these are reserved for future set operators.
    bool is_class_set_reserved_double_punctuator(std::uint32_t code_point)
    {
        switch (code_point) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '*':
        case '+':
        case ',':
        case '.':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '@':
        case '^':
        case '`':
        case '~':
            return true;
        default:
            return false;
        }
    }

    // What a set-expression class may escape besides the character escapes.
    bool is_class_set_punctuator(std::uint32_t code_point)
    {
        switch (code_point) {
        case '!':
        case '#':
        case '%':
        case '&':
        case ',':
        case '-':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '@':
        case '`':
        case '~':
        case '/':
            return true;
        default:
            // The syntax characters complete the set, so \$ and \^ are accepted here although
            // neither is listed above.
            return is_syntax_character(code_point);
        }
    }

    bool is_single_char(ClassItem const& item) { return item.kind() == ClassItem::Kind::Char; }

    // The item must hold a Char, since std::get throws on any other alternative; callers test
    // is_single_char first.
    std::uint32_t code_point_of(ClassItem const& item) { return std::get<Char>(item.value).code_point; }

    // Only a plain \p{name} can be a property of strings: \P and the name=value form are ruled out
    // before the Unicode library is asked.
    bool is_string_property(PropertyReference const& property)
    {
        return !property.negated && !property.value && unicode::is_string_property(property.name);
    }

}

// A class outside unicode_sets mode: characters, ranges, escape classes and
// properties.
std::optional<CharacterClass> Parser::parse_class()
{
    // The cursor stands on the opening bracket. [] gives an empty class and [^] a negated empty
    // one, because the closing bracket is tested before the first atom is read.
    ++m_position;
    CharacterClass character_class;
    character_class.negated = consume('^');
    // This reference points into character_class.contents, so the contents must not be replaced
    // while the loop runs.
    auto& items = character_class.contents.emplace<ClassRanges>().items;
    while (true) {
        if (at_end())
            return fail(ParseErrorKind::UnexpectedEndOfPattern);
        if (consume(']'))
            return character_class;
        auto first = PARSER_TRY(parse_class_atom());
        // A hyphen makes a range only between two atoms. In [a-] it is followed by the bracket and
        // is read as an atom on the next round; in [-a] it is itself the first atom. [a-c-e] gives
        // the range a-c, then a hyphen, then e.
        if (peek() != '-' || peek(1) == ']') {
            items.push_back(std::move(first));
            continue;
        }
        ++m_position;
        if (at_end())
            return fail(ParseErrorKind::InvalidCharacterClass);
        auto last = PARSER_TRY(parse_class_atom());
        if (!is_single_char(first) || !is_single_char(last)) {
            // Outside unicode mode a hyphen next to an escape class is a
            // character of its own.
            if (m_flags.unicode_mode())
                return fail(ParseErrorKind::InvalidCharacterClass);
            // [\d-z] becomes three items: the digit class, a hyphen and z.
            items.push_back(std::move(first));
            items.push_back({Char{'-'}});
            items.push_back(std::move(last));
            continue;
        }
        auto const start = code_point_of(first);
        auto const end = code_point_of(last);
        // Equal ends are fine, so [a-a] is a range of one character, while [z-a] fails and reports
        // both ends.
        if (end < start)
            return fail({.kind = ParseErrorKind::InvalidCharacterRange, .character = start, .second_character = end});
        items.push_back({Range{start, end}});
    }
}

// Reads one member without looking at a hyphen after it; the caller decides about ranges, which is
// why escape classes come back as items of their own kind and not as characters.
std::optional<ClassItem> Parser::parse_class_atom()
{
    auto const code_point = next();
    if (code_point != '\\')
        return ClassItem{Char{code_point}};
    if (at_end())
        return fail(ParseErrorKind::LoneTrailingBackslash);
    // The letter is only peeked at, because parse_character_escape reads it again when neither
    // branch below takes it.
    auto const letter = peek();
    if (auto const builtin = builtin_class_for(letter)) {
        ++m_position;
        return ClassItem{*builtin};
    }
    // Outside unicode mode \p falls through to the character escapes and stands for the letter p.
    if ((letter == 'p' || letter == 'P') && m_flags.unicode_mode()) {
        ++m_position;
        return ClassItem{PARSER_TRY(parse_property(letter == 'P', false))};
    }
    return ClassItem{Char{PARSER_TRY(parse_character_escape(true))}};
}

// A unicode_sets class: a union of operands, A && B && ... or A -- B -- ...,
// with nested classes and \q{...} strings. A negated class may not hold
// strings.
std::optional<Parser::ParsedClassSet> Parser::parse_class_set()
{
    // Classes nest through parse_class_set_operand, one level of recursion for each open bracket,
    // so the depth is checked before anything is read.
    if (m_stack_guard.is_nearly_exhausted())
        return fail(ParseErrorKind::NestedTooDeeply);
    ++m_position;
    bool const negated = consume('^');
    auto const outer_in_negated_class = m_in_negated_class;
    // The first operand is read before the operator is known, and an intersection may still drop
    // its strings, so a \q here must not be refused yet. The reset also keeps an outer negated
    // union from reaching into a nested class: in [^a[\q{ab}&&c]] the inner intersection holds no
    // strings and is accepted.
    m_in_negated_class = false;
    SetExpression expression;
    bool may_contain_strings = false;
    if (!consume(']')) {
        auto first = PARSER_TRY(parse_class_set_operand());
        // This pointer looks into first.operand, so the name has to be read before the operand is
        // moved into the expression.
        auto const* first_property = std::get_if<PropertyReference>(&first.operand.value);
        bool const first_is_string_property = first_property && is_string_property(*first_property);
        bool const intersection = peek() == '&' && peek(1) == '&';
        bool const subtraction = peek() == '-' && peek(1) == '-';
        // A range cannot stand beside a set operator without brackets: [a-z&&b] fails, [[a-z]&&b]
        // is read.
        if ((intersection || subtraction) && first.operand.kind() == ClassSetOperand::Kind::Range)
            return fail(ParseErrorKind::InvalidCharacterClass);
        // An intersection is left out because its other operands may exclude the strings; for a
        // union or subtraction the first operand's strings already decide the result, and the
        // error can name the property.
        if (negated && !intersection && first_is_string_property)
            return fail({.kind = ParseErrorKind::InvalidUnicodeProperty, .text = first_property->name});
        may_contain_strings = first.may_contain_strings;
        expression.operands.push_back(std::move(first.operand));
        if (intersection || subtraction) {
            expression.kind = intersection ? ClassSetKind::Intersection : ClassSetKind::Subtraction;
            std::uint32_t const operator_character = intersection ? '&' : '-';
            // The operator is fixed by its first use. In [a&&b--c] the loop stops at the hyphens,
            // and the missing closing bracket is then reported as an unexpected character.
            while (peek() == operator_character && peek(1) == operator_character) {
                m_position += 2;
                // A third ampersand, as in [a&&&b], is refused here. The third hyphen of [a---b]
                // needs no such test, since an unescaped hyphen cannot begin an operand.
                if (intersection && peek() == '&')
                    return fail(ParseErrorKind::InvalidCharacterClass);
                auto operand = PARSER_TRY(parse_class_set_operand());
                if (operand.operand.kind() == ClassSetOperand::Kind::Range)
                    return fail(ParseErrorKind::InvalidCharacterClass);
                // An intersection can hold strings only if every operand can. A subtraction keeps
                // the answer of its first operand, since taking things away adds no strings.
                if (intersection)
                    may_contain_strings = may_contain_strings && operand.may_contain_strings;
                expression.operands.push_back(std::move(operand.operand));
            }
        } else {
            // From the second operand on, the class is known to be a union, so a \q reader may now
            // refuse long strings at once.
            m_in_negated_class = negated;
            while (!at_end() && peek() != ']') {
                auto operand = PARSER_TRY(parse_class_set_operand());
                may_contain_strings = may_contain_strings || operand.may_contain_strings;
                expression.operands.push_back(std::move(operand.operand));
            }
        }
        if (at_end())
            return fail(ParseErrorKind::UnexpectedEndOfPattern);
        if (!consume(']'))
            return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    }
    // The nested class is finished, so operands that follow it in the outer class see the outer
    // setting again.
    m_in_negated_class = outer_in_negated_class;
    // This catches what was let through earlier, such as the first operand of [^\q{ab}], a nested
    // class with strings, or an empty string.
    if (negated && may_contain_strings)
        return fail(ParseErrorKind::InvalidCharacterClass);
    return ParsedClassSet{
        .character_class = {.negated = negated, .contents = std::move(expression)},
        .may_contain_strings = !negated && may_contain_strings,
    };
}

// True when the code point at that offset and the one after it are the same reserved character: &&
// counts, &a does not.
bool Parser::starts_reserved_double_punctuator(std::size_t ahead) const
{
    auto const code_point = peek(ahead);
    return is_class_set_reserved_double_punctuator(code_point) && peek(ahead + 1) == code_point;
}

std::optional<Parser::ParsedOperand> Parser::parse_class_set_operand()
{
    if (at_end())
        return fail(ParseErrorKind::InvalidCharacterClass);
    auto const code_point = peek();
    if (code_point == '[') {
        auto nested = PARSER_TRY(parse_class_set());
        return ParsedOperand{{std::move(nested.character_class)}, nested.may_contain_strings};
    }
    if (code_point == '\\') {
        auto const letter = peek(1);
        // The cursor stays on the backslash until a branch recognises the letter, because
        // parse_class_set_character below expects to find the backslash itself.
        if (auto const builtin = builtin_class_for(letter)) {
            m_position += 2;
            // Returning here means that an escape class never starts a range: in [\d-z] the hyphen
            // is left over and refused as the next operand.
            return ParsedOperand{{*builtin}};
        }
        if (letter == 'p' || letter == 'P') {
            m_position += 2;
            auto property = PARSER_TRY(parse_property(letter == 'P', true));
            // Must be worked out before the property is moved into the operand on the next line.
            bool const strings = is_string_property(property);
            return ParsedOperand{{std::move(property)}, strings};
        }
        if (letter == 'q') {
            m_position += 2;
            return parse_class_strings();
        }
    }
    auto const start = PARSER_TRY(parse_class_set_character());
    // A single hyphen makes a range; two are the subtraction operator. Before a closing bracket or
    // && the hyphen is left unread, and then fails as an unescaped syntax character, so [a-] is an
    // error here although parse_class accepts it.
    bool const range = peek() == '-' && peek(1) != '-' && peek(1) != ']' && !(peek(1) == '&' && peek(2) == '&');
    if (!range)
        return ParsedOperand{{Char{start}}};
    ++m_position;
    auto const end = PARSER_TRY(parse_class_set_character());
    if (end < start)
        return fail({.kind = ParseErrorKind::InvalidCharacterRange, .character = start, .second_character = end});
    return ParsedOperand{{Range{start, end}}};
}

// One character of a set-expression class: the end of a range, a plain
// operand or a member of a \q{...} string. Syntax characters and reserved
// doubled punctuators need an escape.
std::optional<std::uint32_t> Parser::parse_class_set_character()
{
    // Tested before the backslash, so [a&&b] cannot slip through as literal ampersands, while a
    // lone & is an ordinary character.
    if (at_end() || starts_reserved_double_punctuator())
        return fail(ParseErrorKind::InvalidCharacterClass);
    auto const code_point = peek();
    if (code_point == '\\') {
        ++m_position;
        return parse_class_set_escape();
    }
    if (is_class_set_syntax_character(code_point))
        return fail(ParseErrorKind::InvalidCharacterClass);
    ++m_position;
    return code_point;
}

// Reads what follows a backslash, already passed, and gives one code point. Unlike
// parse_character_escape it has no lenient fallback: an escape not listed here is an error in this
// mode.
std::optional<std::uint32_t> Parser::parse_class_set_escape()
{
    if (at_end())
        return fail(ParseErrorKind::LoneTrailingBackslash);
    auto const letter = next();
    if (auto const control = control_escape_value(letter))
        return *control;
    switch (letter) {
    case '0':
        // \0 is the null character only when no digit follows, so \01 is refused and not read as
        // octal.
        if (is_decimal_digit(peek()))
            return fail({.kind = ParseErrorKind::InvalidEscape, .character = '0'});
        return 0;
    case 'b':
        return 0x08;
    case 'c':
        if (!is_ascii_letter(peek()))
            return fail({.kind = ParseErrorKind::InvalidEscape, .character = 'c'});
        // The remainder maps both cases of a letter to the same control character: J is 74 and j
        // is 106, and both give 10, the line feed.
        return next() % 32;
    case 'u':
    case 'x':
        // The unicode-mode rules of these two.
        --m_position;
        return parse_character_escape(true);
    default:
        if (is_class_set_punctuator(letter))
            return letter;
        return fail({.kind = ParseErrorKind::InvalidEscape, .character = letter});
    }
}

// After \q: {a|bc|...}. One string is a ClassString; several are a nested
// union of ClassStrings, longest first.
std::optional<Parser::ParsedOperand> Parser::parse_class_strings()
{
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    if (!consume('{'))
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    // Starts with one empty string and each | opens another, so \q{} holds one empty string and
    // \q{a|} holds a and an empty one.
    ak::Vector<ClassString> strings(1);
    while (!consume('}')) {
        if (at_end())
            return fail(ParseErrorKind::UnexpectedEndOfPattern);
        if (consume('|')) {
            strings.emplace_back();
            continue;
        }
        bool const escaped = peek() == '\\';
        auto const code_point = PARSER_TRY(parse_class_set_character());
        if (escaped && !is_scalar_value(code_point))
            return fail(ParseErrorKind::InvalidUnicodeEscape);
        strings.back().code_points.push_back(code_point);
    }
    auto const is_long = [](ClassString const& string) { return string.code_points.size() >= 2; };
    if (m_in_negated_class && std::any_of(strings.begin(), strings.end(), is_long))
        return fail(ParseErrorKind::InvalidCharacterClass);
    // The empty string counts as well, since it does not match exactly one character. \q{a|b}
    // holds only single characters and so may stand in a negated class.
    auto const may_contain_strings = std::any_of(strings.begin(), strings.end(), [](ClassString const& string) { return string.code_points.size() != 1; });
    if (strings.size() == 1)
        return ParsedOperand{{std::move(strings.front())}, may_contain_strings};
    // \q{a|bc|} is stored as bc, a, then the empty string; strings of equal length keep the order
    // in which they were written.
    std::stable_sort(strings.begin(), strings.end(), [](ClassString const& a, ClassString const& b) { return a.code_points.size() > b.code_points.size(); });
    SetExpression expression;
    for (auto& string : strings)
        expression.operands.push_back({std::move(string)});
    return ParsedOperand{{CharacterClass{.contents = std::move(expression)}}, may_contain_strings};
}

}
