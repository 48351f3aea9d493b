#pragma once

// The syntax tree of a pattern as the parser accepted it: the only thing
// that passes from the parser to the compiler and the literal analyses.
// Characters are code points; the tree does not know the pattern's encoding.
// Every node owns its children (a strict tree), so copying a node copies its
// whole subtree and dropping the root releases everything.
//
// Each tagged node is a std::variant whose alternatives stand in the order of
// the node's kind enumeration, so kind() is the variant's index.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/parser/flags.h>
#include <cstdint>
#include <optional>
#include <variant>

namespace regex::parser {

inline constexpr std::uint32_t max_quantifier_bound = 2147483647;

struct Quantifier {
    std::uint32_t min{0};
    std::optional<std::uint32_t> max{}; // absent: unbounded
    bool greedy{true};

    bool operator==(Quantifier const&) const = default;
};

enum class BuiltinClass : std::uint8_t {
    Digit,
    NonDigit,
    Word,
    NonWord,
    Whitespace,
    NonWhitespace,
};

enum class AssertionKind : std::uint8_t {
    Start,
    End,
    WordBoundary,
    NonWordBoundary,
};

// Bit 1 tells the backward kinds.
enum class LookaroundKind : std::uint8_t {
    Lookahead,
    NegativeLookahead,
    Lookbehind,
    NegativeLookbehind,
};

inline bool is_lookbehind(LookaroundKind kind) { return (static_cast<std::uint8_t>(kind) & 2) != 0; }

// At least one flag is set, and no letter is both added and removed.
struct ModifierSet {
    bool add_ignore_case{false};
    bool add_multiline{false};
    bool add_dot_all{false};
    bool remove_ignore_case{false};
    bool remove_multiline{false};
    bool remove_dot_all{false};

    bool operator==(ModifierSet const&) const = default;
};

// \p{name}, \p{name=value} or \P{...}, as written: resolving the name is
// the compiled expression's business.
struct PropertyReference {
    ak::String name{};
    std::optional<ak::String> value{};
    bool negated{false};

    bool operator==(PropertyReference const&) const = default;
};

struct Char {
    std::uint32_t code_point{0};

    bool operator==(Char const&) const = default;
};

// Inclusive, start <= end.
struct Range {
    std::uint32_t start{0};
    std::uint32_t end{0};

    bool operator==(Range const&) const = default;
};

// A member of a class outside unicode_sets mode.
struct ClassItem {
    enum class Kind : std::uint8_t {
        Char,
        Range,
        BuiltinClass,
        UnicodeProperty,
    };

    std::variant<parser::Char, parser::Range, parser::BuiltinClass, PropertyReference> value{};

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(ClassItem const&) const = default;
};

enum class ClassSetKind : std::uint8_t {
    Union,
    Intersection,
    Subtraction,
};

struct ClassSetOperand;

// A unicode_sets class body: A && B && C, A -- B -- C, or every operand of
// a union. Intersections and subtractions hold no Range.
struct SetExpression {
    ClassSetKind kind{ClassSetKind::Union};
    ak::Vector<ClassSetOperand> operands;

    bool operator==(SetExpression const&) const;
};

// The items of a class outside unicode_sets mode.
struct ClassRanges {
    ak::Vector<ClassItem> items{};

    bool operator==(ClassRanges const&) const = default;
};

struct CharacterClass {
    bool negated{false};
    std::variant<ClassRanges, SetExpression> contents;

    bool operator==(CharacterClass const&) const;
};

// A \q{...} string: any number of code points.
struct ClassString {
    ak::Vector<std::uint32_t> code_points{};

    bool operator==(ClassString const&) const = default;
};

// A member of a unicode_sets class. A \q{...} of several strings is a
// NestedClass: an un-negated union of its strings, longest first.
struct ClassSetOperand {
    enum class Kind : std::uint8_t {
        Char,
        Range,
        NestedClass,
        BuiltinClass,
        UnicodeProperty,
        ClassString,
    };

    std::variant<parser::Char, parser::Range, CharacterClass, parser::BuiltinClass, PropertyReference, parser::ClassString> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(ClassSetOperand const&) const;
};

struct Alternative;

// The |-separated branches: at least one.
struct Disjunction {
    ak::Vector<Alternative> alternatives;

    bool operator==(Disjunction const&) const;
};

struct AnyChar {
    bool operator==(AnyChar const&) const = default;
};

// (...) or (?<name>...); index is the 1-based group number.
struct Group {
    Disjunction disjunction;
    std::optional<ak::String> name{};
    std::uint32_t index{0};

    bool operator==(Group const&) const;
};

struct NonCapturingGroup {
    Disjunction disjunction;

    bool operator==(NonCapturingGroup const&) const;
};

struct Lookaround {
    Disjunction disjunction;
    LookaroundKind kind{LookaroundKind::Lookahead};

    bool operator==(Lookaround const&) const;
};

// \1 (a group number, at least 1 and at most the pattern's capture count) or
// \k<name> (a name that some group of the pattern has).
struct Backreference {
    std::variant<std::uint32_t, ak::String> target{};

    bool operator==(Backreference const&) const = default;
};

struct Assertion {
    AssertionKind kind{AssertionKind::Start};

    bool operator==(Assertion const&) const = default;
};

// (?ims-ims:...)
struct ModifierGroup {
    Disjunction disjunction;
    ModifierSet modifiers{};

    bool operator==(ModifierGroup const&) const;
};

struct Atom {
    enum class Kind : std::uint8_t {
        Char,
        AnyChar,
        Class,
        BuiltinClass,
        UnicodeProperty,
        Group,
        NonCapturingGroup,
        Lookaround,
        Backreference,
        Assertion,
        ModifierGroup,
    };

    std::variant<parser::Char, parser::AnyChar, CharacterClass, parser::BuiltinClass, PropertyReference, parser::Group,
        parser::NonCapturingGroup, parser::Lookaround, parser::Backreference, parser::Assertion, parser::ModifierGroup>
        value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(Atom const&) const;
};

struct Term {
    std::optional<Quantifier> quantifier{};
    Atom atom;

    bool operator==(Term const&) const;
};

struct Alternative {
    ak::Vector<Term> terms{};

    bool operator==(Alternative const&) const;
};

struct GroupName {
    ak::String name{};
    std::uint32_t index{0};

    bool operator==(GroupName const&) const = default;
};

struct ParsedPattern {
    Disjunction root{};
    // One entry per named group, in the order the groups open; a name that
    // several alternatives define appears once per group.
    ak::Vector<GroupName> group_names{};
    Flags flags{};
    // Capturing groups, named or not; the whole match is not counted.
    std::uint32_t capture_count{0};
};

}
