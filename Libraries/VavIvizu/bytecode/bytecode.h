#pragma once

// The program a pattern compiles to: instructions for a backtracking matcher
// over a register file. Registers 2g and 2g+1 hold the start and end of
// capture group g (group 0 is the whole match); loop counters and progress
// registers come after them. Jump targets are absolute instruction indices.
//
// Instruction and CharMatcher are tagged records whose variant alternatives
// stand in the order of their kind enumerations, so kind() is the index.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/bytecode/owned.h>
#include <VavIvizu/parser/tree.h>
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace regex::bytecode {

// A jump target not known yet while its construct is being emitted.
inline constexpr std::uint32_t open_index = 0xFFFFFFFF;

// Inclusive at both ends.
struct CharRange {
    std::uint32_t start{0};
    std::uint32_t end{0};

    bool operator==(CharRange const&) const = default;
};

// Ranges sorted by start, overlapping and adjacent ones merged, with a map
// of the ASCII code points they cover: bit (c mod 64) of word (c / 64).
struct CharRanges {
    ak::Vector<CharRange> ranges{};
    std::array<std::uint64_t, 2> ascii{};

    static CharRanges normalized(ak::Vector<CharRange>);

    bool operator==(CharRanges const&) const = default;
};

// Digit, NonDigit, Word, NonWord, Whitespace, NonWhitespace: each kind's
// complement is its neighbour.
using BuiltinClassKind = parser::BuiltinClass;

inline BuiltinClassKind complement(BuiltinClassKind kind) { return static_cast<BuiltinClassKind>(static_cast<std::uint8_t>(kind) ^ 1); }

enum class PropertyKind : std::uint8_t {
    Script,
    ScriptExtension,
    GeneralCategory,
    BinaryProperty,
};

struct ResolvedProperty {
    PropertyKind kind{PropertyKind::Script};
    std::uint32_t id{0};

    bool operator==(ResolvedProperty const&) const = default;
};

// A property as the pattern names it; the compiled expression resolves it
// once the program is built.
struct UnicodePropertyData {
    bool negated{false};
    ak::String name{};
    std::optional<ak::String> value{};
    std::optional<ResolvedProperty> resolved{};

    bool operator==(UnicodePropertyData const&) const = default;
};

// The tests of one character, as instructions and as loop matchers.
struct Char {
    std::uint32_t value{0};

    bool operator==(Char const&) const = default;
};

// Compared after case canonicalisation of both sides; the second value is
// carried along unread.
struct CharNoCase {
    std::uint32_t value{0};
    std::uint32_t original{0};

    bool operator==(CharNoCase const&) const = default;
};

struct AnyChar {
    bool dot_all{false};

    bool operator==(AnyChar const&) const = default;
};

struct CharClass {
    CharRanges ranges{};
    bool negated{false};

    bool operator==(CharClass const&) const = default;
};

struct BuiltinClass {
    BuiltinClassKind kind{BuiltinClassKind::Digit};

    bool operator==(BuiltinClass const&) const = default;
};

struct UnicodeProperty {
    Owned<UnicodePropertyData> data;

    bool operator==(UnicodeProperty const&) const = default;
};

struct CharMatcher;

// Any member matches. A class may hold any number of items, so the members
// stand in one flat list and are never unions themselves (union_of splices
// them in): copying, comparing, resolving, testing and destroying a matcher
// go at most two levels deep.
struct Union {
    ak::Vector<CharMatcher> members;

    bool operator==(Union const&) const;
};

// The matcher of a loop instruction: consumes exactly one character.
struct CharMatcher {
    enum class Kind : std::uint8_t {
        AnyChar,
        Char,
        CharNoCase,
        CharClass,
        BuiltinClass,
        UnicodeProperty,
        Union,
    };

    std::variant<bytecode::AnyChar, bytecode::Char, bytecode::CharNoCase, bytecode::CharClass, bytecode::BuiltinClass,
        bytecode::UnicodeProperty, bytecode::Union>
        value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(CharMatcher const&) const;
};

// The union of the matchers, with the members of any union among them
// spliced in; one matcher stands alone, none gives none.
std::optional<CharMatcher> union_of(ak::Vector<CharMatcher>);

struct Jump {
    std::uint32_t target{open_index};

    bool operator==(Jump const&) const = default;
};

struct Split {
    std::uint32_t prefer{open_index};
    std::uint32_t other{open_index};

    bool operator==(Split const&) const = default;
};

struct Save {
    std::uint32_t reg{0};

    bool operator==(Save const&) const = default;
};

struct ClearRegister {
    std::uint32_t reg{0};

    bool operator==(ClearRegister const&) const = default;
};

struct AssertStart {
    bool multiline{false};

    bool operator==(AssertStart const&) const = default;
};

struct AssertEnd {
    bool multiline{false};

    bool operator==(AssertEnd const&) const = default;
};

struct AssertWordBoundary {
    bool operator==(AssertWordBoundary const&) const = default;
};

struct AssertNonWordBoundary {
    bool operator==(AssertNonWordBoundary const&) const = default;
};

struct Match {
    bool operator==(Match const&) const = default;
};

struct Fail {
    bool operator==(Fail const&) const = default;
};

struct Backref {
    std::uint32_t group{0};

    bool operator==(Backref const&) const = default;
};

struct BackrefNamed {
    ak::String name{};

    bool operator==(BackrefNamed const&) const = default;
};

struct RepeatStart {
    std::uint32_t counter_reg{0};

    bool operator==(RepeatStart const&) const = default;
};

// One step of a counted loop: below min the body runs again, at max the loop
// ends, in between greedy orders the two choices.
struct RepeatCheck {
    std::uint32_t counter_reg{0};
    std::uint32_t min{0};
    std::optional<std::uint32_t> max{};
    std::uint32_t body{open_index};
    bool greedy{true};

    bool operator==(RepeatCheck const&) const = default;
};

// end is the index just after the body's LookEnd.
struct LookStart {
    bool positive{true};
    bool forward{true};
    std::uint32_t end{open_index};

    bool operator==(LookStart const&) const = default;
};

struct LookEnd {
    bool operator==(LookEnd const&) const = default;
};

// An absent modifier keeps its current value.
struct PushModifiers {
    std::optional<bool> ignore_case{};
    std::optional<bool> multiline{};
    std::optional<bool> dot_all{};

    bool operator==(PushModifiers const&) const = default;
};

struct PopModifiers {
    bool operator==(PopModifiers const&) const = default;
};

struct Nop {
    bool operator==(Nop const&) const = default;
};

// strings: each string as its length followed by its code points, longest
// first; inside a lookbehind body each string's code points are reversed.
struct StringPropertyMatch {
    ak::Vector<std::uint32_t> strings{};
    Owned<UnicodePropertyData> property;

    bool operator==(StringPropertyMatch const&) const = default;
};

// Fails a loop pass that consumed nothing (the position equals reg),
// clearing the captures the pass may have set. In a counted loop the
// mandatory passes may be empty: while counter_reg holds at most min the
// check only records the position.
struct ProgressCheck {
    std::uint32_t reg{0};
    ak::Vector<std::uint32_t> clear_captures{};
    std::optional<std::uint32_t> counter_reg{};
    std::uint32_t min{0};

    bool operator==(ProgressCheck const&) const = default;
};

struct GreedyLoop {
    CharMatcher matcher;
    std::uint32_t min{0};
    std::optional<std::uint32_t> max{};

    bool operator==(GreedyLoop const&) const = default;
};

struct LazyLoop {
    CharMatcher matcher;
    std::uint32_t min{0};
    std::optional<std::uint32_t> max{};

    bool operator==(LazyLoop const&) const = default;
};

struct Instruction {
    enum class Kind : std::uint8_t {
        Char,
        CharNoCase,
        AnyChar,
        CharClass,
        BuiltinClass,
        UnicodeProperty,
        Jump,
        Split,
        Save,
        ClearRegister,
        AssertStart,
        AssertEnd,
        AssertWordBoundary,
        AssertNonWordBoundary,
        Match,
        Fail,
        Backref,
        BackrefNamed,
        RepeatStart,
        RepeatCheck,
        LookStart,
        LookEnd,
        PushModifiers,
        PopModifiers,
        Nop,
        StringPropertyMatch,
        ProgressCheck,
        GreedyLoop,
        LazyLoop,
    };

    std::variant<bytecode::Char, bytecode::CharNoCase, bytecode::AnyChar, bytecode::CharClass, bytecode::BuiltinClass,
        bytecode::UnicodeProperty, bytecode::Jump, bytecode::Split, bytecode::Save, bytecode::ClearRegister, bytecode::AssertStart,
        bytecode::AssertEnd, bytecode::AssertWordBoundary, bytecode::AssertNonWordBoundary, bytecode::Match, bytecode::Fail,
        bytecode::Backref, bytecode::BackrefNamed, bytecode::RepeatStart, bytecode::RepeatCheck, bytecode::LookStart,
        bytecode::LookEnd, bytecode::PushModifiers, bytecode::PopModifiers, bytecode::Nop, bytecode::StringPropertyMatch,
        bytecode::ProgressCheck, bytecode::GreedyLoop, bytecode::LazyLoop>
        value;

    // Any operand record is an instruction.
    template<typename T>
    requires(!std::same_as<std::remove_cvref_t<T>, Instruction> && std::constructible_from<decltype(value), T&&>)
        Instruction(T&& operand)
        : value(std::forward<T>(operand))
    {
    }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(Instruction const&) const = default;
};

// The kind name and the operands in declaration order, for diagnostics.
ak::String debug_text(Instruction const&);
ak::String debug_text(CharMatcher const&);

// Execution starts at index 0. Every program begins with Save(0) and ends
// with Save(1), Match.
struct Program {
    ak::Vector<Instruction> instructions{};
    ak::Vector<parser::GroupName> group_names{};
    std::uint32_t capture_count{0};
    std::uint32_t register_count{0};
    // unicode holds for both the u and the v flag.
    bool unicode{false};
    bool unicode_sets{false};
    bool ignore_case{false};
    bool multiline{false};
    bool dot_all{false};

    // Answers the new instruction's index.
    std::uint32_t push(Instruction);
    // Fills the open target of the Jump or Split at index: a Split's prefer
    // first, then its other. Anything else is a compiler bug and panics.
    void patch(std::uint32_t index, std::uint32_t target);
};

}
