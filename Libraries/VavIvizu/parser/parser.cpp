/*
 * Reads a regular expression pattern by recursive descent and builds its syntax tree, or yields
 * the first error found. A prescan counts the capturing groups, then disjunctions, alternatives,
 * terms and atoms call one another, sharing one cursor, the group counter and the stack of name
 * scopes. A failing step records its error in the parser and returns an empty value, which each
 * caller passes up. Named backreferences are checked last, when the names of all groups are known.
 * A Parser serves one pattern, since its counters and cursor are not reset.
 */
#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/escapes.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/parser/parser_try.h>
#include <algorithm>
#include <utility>

namespace regex::parser {

namespace {

    // Runs of digits saturate at the largest quantifier bound.
    std::uint32_t accumulate_digit(std::uint32_t value, std::uint32_t digit)
    {
        // The sum is taken in 64 bits, where the largest case, 2147483647 * 10 + 9, cannot
        // overflow. 214748364 followed by the digit 8 would be 2147483648 and becomes 2147483647;
        // further digits leave it there.
        std::uint64_t const next = std::uint64_t{value} * 10 + (digit - '0');
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(next, max_quantifier_bound));
    }

}

ParseResult<ParsedPattern> parse_code_points(std::span<std::uint32_t const> pattern, Flags flags)
{
    // Values past the code point range would stand for the end of the
    // pattern and reach the case tables; they read as U+FFFD.
    auto const past_code_points = [](std::uint32_t code_point) { return code_point > 0x10FFFF; };
    if (std::any_of(pattern.begin(), pattern.end(), past_code_points)) {
        // The copy is made just when a value needs replacing. It must outlive the Parser, which
        // holds a span and not the code points.
        ak::Vector<std::uint32_t> sanitised(pattern.begin(), pattern.end());
        std::replace_if(sanitised.begin(), sanitised.end(), past_code_points, 0xFFFD);
        return Parser(sanitised, flags).parse();
    }
    return Parser(pattern, flags).parse();
}

ParseResult<ParsedPattern> parse_utf8(std::string_view pattern, Flags flags)
{
    // Held in a local for the same reason: the Parser only refers to the code points while it
    // runs.
    auto const code_points = code_points_from_utf8(pattern);
    return Parser(code_points, flags).parse();
}

Parser::Parser(std::span<std::uint32_t const> pattern, Flags flags)
    : m_pattern(pattern)
    , m_flags(flags)
{
}

Parser::Failed Parser::fail(ParseError error)
{
    // The first error wins, so a later failure while the steps unwind cannot replace the more
    // precise one. The returned Failed converts to an empty optional or to false, whichever the
    // calling step returns.
    if (!m_error)
        m_error = std::move(error);
    return {};
}

std::uint32_t Parser::peek(std::size_t ahead) const
{
    // Compares against the remaining length rather than adding first, so a large ahead cannot wrap
    // around. Past the end the result is end_of_pattern, which is above U+10FFFF and so equals no
    // character.
    if (m_position >= m_pattern.size() || ahead >= m_pattern.size() - m_position)
        return end_of_pattern;
    return m_pattern[m_position + ahead];
}

std::uint32_t Parser::next()
{
    // At the end this returns end_of_pattern and leaves the cursor where it is, so the cursor
    // never runs past the pattern's size here.
    auto const code_point = peek();
    if (!at_end())
        ++m_position;
    return code_point;
}

bool Parser::consume(std::uint32_t code_point)
{
    if (at_end() || peek() != code_point)
        return false;
    ++m_position;
    return true;
}

ParseResult<ParsedPattern> Parser::parse()
{
    // Must come before the descent, which meets a decimal escape possibly ahead of the groups it
    // refers to.
    prescan();
    auto root = parse_disjunction();
    // A disjunction stops at the end or at a closing parenthesis it does not own. At the top level
    // no group is open, so a)b fails here on the parenthesis.
    if (root && !at_end())
        (void)fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = peek()});
    // The dereference relies on check_named_backreferences() having recorded an error whenever it
    // returns false.
    if (m_error || !check_named_backreferences())
        return std::move(*m_error);
    // Numbering starts at 1, so after three groups the next index is 4 and the count is 3.
    auto const capture_count = m_next_group_index - 1;
    // The prescan counts the groups that decimal escapes are judged against;
    // a backreference beyond the groups the parse found would send the
    // matcher outside its registers.
    if (m_largest_backreference > capture_count)
        ak::panic("a backreference beyond the pattern's groups");
    return ParsedPattern{
        .root = std::move(*root),
        .group_names = std::move(m_group_names),
        .flags = m_flags,
        .capture_count = capture_count,
    };
}

// Counts the capturing groups ahead of the parse, so that \N can be judged
// before the groups after it are read.
void Parser::prescan()
{
    bool in_class = false;
    for (std::size_t i = 0; i < m_pattern.size(); ++i) {
        auto const code_point = m_pattern[i];
        if (code_point == '\\') {
            // Skips the escaped character, so that \( opens no group and \[ no class.
            ++i;
        } else if (code_point == '[') {
            in_class = true;
        } else if (code_point == ']') {
            in_class = false;
        } else if (code_point == '(' && !in_class) {
            if (i + 1 >= m_pattern.size() || m_pattern[i + 1] != '?') {
                ++m_total_groups;
            } else if (i + 2 < m_pattern.size() && m_pattern[i + 2] == '<') {
                // (?<= and (?<! share their first three characters with a named group but capture
                // nothing. In (a)(?<n>b)(?:c)(?<=d) the total is 2.
                bool const lookbehind = i + 3 < m_pattern.size() && (m_pattern[i + 3] == '=' || m_pattern[i + 3] == '!');
                if (!lookbehind) {
                    ++m_total_groups;
                    m_has_named_groups = true;
                }
            }
        }
    }
}

std::optional<Disjunction> Parser::parse_disjunction()
{
    // Every nested group comes back through this function, so checking here bounds the recursion
    // and turns deep nesting into an error before the stack runs out.
    if (m_stack_guard.is_nearly_exhausted())
        return fail(ParseErrorKind::NestedTooDeeply);
    // Both marks begin at the names known so far, so names defined from here on belong to this
    // disjunction and to its first alternative.
    m_name_scopes.push_back({.start = m_group_names.size(), .alternative_start = m_group_names.size()});
    Disjunction disjunction;
    while (true) {
        disjunction.alternatives.push_back(PARSER_TRY(parse_alternative()));
        if (!consume('|'))
            break;
        // Moves just the alternative's mark: in (?<a>x)|(?<b>y) the second branch starts at entry
        // 1, while the disjunction still starts at 0. The scope is looked up again because nested
        // disjunctions pushed and popped others meanwhile.
        m_name_scopes.back().alternative_start = m_group_names.size();
    }
    m_name_scopes.pop_back();
    return disjunction;
}

std::optional<Alternative> Parser::parse_alternative()
{
    Alternative alternative;
    // Stops in front of | and ) without consuming them; the caller decides what they mean. An
    // empty alternative is valid and has no terms.
    while (!at_end() && peek() != '|' && peek() != ')') {
        // Built in place: a term is large, and each move of one visits its
        // atom's alternatives.
        if (!parse_term(alternative.terms.emplace_back()))
            return Failed{};
    }
    return alternative;
}

bool Parser::parse_term(Term& term)
{
    auto atom = parse_atom();
    if (!atom)
        return false;
    term.atom = std::move(*atom);
    auto const* lookaround = std::get_if<Lookaround>(&term.atom.value);
    // Assertions and lookbehinds take no quantifier in any mode. A lookahead takes one outside
    // unicode mode, so (?=a)* is accepted there.
    bool const unquantifiable = term.atom.kind() == Atom::Kind::Assertion
        || (lookaround && (is_lookbehind(lookaround->kind) || m_flags.unicode_mode()));
    if (!unquantifiable)
        return parse_quantifier(term.quantifier);
    if (starts_quantifier())
        return fail(ParseErrorKind::NothingToRepeat);
    return true;
}

bool Parser::starts_quantifier() const
{
    auto const code_point = peek();
    return code_point == '*' || code_point == '+' || code_point == '?' || read_brace_quantifier(m_position).has_value();
}

// Reads {n}, {n,} or {n,m} at the position without moving the cursor; an
// incomplete form is no quantifier.
std::optional<Parser::BraceQuantifier> Parser::read_brace_quantifier(std::size_t position) const
{
    // Takes an absolute index and yields end_of_pattern past the end, so each test below fails
    // cleanly on a truncated form such as {2,
    auto const at = [&](std::size_t index) { return index < m_pattern.size() ? m_pattern[index] : end_of_pattern; };
    if (at(position) != '{' || !is_decimal_digit(at(position + 1)))
        return {};
    BraceQuantifier quantifier;
    ++position;
    while (is_decimal_digit(at(position)))
        quantifier.min = accumulate_digit(quantifier.min, at(position++));
    if (at(position) == '}') {
        quantifier.max = quantifier.min;
        quantifier.end = position + 1;
        return quantifier;
    }
    if (at(position) != ',')
        return {};
    ++position;
    if (is_decimal_digit(at(position))) {
        std::uint32_t max = 0;
        while (is_decimal_digit(at(position)))
            max = accumulate_digit(max, at(position++));
        // Set just when a digit follows the comma: {2,} leaves max empty, which means unbounded,
        // while {2} set it equal to min above.
        quantifier.max = max;
    }
    if (at(position) != '}')
        return {};
    quantifier.end = position + 1;
    return quantifier;
}

bool Parser::parse_quantifier(std::optional<Quantifier>& quantifier)
{
    switch (peek()) {
    case '*':
        quantifier = Quantifier{.min = 0};
        break;
    case '+':
        quantifier = Quantifier{.min = 1};
        break;
    case '?':
        quantifier = Quantifier{.min = 0, .max = 1};
        break;
    case '{': {
        auto const brace = read_brace_quantifier(m_position);
        if (!brace) {
            // Outside unicode mode the brace is a character of the next atom.
            if (m_flags.unicode_mode())
                return fail(ParseErrorKind::InvalidQuantifier);
            return true;
        }
        if (brace->max && *brace->max < brace->min)
            return fail(ParseErrorKind::InvalidQuantifier);
        quantifier = Quantifier{.min = brace->min, .max = brace->max};
        // Leaves the cursor on the closing brace, so that the shared step below passes it as it
        // passes a single-character quantifier. In a{2,5}? the brace opens at 1 and end is 6; the
        // cursor goes to 5, then 6, where the ? makes it lazy.
        m_position = brace->end - 1;
        break;
    }
    default:
        return true;
    }
    ++m_position;
    if (consume('?'))
        quantifier->greedy = false;
    return true;
}

std::optional<Atom> Parser::parse_atom()
{
    auto const code_point = peek();
    switch (code_point) {
    case '^':
        ++m_position;
        return Atom{Assertion{AssertionKind::Start}};
    case '$':
        ++m_position;
        return Atom{Assertion{AssertionKind::End}};
    case '.':
        ++m_position;
        return Atom{AnyChar{}};
    case '*':
    case '+':
    case '?':
        return fail(ParseErrorKind::NothingToRepeat);
    case '{':
        // A complete form such as {2} has nothing before it to repeat. An incomplete one such as
        // {,5} is an error in unicode mode and otherwise begins with a literal brace.
        if (read_brace_quantifier(m_position))
            return fail(ParseErrorKind::NothingToRepeat);
        if (m_flags.unicode_mode())
            return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = code_point});
        break;
    case '}':
    case ']':
        if (m_flags.unicode_mode())
            return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = code_point});
        break;
    case '[':
        // The cursor still stands on the bracket when either class parser takes over, as it stands
        // on the backslash for parse_atom_escape().
        if (m_flags.unicode_sets)
            return Atom{PARSER_TRY(parse_class_set()).character_class};
        return Atom{PARSER_TRY(parse_class())};
    case '(':
        return parse_group();
    case '\\':
        return parse_atom_escape();
    default:
        break;
    }
    ++m_position;
    return Atom{Char{code_point}};
}

std::optional<Atom> Parser::parse_group()
{
    ++m_position;
    if (!consume('?')) {
        // The number is taken before the contents are parsed, so groups count by their opening
        // parenthesis: in ((a)b) the outer group is 1 and the inner 2.
        auto const index = m_next_group_index++;
        return Atom{Group{.disjunction = PARSER_TRY(parse_group_contents()), .index = index}};
    }
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    auto const code_point = next();
    switch (code_point) {
    case ':':
        return Atom{NonCapturingGroup{PARSER_TRY(parse_group_contents())}};
    case '=':
        return Atom{Lookaround{PARSER_TRY(parse_group_contents()), LookaroundKind::Lookahead}};
    case '!':
        return Atom{Lookaround{PARSER_TRY(parse_group_contents()), LookaroundKind::NegativeLookahead}};
    case '<':
        if (consume('='))
            return Atom{Lookaround{PARSER_TRY(parse_group_contents()), LookaroundKind::Lookbehind}};
        if (consume('!'))
            return Atom{Lookaround{PARSER_TRY(parse_group_contents()), LookaroundKind::NegativeLookbehind}};
        return parse_named_group();
    case 'i':
    case 'm':
    case 's':
    case '-':
        // Puts the character back, because the modifier loop must see the first letter or the
        // minus itself.
        --m_position;
        return parse_modifier_group();
    default:
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = code_point});
    }
}

// The group's disjunction and its closing parenthesis.
std::optional<Disjunction> Parser::parse_group_contents()
{
    auto disjunction = PARSER_TRY(parse_disjunction());
    if (!consume(')'))
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    return disjunction;
}

std::optional<Atom> Parser::parse_named_group()
{
    auto name = PARSER_TRY(parse_group_name());
    if (!consume('>'))
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    // Checked before the group gets its number and its entry, so a rejected name adds neither.
    if (!define_group_name(name))
        return Failed{};
    auto const index = m_next_group_index++;
    // Added before the contents are parsed, which keeps the entries in opening order and places
    // nested names after this one. The name is copied here since the group takes the original
    // below.
    m_group_names.push_back({.name = name, .index = index});
    return Atom{Group{.disjunction = PARSER_TRY(parse_group_contents()), .name = std::move(name), .index = index}};
}

// (?ims-ims:...): only the scoped form exists.
std::optional<Atom> Parser::parse_modifier_group()
{
    ModifierSet modifiers;
    bool removing = false;
    bool any_letter = false;
    while (!at_end() && peek() != ':' && peek() != ')') {
        auto const code_point = next();
        if (code_point == '-') {
            if (removing)
                return fail(ParseErrorKind::InvalidModifierFlags);
            removing = true;
            continue;
        }
        auto const letter = [&]() -> std::pair<bool*, bool*> {
            switch (code_point) {
            case 'i':
                return {&modifiers.add_ignore_case, &modifiers.remove_ignore_case};
            case 'm':
                return {&modifiers.add_multiline, &modifiers.remove_multiline};
            case 's':
                return {&modifiers.add_dot_all, &modifiers.remove_dot_all};
            default:
                return {nullptr, nullptr};
            }
        }();
        // A letter may appear once on either side of the minus: (?ii:a) and (?i-i:a) both fail, as
        // does an unknown letter, whose pointers are null.
        if (!letter.first || *letter.first || *letter.second)
            return fail(ParseErrorKind::InvalidModifierFlags);
        *(removing ? letter.second : letter.first) = true;
        any_letter = true;
    }
    // (?-:a) changes nothing and is rejected, but (?i-:a) passes because a letter came before the
    // minus.
    if (removing && !any_letter)
        return fail(ParseErrorKind::InvalidModifierFlags);
    if (at_end())
        return fail(ParseErrorKind::UnexpectedEndOfPattern);
    // The loop ended on a colon or a closing parenthesis, so (?i) without a body fails here.
    if (next() == ')')
        return fail({.kind = ParseErrorKind::UnexpectedCharacter, .character = ')'});
    return Atom{ModifierGroup{PARSER_TRY(parse_group_contents()), modifiers}};
}

}
