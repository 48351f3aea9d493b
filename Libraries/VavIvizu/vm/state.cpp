/*
 * Prepares the machine's state for a call and its attempts, and carries a host's interrupt signal
 * to the thread that polls it. The constructor sizes the registers in the borrowed scratch, and
 * begin_attempt must follow to reset them, the stacks and the modifiers, while the step count runs
 * on.
 */
#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/vm/char_tests.h>
#include <VavIvizu/vm/vm.h>
#include <algorithm>
#include <type_traits>

namespace regex::vm {

namespace {

    // A host may set the byte from another thread at any time.
    thread_local std::uint8_t const* t_interrupt_flag = nullptr;

}

// Keeps the pointer, for the calling thread only, so the byte must outlive its use here. Null
// turns the signal off.
void set_interrupt_flag(std::uint8_t const* flag) { t_interrupt_flag = flag; }

bool interrupt_requested()
{
    auto const* flag = t_interrupt_flag;
    return flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
}

template<typename Unit>
VmState<Unit>::VmState(bytecode::Program const& program_, VmScratch& scratch_, Unit const* input_, std::uint64_t length_)
    : input(input_)
    , length(input_ ? length_ : 0)
    , program(&program_)
    , scratch(&scratch_)
{
    scratch->registers.assign(program->register_count, -1);
}

template<typename Unit>
void VmState<Unit>::begin_attempt(std::uint64_t start)
{
    std::fill(scratch->registers.begin(), scratch->registers.end(), -1);
    scratch->backtrack_stack.clear();
    scratch->capture_log.clear();
    scratch->modifier_stack.clear();
    scratch->modifier_log.clear();
    modifiers = ModifierState{program->ignore_case, program->multiline, program->dot_all};
    pc = 0;
    backward = 0;
    backtrack_floor = 0;
    lookaround_depth = 0;
    position = start;
    // steps is not reset, so an attempt gets STEP_BUDGET beyond what is already spent, capped by
    // CALL_STEP_BUDGET. threshold is whichever comes first, that limit or the next poll.
    step_limit = std::min(steps + STEP_BUDGET, CALL_STEP_BUDGET);
    threshold = std::min(step_limit, next_poll);
}

template<typename Unit>
bool char_matcher_matches(VmState<Unit> const& state, bytecode::CharMatcher const& matcher, std::uint32_t code_point)
{
    // Case and dot handling follow the current modifiers, while the unicode flags are fixed by the
    // program.
    return passes(matcher, code_point,
        CharTestFlags{.ignore_case = state.modifiers.ignore_case != 0,
            .dot_all = state.modifiers.dot_all != 0,
            .unicode = state.program->unicode,
            .unicode_sets = state.program->unicode_sets});
}

template struct VmState<std::uint8_t>;
template struct VmState<std::uint16_t>;
template bool char_matcher_matches(VmState<std::uint8_t> const&, bytecode::CharMatcher const&, std::uint32_t);
template bool char_matcher_matches(VmState<std::uint16_t> const&, bytecode::CharMatcher const&, std::uint32_t);

}
