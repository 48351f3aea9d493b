#include <LibUnicode/FFI/CharacterTypes.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/escapes.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/parser/parser_try.h>
#include <algorithm>

namespace regex::parser {

namespace {

    bool is_name_start(std::uint32_t code_point)
    {
        if (code_point < 0x80)
            return code_point == '$' || code_point == '_' || is_ascii_letter(code_point);
        return unicode_is_id_start(code_point);
    }

    bool is_name_continuation(std::uint32_t code_point)
    {
        if (code_point < 0x80)
            return is_name_start(code_point) || is_decimal_digit(code_point);
        return unicode_is_id_continue(code_point);
    }

}

// The name of (?<name> or \k<name>, up to the > or the end of the pattern.
// Escapes are \uXXXX, a \uXXXX\uXXXX surrogate pair or \u{...}, in every mode.
std::optional<ak::String> Parser::parse_group_name()
{
    ak::String name;
    while (!at_end() && peek() != '>') {
        std::uint32_t code_point = next();
        if (code_point == '\\') {
            if (next() != 'u')
                return fail(ParseErrorKind::InvalidGroupName);
            code_point = PARSER_TRY(parse_group_name_escape());
        }
        if (!(name.empty() ? is_name_start(code_point) : is_name_continuation(code_point)))
            return fail(ParseErrorKind::InvalidGroupName);
        append_scalar_value(name, code_point);
    }
    if (name.empty())
        return fail(ParseErrorKind::InvalidGroupName);
    return name;
}

std::optional<std::uint32_t> Parser::parse_group_name_escape()
{
    if (consume('{')) {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (auto const digit = hex_digit_value(peek())) {
            value = value * 16 + *digit;
            if (value > 0x10FFFF)
                return fail(ParseErrorKind::InvalidGroupName);
            ++digits;
            ++m_position;
        }
        if (digits == 0 || !consume('}') || is_high_surrogate(value) || is_low_surrogate(value))
            return fail(ParseErrorKind::InvalidGroupName);
        return value;
    }
    auto const value = read_four_hex_digits(m_position);
    if (!value || is_low_surrogate(*value))
        return fail(ParseErrorKind::InvalidGroupName);
    m_position += 4;
    if (!is_high_surrogate(*value))
        return *value;
    auto const low = peek() == '\\' && peek(1) == 'u' ? read_four_hex_digits(m_position + 2) : std::nullopt;
    if (!low || !is_low_surrogate(*low))
        return fail(ParseErrorKind::InvalidGroupName);
    m_position += 6;
    return join_surrogates(*value, *low);
}

// A name may be defined again only in another alternative of a disjunction
// that holds both definitions; a name defined in any alternative of a group
// counts as defined in the alternative that holds the group. A definition is
// therefore hidden from here exactly when an open disjunction began before
// it and its current alternative began after it. Checking the latest
// definition of the name is enough: an earlier one in sight would already
// have clashed with it.
bool Parser::define_group_name(ak::String const& name)
{
    auto const latest = m_latest_definition.find(std::string_view(name));
    if (latest != m_latest_definition.end()) {
        auto const definition = latest->second;
        auto const innermost = std::upper_bound(m_name_scopes.begin(), m_name_scopes.end(), definition,
                                   [](std::size_t value, NameScope const& scope) { return value < scope.start; })
            - 1;
        if (definition >= innermost->alternative_start)
            return fail({.kind = ParseErrorKind::DuplicateGroupName, .text = name});
    }
    m_latest_definition.insert_or_assign(name, m_group_names.size());
    return true;
}

// \k<name> may refer to a group anywhere in the pattern, before or after it.
bool Parser::check_named_backreferences()
{
    for (auto const& name : m_named_backreferences) {
        if (!m_latest_definition.contains(std::string_view(name)))
            return fail({.kind = ParseErrorKind::InvalidNamedBackreference, .text = name});
    }
    return true;
}

}
