#pragma once

// The backtracking machine that runs a compiled program against one text
// from one start position. Two instantiations share the code: 8-bit input
// (Latin-1 units) and 16-bit input (UTF-16 code units). Positions count
// units; registers hold positions or loop counters, -1 meaning unset.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/stack_guard.h>
#include <cstdint>
#include <optional>

namespace regex::vm {

// Counted dispatches per attempt, and per driver call over all its
// attempts: without the second bound, a pattern that backtracks heavily at
// every start position of a long text costs in proportion to the text.
inline constexpr std::uint64_t STEP_BUDGET = 10000000;
inline constexpr std::uint64_t CALL_STEP_BUDGET = 5 * STEP_BUDGET;
inline constexpr std::uint64_t INTERRUPT_POLL_INTERVAL = 0x100000;

enum class VmStatus : std::uint8_t {
    Matched = 0,
    NoMatch = 1,
    StepLimit = 2,
    Interrupted = 3,
};

struct ModifierState {
    std::uint8_t ignore_case{0};
    std::uint8_t multiline{0};
    std::uint8_t dot_all{0};

    bool operator==(ModifierState const&) const = default;
};

// A first byte of 2 undoes a push; anything else is a state to push back.
struct ModifierLogEntry {
    static constexpr std::uint8_t undo_push = 2;

    std::uint8_t first{undo_push};
    std::uint8_t second{0};
    std::uint8_t third{0};
};

struct CaptureLogEntry {
    std::uint32_t reg{0};
    std::int32_t old_value{-1};
};

inline constexpr std::uint32_t no_register = 0xFFFFFFFF;

// A pending alternative. Fields by kind:
// - Choice: modifiers, pc to resume at, register to set on resume
//   (no_register for none) and its value, position;
// - GreedyLoopChoice: backward, modifiers, pc of the GreedyLoop, its min,
//   start position (position) and current end (end);
// - LazyLoopChoice: modifiers, pc of the LazyLoop, units taken so far
//   (taken), position after them, the loop's max.
// Every kind keeps both undo logs' lengths.
struct BacktrackEntry {
    enum class Kind : std::uint8_t {
        Choice,
        GreedyLoopChoice,
        LazyLoopChoice,
    };

    Kind kind{Kind::Choice};
    std::uint8_t backward{0};
    ModifierState modifiers{};
    std::uint32_t pc{0};
    std::uint32_t reg{no_register};
    std::int32_t value{0};
    std::uint32_t min{0};
    std::uint32_t taken{0};
    std::optional<std::uint32_t> max{};
    std::uint64_t position{0};
    std::uint64_t end{0};
    std::uint64_t capture_log_length{0};
    std::uint64_t modifier_log_length{0};
};

// Owned by a compiled expression and reused by every run: one match at a
// time.
struct VmScratch {
    ak::Vector<std::int32_t> registers;
    ak::Vector<BacktrackEntry> backtrack_stack;
    ak::Vector<CaptureLogEntry> capture_log;
    ak::Vector<ModifierState> modifier_stack;
    ak::Vector<ModifierLogEntry> modifier_log;
    // Counted dispatches of the last driver call, for whoever measures work.
    std::uint64_t last_call_steps{0};
};

// One driver call's state over a text of Unit (std::uint8_t or
// std::uint16_t).
template<typename Unit>
struct VmState {
    VmState(bytecode::Program const&, VmScratch&, Unit const* input, std::uint64_t length);

    // Everything an attempt starts from: registers unset, stacks and logs
    // empty, the program's modifiers, a fresh step budget as far as the
    // call's budget still allows one.
    void begin_attempt(std::uint64_t start);
    bool call_budget_spent() const { return steps >= CALL_STEP_BUDGET; }

    Unit const* input{nullptr};
    std::uint64_t length{0};
    std::uint64_t position{0};
    std::uint64_t steps{0};
    std::uint64_t step_limit{STEP_BUDGET};
    std::uint64_t next_poll{INTERRUPT_POLL_INTERVAL};
    std::uint64_t threshold{INTERRUPT_POLL_INTERVAL};
    std::uint64_t backtrack_floor{0};
    std::uint64_t lookaround_depth{0};
    bytecode::Program const* program{nullptr};
    VmScratch* scratch{nullptr};
    std::uint32_t pc{0};
    ModifierState modifiers{};
    std::uint8_t backward{0};
    // Tests force the general loop to compare it with the specialised one.
    bool general_loop_only{false};
    // Lookarounds nest runs on the matching thread's own stack.
    StackGuard stack_guard{};
};

template<typename Unit>
VmStatus run(VmState<Unit>&);
template<typename Unit>
bool backtrack(VmState<Unit>&);

// Where a lookaround leaves the run: the pc to continue at, or a final
// status.
struct LookaroundOutcome {
    std::optional<std::uint32_t> continue_at;
    VmStatus status{VmStatus::NoMatch};
};
template<typename Unit>
LookaroundOutcome run_lookaround(VmState<Unit>&, bool positive, bool forward, std::uint32_t end);

// The calling thread's interrupt slot: the address of a flag byte, or null.
void set_interrupt_flag(std::uint8_t const*);
bool interrupt_requested();

// A character read at a position in a direction: its code point and width
// in units; a width of 0 when there is none to read (an end of the input, or
// between the halves of a surrogate pair).
struct ReadCharacter {
    std::uint32_t code_point{0};
    std::uint32_t width{0};

    explicit operator bool() const { return width != 0; }
};

// Read on every step of the machine and by the drivers: kept inline.
template<typename Unit>
[[gnu::always_inline]] inline ReadCharacter read_character(Unit const* input, std::uint64_t length, bool unicode, std::uint64_t position, bool backward)
{
    if (backward ? position == 0 : position >= length)
        return {};
    if constexpr (sizeof(Unit) == 2) {
        if (unicode) {
            using parser::is_high_surrogate, parser::is_low_surrogate, parser::join_surrogates;
            if (position > 0 && position < length && is_low_surrogate(input[position]) && is_high_surrogate(input[position - 1]))
                return {};
            if (!backward && is_high_surrogate(input[position]) && position + 1 < length && is_low_surrogate(input[position + 1]))
                return {join_surrogates(input[position], input[position + 1]), 2};
            if (backward && is_low_surrogate(input[position - 1]) && position >= 2 && is_high_surrogate(input[position - 2]))
                return {join_surrogates(input[position - 2], input[position - 1]), 2};
        }
    }
    return {backward ? input[position - 1] : input[position], 1};
}

template<typename Unit>
[[gnu::always_inline]] inline ReadCharacter read_character(VmState<Unit> const& state, std::uint64_t position, bool backward)
{
    return read_character(state.input, state.length, state.program->unicode, position, backward);
}

std::uint32_t canonicalize(std::uint32_t code_point, bool unicode);
// The ASCII map decides below 128, the sorted ranges above.
inline bool char_ranges_contain(bytecode::CharRanges const& ranges, std::uint32_t c)
{
    if (c < 128)
        return ((ranges.ascii[c / 64] >> (c % 64)) & 1) != 0;
    auto const& list = ranges.ranges;
    if (list.size() <= 8) {
        for (auto const& range : list) {
            if (range.start <= c && c <= range.end)
                return true;
        }
        return false;
    }
    std::size_t low = 0, high = list.size();
    while (low < high) {
        auto const middle = low + (high - low) / 2;
        if (list[middle].start <= c)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 && c <= list[low - 1].end;
}

// The character tests: under the run's modifiers and program flags; under
// the program's initial flags for the search drivers' first character; and
// exactly, for a whole-pattern single matcher.
template<typename Unit>
bool char_matcher_matches(VmState<Unit> const&, bytecode::CharMatcher const&, std::uint32_t code_point);
bool first_class_matches(bytecode::Program const&, bytecode::CharMatcher const&, std::uint32_t code_point);
struct SingleMatcher;
bool single_matcher_matches(SingleMatcher const&, std::uint32_t code_point);

}
