/*
 * Turns a parsed regex into a string by walking the tree recursively. A disjunction prints its
 * terms, a term prints its atom and then its quantifier, and groups and lookarounds lead back to a
 * disjunction. The functions keep no state and return new strings, so nested results are simply
 * concatenated. Several of them index a table of spellings by an enum's numeric value, which ties
 * the order of those tables to the order of the enumerators in the tree header.
 */
#pragma once

// A syntax tree as one line of text, so that tests can state whole trees:
// alternatives joined by " | ", terms by " ", characters as 'a' (printable
// ASCII) or U+XXXX, groups as (#1 ...), (#2<name> ...), (?: ...), (?= ...),
// (?i-m: ...), classes as [a b-c \d] (outside unicode_sets mode) or
// [union: ...], [intersection: ...], [subtraction: ...], class strings as
// q'ab', quantifiers as {min,max} with ? when lazy.

#include <VavIvizu/parser/tree.h>
#include <cstdio>
#include <string>
#include <variant>

namespace regex_test {

using namespace regex::parser;

// 0x41 gives 'A', 0x0A gives U+000A and 0x1F600 gives U+1F600: the hex is padded to four digits
// but never cut. Space counts as printable, while 0x7F does not.
inline std::string character_text(std::uint32_t code_point)
{
    if (code_point >= 0x20 && code_point < 0x7F)
        return std::string("'") + static_cast<char>(code_point) + "'";
    // The longest result is "U+", eight hex digits and the terminator, 11 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", code_point);
    return text;
}

inline std::string builtin_text(BuiltinClass builtin)
{
    // Indexed by the enum value, so reordering BuiltinClass without this table would print the
    // wrong escape and still compile.
    constexpr char const* names[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
    return names[static_cast<int>(builtin)];
}

inline std::string property_text(PropertyReference const& property)
{
    std::string text = property.negated ? "\\P{" : "\\p{";
    text += std::string(property.name);
    // The value is optional: a property without one prints as \p{name}, one with it as
    // \p{name=value}.
    if (property.value)
        text += "=" + std::string(*property.value);
    return text + "}";
}

// Declared ahead because groups, lookarounds and modifier groups contain disjunctions while the
// body comes last. Argument-dependent lookup would search the parser's namespace, not this one, so
// the generic lambda below needs this declaration to be visible.
inline std::string tree_text(Disjunction const&);

inline std::string tree_text(CharacterClass const& character_class)
{
    std::string text = character_class.negated ? "[^" : "[";
    // Contents held as plain ranges are printed and returned inside this block; what follows
    // handles set expressions. The negation mark is already in the text for both forms.
    if (auto const* ranges = std::get_if<ClassRanges>(&character_class.contents)) {
        bool first = true;
        for (auto const& item : ranges->items) {
            text += first ? "" : " ";
            first = false;
            std::visit(
                [&](auto const& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, Char>)
                        text += character_text(value.code_point);
                    else if constexpr (std::is_same_v<T, Range>)
                        text += character_text(value.start) + "-" + character_text(value.end);
                    else if constexpr (std::is_same_v<T, BuiltinClass>)
                        text += builtin_text(value);
                    else
                        text += property_text(value);
                },
                item.value);
        }
        return text + "]";
    }
    auto const& expression = std::get<SetExpression>(character_class.contents);
    constexpr char const* kinds[] = {"union:", "intersection:", "subtraction:"};
    // The kind is printed even for a plain union, so a set expression holding a and b reads
    // [union: 'a' 'b'] and cannot be mistaken for the ranges form ['a' 'b'].
    text += kinds[static_cast<int>(expression.kind)];
    for (auto const& operand : expression.operands) {
        text += " ";
        std::visit(
            [&](auto const& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Char>) {
                    text += character_text(value.code_point);
                } else if constexpr (std::is_same_v<T, Range>) {
                    text += character_text(value.start) + "-" + character_text(value.end);
                } else if constexpr (std::is_same_v<T, CharacterClass>) {
                    // A nested class brings its own brackets and negation mark, so the structure
                    // of the operands stays visible at any depth.
                    text += tree_text(value);
                } else if constexpr (std::is_same_v<T, BuiltinClass>) {
                    text += builtin_text(value);
                } else if constexpr (std::is_same_v<T, PropertyReference>) {
                    text += property_text(value);
                } else {
                    // Remaining operands are strings of code points. Printable characters appear
                    // bare and others as U+XXXX, so 0x61 followed by 0x1F600 gives q'aU+1F600',
                    // and an empty string gives q''.
                    text += "q'";
                    for (auto code_point : value.code_points)
                        text += code_point >= 0x20 && code_point < 0x7F ? std::string(1, static_cast<char>(code_point)) : character_text(code_point);
                    text += "'";
                }
            },
            operand.value);
    }
    return text + "]";
}

// Returns just the opening, such as (?i-m: for adding i and removing m. The caller must append the
// body and the closing parenthesis. The hyphen appears when at least one flag is removed.
inline std::string modifier_text(ModifierSet const& modifiers)
{
    std::string text = "(?";
    text += modifiers.add_ignore_case ? "i" : "";
    text += modifiers.add_multiline ? "m" : "";
    text += modifiers.add_dot_all ? "s" : "";
    if (modifiers.remove_ignore_case || modifiers.remove_multiline || modifiers.remove_dot_all) {
        text += "-";
        text += modifiers.remove_ignore_case ? "i" : "";
        text += modifiers.remove_multiline ? "m" : "";
        text += modifiers.remove_dot_all ? "s" : "";
    }
    return text + ":";
}

inline std::string tree_text(Atom const& atom)
{
    return std::visit(
        [](auto const& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Char>) {
                return character_text(value.code_point);
            } else if constexpr (std::is_same_v<T, AnyChar>) {
                return ".";
            } else if constexpr (std::is_same_v<T, CharacterClass>) {
                return tree_text(value);
            } else if constexpr (std::is_same_v<T, BuiltinClass>) {
                return builtin_text(value);
            } else if constexpr (std::is_same_v<T, PropertyReference>) {
                return property_text(value);
            } else if constexpr (std::is_same_v<T, Group>) {
                // The name follows the index, as in (#2<a> ...); an unnamed group leaves no gap.
                auto const name = value.name ? "<" + std::string(*value.name) + ">" : std::string();
                return "(#" + std::to_string(value.index) + name + " " + tree_text(value.disjunction) + ")";
            } else if constexpr (std::is_same_v<T, NonCapturingGroup>) {
                return "(?: " + tree_text(value.disjunction) + ")";
            } else if constexpr (std::is_same_v<T, Lookaround>) {
                constexpr char const* openings[] = {"(?= ", "(?! ", "(?<= ", "(?<! "};
                return openings[static_cast<int>(value.kind)] + tree_text(value.disjunction) + ")";
            } else if constexpr (std::is_same_v<T, Backreference>) {
                // The target is either a group number, printed as \1, or a name, printed as \k<a>.
                // The name is not resolved to a number here.
                if (auto const* number = std::get_if<std::uint32_t>(&value.target))
                    return "\\" + std::to_string(*number);
                return "\\k<" + std::string(std::get<ak::String>(value.target)) + ">";
            } else if constexpr (std::is_same_v<T, Assertion>) {
                constexpr char const* assertions[] = {"^", "$", "\\b", "\\B"};
                return assertions[static_cast<int>(value.kind)];
            } else {
                // The last alternative is a modifier group, whose opening parenthesis comes from
                // modifier_text and is closed here.
                return modifier_text(value.modifiers) + " " + tree_text(value.disjunction) + ")";
            }
        },
        atom.value);
}

// A term without a quantifier prints as its atom alone. With one, both bounds are spelled out: min
// 2 and max 2 give 'a'{2,2}, while min 1, no max and lazy give 'a'{1,}?.
inline std::string tree_text(Term const& term)
{
    auto text = tree_text(term.atom);
    if (!term.quantifier)
        return text;
    text += "{" + std::to_string(term.quantifier->min) + ",";
    if (term.quantifier->max)
        text += std::to_string(*term.quantifier->max);
    text += "}";
    return term.quantifier->greedy ? text : text + "?";
}

// The pattern a|bc reads 'a' | 'b' 'c'. An empty alternative adds no text but keeps its separator,
// so a| ends in " | " and still differs from a.
inline std::string tree_text(Disjunction const& disjunction)
{
    std::string text;
    for (std::size_t i = 0; i < disjunction.alternatives.size(); ++i) {
        text += i == 0 ? "" : " | ";
        auto const& terms = disjunction.alternatives[i].terms;
        for (std::size_t j = 0; j < terms.size(); ++j)
            text += (j == 0 ? "" : " ") + tree_text(terms[j]);
    }
    return text;
}

}
