#pragma once

// The pattern parser: a pattern of the ECMAScript grammar, with its flags,
// into a syntax tree or one ParseError. It reads three dialects: the lenient
// one of web pages outside unicode mode, the strict unicode mode, and
// unicode_sets mode with its set-expression classes.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/parser/flags.h>
#include <VavIvizu/parser/parse_error.h>
#include <VavIvizu/parser/tree.h>
#include <VavIvizu/stack_guard.h>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace regex::parser {

template<typename T>
using ParseResult = std::variant<T, ParseError>;

// Ill-formed UTF-8 is read with each maximal ill-formed sequence as U+FFFD.
ParseResult<ParsedPattern> parse_utf8(std::string_view pattern, Flags);
// Values above U+10FFFF are read as U+FFFD.
ParseResult<ParsedPattern> parse_code_points(std::span<std::uint32_t const> pattern, Flags);
// Each of d g i m s u v y at most once, and not both u and v.
ParseResult<Flags> parse_flags(std::string_view text);

// The reader of one pattern: a recursive descent over its code points with
// one cursor. The first error ends the parse; nothing is kept past it.
class Parser {
public:
    Parser(std::span<std::uint32_t const> pattern, Flags);

    ParseResult<ParsedPattern> parse();

private:
    // What a failing step returns: an empty optional, or false. Only a bool
    // takes the false, so that an optional number cannot hold it.
    struct Failed {
        template<typename T>
        operator std::optional<T>() const
        {
            return std::nullopt;
        }
        template<typename T>
        requires std::same_as<T, bool>
        operator T() const
        {
            return false;
        }
    };

    // A unicode_sets class, with whether it may match a string of other than
    // one code point (only an un-negated class may).
    struct ParsedClassSet {
        CharacterClass character_class;
        bool may_contain_strings{false};
    };
    struct ParsedOperand {
        ClassSetOperand operand;
        bool may_contain_strings{false};
    };

    struct BraceQuantifier {
        std::uint32_t min{0};
        std::optional<std::uint32_t> max;
        std::size_t end{0};
    };

    // The named groups that a new name would meet: a disjunction's groups
    // are its names from group_names[start] on, those of its current
    // alternative from alternative_start on.
    struct NameScope {
        std::size_t start{0};
        std::size_t alternative_start{0};
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NameIndex = std::unordered_map<ak::String, std::size_t, NameHash, std::equal_to<>, ak::Allocator<std::pair<ak::String const, std::size_t>>>;

    static constexpr std::uint32_t end_of_pattern = 0xFFFFFFFF;

    [[nodiscard]] Failed fail(ParseError);
    [[nodiscard]] Failed fail(ParseErrorKind kind) { return fail(ParseError{.kind = kind}); }

    bool at_end() const { return m_position >= m_pattern.size(); }
    std::uint32_t peek(std::size_t ahead = 0) const;
    std::uint32_t next();
    bool consume(std::uint32_t code_point);

    void prescan();

    std::optional<Disjunction> parse_disjunction();
    std::optional<Alternative> parse_alternative();
    bool parse_term(Term&);
    std::optional<Atom> parse_atom();
    bool parse_quantifier(std::optional<Quantifier>&);
    std::optional<BraceQuantifier> read_brace_quantifier(std::size_t position) const;
    bool starts_quantifier() const;

    std::optional<Atom> parse_group();
    std::optional<Disjunction> parse_group_contents();
    std::optional<Atom> parse_named_group();
    std::optional<Atom> parse_modifier_group();

    std::optional<ak::String> parse_group_name();
    std::optional<std::uint32_t> parse_group_name_escape();
    bool define_group_name(ak::String const&);
    bool check_named_backreferences();

    std::optional<Atom> parse_atom_escape();
    std::optional<Atom> parse_decimal_escape();
    std::optional<Atom> parse_named_backreference();
    std::optional<std::uint32_t> parse_character_escape(bool in_class);
    std::optional<std::uint32_t> parse_unicode_escape();
    std::optional<std::uint32_t> parse_braced_unicode_escape();
    std::optional<std::uint32_t> read_four_hex_digits(std::size_t position) const;
    std::uint32_t parse_legacy_octal_escape();
    std::optional<PropertyReference> parse_property(bool negated, bool strings_allowed);

    std::optional<CharacterClass> parse_class();
    std::optional<ClassItem> parse_class_atom();

    std::optional<ParsedClassSet> parse_class_set();
    std::optional<ParsedOperand> parse_class_set_operand();
    std::optional<std::uint32_t> parse_class_set_character();
    std::optional<std::uint32_t> parse_class_set_escape();
    std::optional<ParsedOperand> parse_class_strings();
    bool starts_reserved_double_punctuator(std::size_t ahead = 0) const;

    std::span<std::uint32_t const> m_pattern;
    std::size_t m_position{0};
    Flags m_flags;
    std::uint32_t m_next_group_index{1};
    std::uint32_t m_total_groups{0};
    std::uint32_t m_largest_backreference{0};
    bool m_has_named_groups{false};
    bool m_in_negated_class{false};
    ak::Vector<GroupName> m_group_names;
    ak::Vector<NameScope> m_name_scopes;
    // Each name's latest entry in m_group_names.
    NameIndex m_latest_definition;
    // The names of \k<name>, in pattern order, checked once every group is
    // known.
    ak::Vector<ak::String> m_named_backreferences;
    std::optional<ParseError> m_error;
    StackGuard m_stack_guard;
};

}
