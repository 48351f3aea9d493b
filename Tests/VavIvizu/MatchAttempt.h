/*
 * A test turns UTF-8 text into UTF-16 units, passes them to attempt with a program, and compares
 * the result or prints it through describe. Scratch and state are new in each attempt, so no
 * registers carry over from one to the next. Index and captures count units of the subject, not
 * bytes of the UTF-8 text.
 */
#pragma once

// One attempt of a compiled program at one index of a subject, as the match
// drivers will make it: size the scratch, start the attempt, run, and read
// the capture registers of a match.

#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/vm/vm.h>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace regex_test {

inline void append_utf16(std::vector<std::uint16_t>& units, std::uint32_t code_point)
{
    // U+1F600 becomes D83D DE00, high half first. A lone surrogate is not above FFFF and goes in
    // as it is.
    if (code_point > 0xFFFF) {
        units.push_back(static_cast<std::uint16_t>(regex::parser::high_surrogate_of(code_point)));
        units.push_back(static_cast<std::uint16_t>(regex::parser::low_surrogate_of(code_point)));
    } else {
        units.push_back(static_cast<std::uint16_t>(code_point));
    }
}

inline std::vector<std::uint16_t> utf16_of(std::string_view utf8)
{
    std::vector<std::uint16_t> units;
    for (auto const code_point : regex::parser::code_points_from_utf8(utf8))
        append_utf16(units, code_point);
    return units;
}

struct AttemptResult {
    regex::vm::VmStatus status{regex::vm::VmStatus::NoMatch};
    // Start and end of group 0 to the capture count, -1 when unset; empty
    // unless matched.
    std::vector<std::int32_t> captures;

    bool operator==(AttemptResult const&) const = default;
};

template<typename Unit>
AttemptResult attempt(regex::bytecode::Program const& program, std::span<Unit const> subject, std::uint64_t index, bool general_loop_only = false)
{
    regex::vm::VmScratch scratch;
    regex::vm::VmState<Unit> state(program, scratch, subject.data(), subject.size());
    state.general_loop_only = general_loop_only;
    state.begin_attempt(index);
    AttemptResult result;
    result.status = regex::vm::run(state);
    // The registers are read from the scratch, so it has to outlive the run. The copy stops at 2 *
    // (captures + 1) entries, 4 for one capture, or sooner if there are fewer registers.
    if (result.status == regex::vm::VmStatus::Matched) {
        auto const count = 2 * (std::size_t{program.capture_count} + 1);
        result.captures.assign(scratch.registers.begin(), scratch.registers.begin() + std::min(count, scratch.registers.size()));
    }
    return result;
}

inline std::string describe(AttemptResult const& result)
{
    switch (result.status) {
    case regex::vm::VmStatus::NoMatch:
        return "no match";
    case regex::vm::VmStatus::StepLimit:
        return "step limit";
    case regex::vm::VmStatus::Interrupted:
        return "interrupted";
    case regex::vm::VmStatus::Matched:
        break;
    }
    std::string text;
    // Captures 0, 3, -1, -1 read as "[0,3] -": a group with an unset end still gets a dash, so
    // that later groups keep their place.
    for (std::size_t i = 0; i + 1 < result.captures.size(); i += 2) {
        if (!text.empty())
            text += " ";
        if (result.captures[i] < 0 || result.captures[i + 1] < 0)
            text += "-";
        else
            text += "[" + std::to_string(result.captures[i]) + "," + std::to_string(result.captures[i + 1]) + "]";
    }
    return text;
}

}
