/*
 * Turns pattern text into a ready Regex. Both public entry points differ only in the parser they
 * call, and they meet in compile_parsed, which compiles the tree to a program. The program's
 * Unicode properties are then resolved in place, the search hints are computed from it, and the
 * tree is read again for literal shortcuts. An error from the parser or the compiler is returned
 * at once, before a Regex is built.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/regex/literal_shortcuts.h>
#include <VavIvizu/regex/regex.h>
#include <algorithm>

namespace regex {

namespace {

    void resolve(bytecode::UnicodePropertyData& data)
    {
        // A result already present is kept, so resolving the same data twice costs no second
        // lookup.
        if (data.resolved)
            return;
        std::optional<std::string_view> value;
        if (data.value)
            value = *data.value;
        // A failed lookup leaves resolved empty and raises no error here. The kind is carried over
        // by number, so both enumerations must give the same kind the same value.
        if (auto const resolved = unicode::resolve_property(data.name, value))
            data.resolved = bytecode::ResolvedProperty{static_cast<bytecode::PropertyKind>(resolved->kind), resolved->id};
    }

    void resolve(bytecode::CharMatcher& matcher)
    {
        if (auto* property = std::get_if<bytecode::UnicodeProperty>(&matcher.value)) {
            resolve(*property->data);
        } else if (auto* any = std::get_if<bytecode::Union>(&matcher.value)) {
            // Members may be unions themselves, hence the recursion.
            for (auto& member : any->members)
                resolve(member);
        }
    }

    void resolve_properties(bytecode::Program& program)
    {
        for (auto& instruction : program.instructions) {
            // Operand types not named below are passed over silently, so a new instruction that
            // carries a property needs its own branch here.
            std::visit(
                [](auto& operand) {
                    using T = std::remove_cvref_t<decltype(operand)>;
                    if constexpr (std::is_same_v<T, bytecode::UnicodeProperty>)
                        resolve(*operand.data);
                    else if constexpr (std::is_same_v<T, bytecode::StringPropertyMatch>)
                        resolve(*operand.property);
                    else if constexpr (std::is_same_v<T, bytecode::GreedyLoop> || std::is_same_v<T, bytecode::LazyLoop>)
                        resolve(operand.matcher);
                },
                instruction.value);
        }
    }

    // The longest required string (the last of equally long ones) that the
    // search may use under the pattern's case rules.
    std::optional<vm::RequiredLiteral> literal_candidate(parser::ParsedPattern const& parsed)
    {
        auto const literals = required_literals(parsed.root, parsed.flags);
        Utf16Units const* longest = nullptr;
        for (auto const& literal : literals) {
            if (!longest || literal.size() >= longest->size())
                longest = &literal;
        }
        if (!longest || longest->empty())
            return {};
        auto const ignore_case = parsed.flags.ignore_case;
        // Without case, only an all-ASCII literal outside unicode mode is kept: one holding U+00DF
        // is dropped, and no shorter literal is tried in its place.
        if (ignore_case && (parsed.flags.unicode_mode() || std::any_of(longest->begin(), longest->end(), [](std::uint16_t unit) { return unit > 0x7F; })))
            return {};
        return vm::RequiredLiteral{*longest, ignore_case};
    }

}

Flags flags_from_word(std::uint64_t word)
{
    // For the word 0x0101, bit(0) and bit(1) are true; for 0x02 all are false, since bit 1 of byte
    // 0 is masked away.
    auto const bit = [word](int byte) { return ((word >> (8 * byte)) & 1) != 0; };
    return Flags{bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6), bit(7)};
}

ParseResult<Regex> Regex::compile_utf8(std::string_view pattern, Flags flags)
{
    auto parsed = parser::parse_utf8(pattern, flags);
    if (auto* error = std::get_if<ParseError>(&parsed))
        return std::move(*error);
    return compile_parsed(std::get<parser::ParsedPattern>(parsed));
}

ParseResult<Regex> Regex::compile_code_points(std::span<std::uint32_t const> pattern, Flags flags)
{
    auto parsed = parser::parse_code_points(pattern, flags);
    if (auto* error = std::get_if<ParseError>(&parsed))
        return std::move(*error);
    return compile_parsed(std::get<parser::ParsedPattern>(parsed));
}

ParseResult<Regex> Regex::compile_parsed(parser::ParsedPattern const& parsed)
{
    auto compiled = compiler::compile(parsed);
    if (auto* error = std::get_if<ParseError>(&compiled))
        return std::move(*error);
    Regex regex;
    regex.m_program = std::move(std::get<bytecode::Program>(compiled));
    // Runs before the hints are computed, so that compute_search_hints reads a program with its
    // properties already resolved.
    resolve_properties(regex.m_program);
    regex.m_search_hints = vm::compute_search_hints(regex.m_program, literal_candidate(parsed));
    auto shortcuts = literal_shortcuts(parsed);
    regex.m_pattern_literal = std::move(shortcuts.pattern_literal);
    regex.m_word_literal = std::move(shortcuts.word_literal);
    regex.m_alternation_literals = std::move(shortcuts.alternation_literals);
    regex.m_flags = parsed.flags;
    return regex;
}

}
