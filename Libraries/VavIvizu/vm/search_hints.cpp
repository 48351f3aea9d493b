/*
 * Derives search hints from the shape of a compiled program's instruction list, without running
 * it. compute_search_hints reads from the front for the opening character, unit set and anchoring,
 * and from the closing Save and Match backward for the required suffix and literal. The helpers
 * share no state and only read the program. A shape they do not recognise gives an empty result,
 * so a missing hint says nothing about the pattern.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/vm/search_hints.h>
#include <algorithm>

namespace regex::vm {

using namespace bytecode;
using Kind = Instruction::Kind;

namespace {

    // Null covers both an index past the end and an instruction of another type, so callers can
    // probe a following index or a jump target without their own bounds check.
    template<typename T>
    T const* as(Program const& program, std::uint32_t index)
    {
        if (index >= program.instructions.size())
            return nullptr;
        return std::get_if<T>(&program.instructions[index].value);
    }

    // The start of each alternative of a Split chain: the prefer branch of
    // every Split, following other while it is a Split, then the last other.
    ak::Vector<std::uint32_t> chain_alternatives(Program const& program, std::uint32_t index)
    {
        ak::Vector<std::uint32_t> starts;
        // Each Split visited uses up one count. Meeting more Splits than there are instructions
        // means the other links form a loop, and the empty result tells callers to give up.
        // Otherwise the result holds at least one start.
        std::size_t guard = program.instructions.size();
        while (auto const* split = as<Split>(program, index)) {
            if (guard-- == 0)
                return {};
            starts.push_back(split->prefer);
            index = split->other;
        }
        // Split(2, 5) with Split(6, 9) at 5 and no Split at 9 gives 2, 6, 9.
        starts.push_back(index);
        return starts;
    }

    // Returns the program's size when the skipped run reaches the end; as then yields null for
    // that index.
    std::uint32_t skip_kinds(Program const& program, std::uint32_t index, std::initializer_list<Kind> kinds)
    {
        while (index < program.instructions.size()
            && std::find(kinds.begin(), kinds.end(), program.instructions[index].kind()) != kinds.end())
            ++index;
        return index;
    }

    struct FirstChar {
        // Meaningful only when kind is not None, since 0 is also a real character value.
        std::uint32_t code_point{0};
        FirstCharKind kind{FirstCharKind::None};
    };

    FirstChar char_at(Program const& program, std::uint32_t index)
    {
        if (auto const* c = as<Char>(program, index))
            return {c->value, FirstCharKind::Exact};
        if (auto const* c = as<CharNoCase>(program, index))
            return {c->value, FirstCharKind::CaseInsensitive};
        return {};
    }

    // Alternatives must agree on their opening code point: two that both open with a give a, while
    // a and b give None.
    FirstChar first_char(Program const& program, std::uint32_t i)
    {
        if (!as<Split>(program, i))
            return char_at(program, i);
        auto const alternatives = chain_alternatives(program, i);
        if (alternatives.empty())
            return {};
        FirstChar first;
        for (std::size_t n = 0; n < alternatives.size(); ++n) {
            // Save consumes no input, so the character after it is still the first one this
            // alternative reads.
            auto const found = char_at(program, skip_kinds(program, alternatives[n], {Kind::Save}));
            if (found.kind == FirstCharKind::None || (n > 0 && found.code_point != first.code_point))
                return {};
            if (n == 0)
                first = found;
        }
        return first;
    }

    std::optional<CharMatcher> first_char_matcher(Program const& program, std::uint32_t i)
    {
        if (i >= program.instructions.size())
            return {};
        auto const& value = program.instructions[i].value;
        if (auto const* cls = std::get_if<CharClass>(&value))
            return CharMatcher{*cls};
        if (auto const* builtin = std::get_if<BuiltinClass>(&value))
            return CharMatcher{*builtin};
        // A loop with min 0 can match nothing, and the match could then open with a character its
        // matcher rejects. Only loops that must consume something qualify.
        if (auto const* loop = std::get_if<GreedyLoop>(&value); loop && loop->min > 0)
            return loop->matcher;
        return {};
    }

    std::optional<FirstUnitSet> first_units(Program const& program, std::uint32_t i)
    {
        if (program.unicode || !as<Split>(program, i))
            return {};
        auto const alternatives = chain_alternatives(program, i);
        if (alternatives.empty())
            return {};
        FirstUnitSet set;
        for (auto const start : alternatives) {
            auto const index = skip_kinds(program, start, {Kind::Save, Kind::Nop});
            // The bound keeps the cast to 16 bits lossless.
            if (auto const* c = as<Char>(program, index); c && c->value < 0x10000) {
                auto const unit = static_cast<std::uint16_t>(c->value);
                if (std::find(set.units.begin(), set.units.end(), unit) == set.units.end())
                    set.units.push_back(unit);
            } else if (auto const* start_assertion = as<AssertStart>(program, index); start_assertion && !start_assertion->multiline) {
                // Without multiline the assertion holds only at position zero, so this alternative
                // adds one start to try instead of a unit. Alternatives opening with the assertion
                // and with a comma give the comma as sole unit and set this flag.
                set.try_position_zero = true;
            } else {
                // One alternative with an unknown opening could begin a match at other units, so
                // the whole set is dropped.
                return {};
            }
        }
        // More than two distinct units give no hint. The set is also empty when the alternatives
        // all open with the start assertion.
        if (set.units.empty() || set.units.size() > 2)
            return {};
        return set;
    }

    void compute_anchoring(Program const& program, std::uint32_t i, SearchHints& hints)
    {
        while (i < program.instructions.size()) {
            auto const& instruction = program.instructions[i];
            auto const kind = instruction.kind();
            if (kind == Kind::Save || kind == Kind::ClearRegister || kind == Kind::PushModifiers || kind == Kind::Nop) {
                ++i;
                continue;
            }
            // A positive lookahead must hold where it is met, so a start assertion at the head of
            // its body, the next instruction, binds the attempt too. Negative and backward ones
            // end the walk.
            if (auto const* look = std::get_if<LookStart>(&instruction.value); look && look->positive && look->forward) {
                ++i;
                continue;
            }
            break;
        }
        if (auto const* start = as<AssertStart>(program, i)) {
            hints.anchored = 1;
            // Qualifies anchored: under multiline the assertion also holds at line starts, so
            // position zero is not the only candidate.
            hints.line_anchored = (start->multiline || program.multiline) ? 1 : 0;
        }
    }

    // Accepts only Save of register 1 followed by Match as the last two instructions. save_index
    // is written only on success, so test the result before using it.
    bool ends_with_match(Program const& program, std::uint32_t& save_index)
    {
        auto const size = static_cast<std::uint32_t>(program.instructions.size());
        if (size < 2 || !as<Match>(program, size - 1))
            return false;
        auto const* save = as<Save>(program, size - 2);
        if (!save || save->reg != 1)
            return false;
        save_index = size - 2;
        return true;
    }

    std::optional<ak::Vector<std::uint16_t>> required_suffix(Program const& program)
    {
        std::uint32_t save_index = 0;
        // With save_index at 0 nothing precedes the Save, and save_index - 1 below would wrap
        // around.
        if (program.ignore_case || program.multiline || !ends_with_match(program, save_index) || save_index == 0)
            return {};
        auto const* end = as<AssertEnd>(program, save_index - 1);
        if (!end || end->multiline)
            return {};
        return literal_tail(program, save_index - 1);
    }

    // The longer literal wins. At equal length an exact candidate stays, but one that ignores
    // ASCII case gives way to the tail, which is exact and so rules out more inputs.
    std::optional<RequiredLiteral> required_literal(Program const& program, std::optional<RequiredLiteral> candidate)
    {
        std::optional<RequiredLiteral> tail;
        std::uint32_t save_index = 0;
        if (!program.ignore_case && ends_with_match(program, save_index)) {
            if (auto units = literal_tail(program, save_index))
                tail = RequiredLiteral{std::move(*units), false};
        }
        if (!tail)
            return candidate;
        if (!candidate)
            return tail;
        if (candidate->units.size() > tail->units.size())
            return candidate;
        if (candidate->units.size() == tail->units.size() && !candidate->ascii_case_insensitive)
            return candidate;
        return tail;
    }

    std::optional<SingleMatcher> single_matcher(Program const& program)
    {
        // Four instructions leave room for exactly one between the opening Save and the closing
        // Save and Match.
        if (program.ignore_case || program.instructions.size() != 4)
            return {};
        auto const* open = as<Save>(program, 0);
        auto const* close = as<Save>(program, 2);
        if (!open || open->reg != 0 || !close || close->reg != 1 || !as<Match>(program, 3))
            return {};
        auto const& value = program.instructions[1].value;
        if (auto const* cls = std::get_if<CharClass>(&value))
            return SingleMatcher{SingleMatcher::Kind::ClassSet, CharMatcher{*cls}};
        if (auto const* builtin = std::get_if<BuiltinClass>(&value))
            return SingleMatcher{SingleMatcher::Kind::Builtin, CharMatcher{*builtin}};
        if (auto const* c = std::get_if<Char>(&value))
            return SingleMatcher{SingleMatcher::Kind::Literal, CharMatcher{*c}};
        // The kinds above keep the default bounds of 1 and 1, while a loop passes its own. A loop
        // with min 0 can match empty and is left out.
        if (auto const* loop = std::get_if<GreedyLoop>(&value); loop && loop->min > 0)
            return SingleMatcher{SingleMatcher::Kind::Loop, loop->matcher, loop->min, loop->max};
        return {};
    }

    // Where control may go after an instruction.
    template<typename Visit>
    void for_each_successor(Instruction const& instruction, std::uint32_t index, Visit visit)
    {
        // A target is reported once per way in, so a Split with both arms on one instruction
        // visits it twice. LookStart reports its body at the next instruction as well as end.
        // Match, Fail and LookEnd report nothing.
        std::visit(
            [&](auto const& operand) {
                using T = std::remove_cvref_t<decltype(operand)>;
                if constexpr (std::is_same_v<T, Jump>) {
                    visit(operand.target);
                } else if constexpr (std::is_same_v<T, Split>) {
                    visit(operand.prefer);
                    visit(operand.other);
                } else if constexpr (std::is_same_v<T, RepeatCheck>) {
                    visit(operand.body);
                    visit(index + 1);
                } else if constexpr (std::is_same_v<T, LookStart>) {
                    visit(operand.end);
                    visit(index + 1);
                } else if constexpr (!std::is_same_v<T, Match> && !std::is_same_v<T, Fail> && !std::is_same_v<T, LookEnd>) {
                    visit(index + 1);
                }
            },
            instruction.value);
    }

}

void append_utf16(ak::Vector<std::uint16_t>& units, std::uint32_t code_point)
{
    // U+1F600 becomes the pair 0xD83D, 0xDE00. Code points must not exceed 0x10FFFF, the highest a
    // pair can encode; a lone surrogate goes through as one unit.
    if (code_point > 0xFFFF) {
        units.push_back(static_cast<std::uint16_t>(parser::high_surrogate_of(code_point)));
        units.push_back(static_cast<std::uint16_t>(parser::low_surrogate_of(code_point)));
    } else {
        units.push_back(static_cast<std::uint16_t>(code_point));
    }
}

// Collects Chars backward from k, counts the ways into each instruction, then checks that control
// runs straight from first to the program's end. For Save, GreedyLoop, Char p, Char x, Save, Match
// and k = 4, it reads x and p, stops at the loop with first = 2, checks 3, 4 and 5, and returns p,
// x.
std::optional<ak::Vector<std::uint16_t>> literal_tail(Program const& program, std::uint32_t k)
{
    auto const size = static_cast<std::uint32_t>(program.instructions.size());
    if (k > size)
        return {};
    ak::Vector<std::uint32_t> code_points;
    std::uint32_t first = k;
    // i stays one above the index read, so the unsigned counter can stop at 0. The kinds stepped
    // over put no character between two Chars.
    for (std::uint32_t i = k; i > 0; --i) {
        auto const& instruction = program.instructions[i - 1];
        auto const kind = instruction.kind();
        if (kind == Kind::Char) {
            code_points.push_back(std::get<Char>(instruction.value).value);
            first = i - 1;
        } else if (kind != Kind::Save && kind != Kind::ClearRegister && kind != Kind::PopModifiers && kind != Kind::Nop) {
            break;
        }
    }
    if (code_points.empty())
        return {};

    ak::Vector<std::uint32_t> predecessors(size, 0);
    ak::Vector<std::uint8_t> from_left(size, 0);
    for (std::uint32_t i = 0; i < size; ++i) {
        for_each_successor(program.instructions[i], i, [&](std::uint32_t target) {
            if (target >= size)
                return;
            ++predecessors[target];
            if (target == i + 1)
                from_left[target] = 1;
        });
    }
    // Paths may join at first itself, since they still read the whole literal; a join further on
    // would bypass part of it. With a, b, Jump to 7, c, b at 2 to 6 and k = 7, the walk finds c,
    // b, but 7 is entered from both 4 and 6, so the result is empty.
    for (std::uint32_t j = first + 1; j < size; ++j) {
        if (predecessors[j] != 1 || !from_left[j])
            return {};
    }

    ak::Vector<std::uint16_t> units;
    // The characters were gathered last to first, so reverse iteration restores program order.
    for (auto it = code_points.rbegin(); it != code_points.rend(); ++it) {
        if (*it > 0x10FFFF)
            return {};
        append_utf16(units, *it);
    }
    return units;
}

SearchHints compute_search_hints(Program const& program, std::optional<RequiredLiteral> candidate)
{
    SearchHints hints;
    std::uint32_t const i0 = as<Save>(program, 0) && as<Save>(program, 0)->reg == 0 ? 1 : 0;
    auto i = i0;
    // A word boundary test consumes nothing, so the instruction after it still decides the first
    // character.
    if (as<AssertWordBoundary>(program, i) || as<AssertNonWordBoundary>(program, i))
        ++i;

    auto const first = first_char(program, i);
    hints.first_char = first.code_point;
    hints.first_char_kind = first.kind;
    // A fallback for when no single opening character is known.
    if (first.kind == FirstCharKind::None && !program.ignore_case)
        hints.first_char_matcher = first_char_matcher(program, i);
    hints.first_units = first_units(program, i);
    compute_anchoring(program, i0, hints);
    hints.required_suffix = required_suffix(program);
    hints.required_literal = required_literal(program, std::move(candidate));
    hints.single_matcher = single_matcher(program);
    return hints;
}

}
