/*
 * Makes register writes and modifier changes reversible. A choice point stores the lengths of both
 * logs, later changes append their old values, and undo_captures and undo_modifiers roll back to a
 * stored length. A choice must therefore be pushed before the writes that belong to the branch
 * tried first.
 */
#pragma once

// Inside the machine: register writes and modifier changes with their undo
// logs, choice points and the character tests under the run's flags.

#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/vm/char_tests.h>
#include <VavIvizu/vm/vm.h>

namespace regex::vm {

// Undo records are kept only while something could return past the write.
template<typename Unit>
bool logging_active(VmState<Unit> const& state)
{
    // A lookaround counts even with an empty stack, because run_lookaround itself rolls back to
    // the log lengths it noted.
    return state.lookaround_depth != 0 || !state.scratch->backtrack_stack.empty();
}

template<typename Unit>
[[gnu::always_inline]] inline void write_register(VmState<Unit>& state, std::uint32_t reg, std::int32_t value)
{
    auto& registers = state.scratch->registers;
    if (reg >= registers.size())
        ak::panic("register index out of range");
    auto const old_value = registers[reg];
    // An unchanged value needs no record, which keeps the log short in loops.
    if (old_value == value)
        return;
    // When nothing can return past this write, the older records are useless as well, so the log
    // is emptied and does not grow.
    if (logging_active(state))
        state.scratch->capture_log.push_back({reg, old_value});
    else
        state.scratch->capture_log.clear();
    registers[reg] = value;
}

template<typename Unit>
void log_modifier_change(VmState<Unit>& state, ModifierLogEntry entry)
{
    if (logging_active(state))
        state.scratch->modifier_log.push_back(entry);
    else
        state.scratch->modifier_log.clear();
}

template<typename Unit>
void undo_captures(VmState<Unit>& state, std::uint64_t length)
{
    auto& log = state.scratch->capture_log;
    auto& registers = state.scratch->registers;
    // Newest first, so that the oldest value wins: a register that went 3, 5, 8 logged 3 then 5
    // and is set to 5, then to 3.
    while (log.size() > length) {
        auto const entry = log.back();
        log.pop_back();
        if (entry.reg < registers.size())
            registers[entry.reg] = entry.old_value;
    }
}

template<typename Unit>
void undo_modifiers(VmState<Unit>& state, std::uint64_t length)
{
    auto& log = state.scratch->modifier_log;
    auto& stack = state.scratch->modifier_stack;
    while (log.size() > length) {
        auto const entry = log.back();
        log.pop_back();
        // The marker stands for a push, undone by dropping the top; any other record holds popped
        // modifiers, which go back on the stack.
        if (entry.first == ModifierLogEntry::undo_push) {
            if (!stack.empty())
                stack.pop_back();
        } else {
            stack.push_back({entry.first, entry.second, entry.third});
        }
    }
}

// Built in place: an entry assembled elsewhere and copied in stalls on
// reading back its freshly written fields.
template<typename Unit>
[[gnu::always_inline]] inline BacktrackEntry& push_entry(VmState<Unit>& state, BacktrackEntry::Kind kind)
{
    // The fields common to all kinds are filled from the current state, so the position must be up
    // to date before the call; the caller adds the rest.
    auto& entry = state.scratch->backtrack_stack.emplace_back();
    entry.kind = kind;
    entry.backward = state.backward;
    entry.modifiers = state.modifiers;
    entry.position = state.position;
    entry.capture_log_length = state.scratch->capture_log.size();
    entry.modifier_log_length = state.scratch->modifier_log.size();
    return entry;
}

template<typename Unit>
[[gnu::always_inline]] inline void push_choice(VmState<Unit>& state, std::uint32_t resume_pc, std::uint32_t reg = no_register, std::int32_t value = 0)
{
    auto& entry = push_entry(state, BacktrackEntry::Kind::Choice);
    entry.pc = resume_pc;
    entry.reg = reg;
    entry.value = value;
}

template<typename Unit>
CharTestFlags run_flags(VmState<Unit> const& state)
{
    return CharTestFlags{.ignore_case = state.modifiers.ignore_case != 0,
        .dot_all = state.modifiers.dot_all != 0,
        .unicode = state.program->unicode,
        .unicode_sets = state.program->unicode_sets};
}

template<typename Unit>
std::uint64_t moved(VmState<Unit> const& state, std::uint64_t position, std::uint32_t width)
{
    // The width must come from a character read at this position in the same direction, or the
    // subtraction could wrap.
    return state.backward ? position - width : position + width;
}

}
