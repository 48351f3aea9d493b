/*
 * Checks one compiled program in a single forward pass and reports the outcome as text, so a test
 * can compare it with an empty string and print whatever else comes back. Size and framing are
 * tested first, because the later checks index into the program and measure registers against its
 * group count. The operand loop then stops at the first bad instruction and names its index and
 * debug text. It needs nothing from the test framework, which leaves the caller to decide how a
 * fault is reported.
 */
#pragma once

// What every compiled program must be, whatever the pattern: framed by
// Save(0) and Save(1), Match; no open jump target; every target inside the
// program; lookaround ends just after a LookEnd; registers within the
// register count and capture registers within the groups; loops whose
// bounds are ordered; no more than the program cap. Answers the first
// broken rule, or an empty text.

#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/compiler/compiler.h>
#include <string>

namespace regex_test {

inline std::string program_fault(regex::bytecode::Program const& program)
{
    using namespace regex::bytecode;
    auto const& code = program.instructions;
    auto const size = code.size();
    // This has to come first: with fewer than three instructions, size - 2 and size - 1 below
    // would wrap or overlap the opening Save. Three is reachable, since the empty pattern compiles
    // to Save(0); Save(1); Match.
    if (size < 3 || size > regex::compiler::max_program_size)
        return "program size out of bounds";
    if (!(code[0] == Instruction{Save{0}}) || !(code[size - 2] == Instruction{Save{1}}) || !(code[size - 1] == Instruction{Match{}}))
        return "program not framed by Save(0) and Save(1), Match";
    // Two registers per group, with group 0 as the whole match. One group gives 2 * (1 + 1) = 4:
    // registers 0 to 3 hold captures, and counters or progress positions start at 4.
    auto const capture_registers = 2 * (program.capture_count + 1);
    if (program.register_count < capture_registers)
        return "fewer registers than capture registers";
    auto const target_ok = [&](std::uint32_t target) { return target != open_index && target <= size; };
    auto const register_ok = [&](std::uint32_t reg) { return reg < program.register_count; };
    auto const loop_ok = [](std::uint32_t min, std::optional<std::uint32_t> max) { return !max || min <= *max; };
    for (std::size_t i = 0; i < size; ++i) {
        auto const& instruction = code[i];
        auto const where = " at " + std::to_string(i) + ": " + std::string(debug_text(instruction));
        // Instruction kinds without a branch below, such as Char, pass as they are. In the
        // LookStart branch the order of the && terms matters: the target is bounded before
        // code[look->end - 1] is read.
        bool ok = true;
        if (auto const* jump = std::get_if<Jump>(&instruction.value))
            ok = target_ok(jump->target);
        else if (auto const* split = std::get_if<Split>(&instruction.value))
            ok = target_ok(split->prefer) && target_ok(split->other);
        else if (auto const* save = std::get_if<Save>(&instruction.value))
            ok = register_ok(save->reg);
        else if (auto const* clear = std::get_if<ClearRegister>(&instruction.value))
            ok = register_ok(clear->reg) && clear->reg >= 2 && clear->reg < capture_registers;
        else if (auto const* start = std::get_if<RepeatStart>(&instruction.value))
            ok = register_ok(start->counter_reg) && start->counter_reg >= capture_registers;
        else if (auto const* check = std::get_if<RepeatCheck>(&instruction.value))
            ok = register_ok(check->counter_reg) && check->counter_reg >= capture_registers && target_ok(check->body) && loop_ok(check->min, check->max);
        else if (auto const* look = std::get_if<LookStart>(&instruction.value))
            ok = target_ok(look->end) && look->end > i + 1 && std::holds_alternative<LookEnd>(code[look->end - 1].value);
        else if (auto const* progress = std::get_if<ProgressCheck>(&instruction.value)) {
            ok = register_ok(progress->reg) && progress->reg >= capture_registers && (!progress->counter_reg || register_ok(*progress->counter_reg));
            // Registers 0 and 1 belong to the whole match, so no loop may clear them. Keeping ok
            // in the condition preserves a failure found just above.
            for (auto const reg : progress->clear_captures)
                ok = ok && reg >= 2 && reg < capture_registers;
        } else if (auto const* loop = std::get_if<GreedyLoop>(&instruction.value))
            ok = loop_ok(loop->min, loop->max);
        else if (auto const* loop = std::get_if<LazyLoop>(&instruction.value))
            ok = loop_ok(loop->min, loop->max);
        else if (auto const* reference = std::get_if<Backref>(&instruction.value))
            ok = reference->group >= 1 && reference->group <= program.capture_count;
        if (!ok)
            return "broken operand" + where;
    }
    return {};
}

}
