#pragma once

// The drivers that choose where the machine attempts a match: the first
// match at or after a start index, a match exactly at it, and every
// non-overlapping match. Each exists for 8-bit and 16-bit input.

#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/vm/search_hints.h>
#include <VavIvizu/vm/vm.h>
#include <cstdint>
#include <span>

namespace regex::vm {

// One call may be stopped by its step budget this often before it gives up:
// without a bound, a pattern that exhausts the budget at every start position
// of a long text costs the budget times the text's length.
inline constexpr std::uint32_t STEP_LIMITED_ATTEMPTS_PER_CALL = 8;

template<typename Unit>
struct DriverCall {
    bytecode::Program const& program;
    std::span<Unit const> input;
    std::uint64_t start{0};
    SearchHints const& hints;
    VmScratch& scratch;
};

template<typename Unit>
VmStatus find_first(DriverCall<Unit> const&, std::int32_t* output, std::uint32_t capacity);
template<typename Unit>
VmStatus match_at(DriverCall<Unit> const&, std::int32_t* output, std::uint32_t capacity);
// Matches written as (start, end) pairs; -1 when the next pair does not fit
// in capacity values, -2 when an attempt ran out of steps or was interrupted.
template<typename Unit>
std::int32_t find_all(DriverCall<Unit> const&, std::int32_t* output, std::uint32_t capacity);

struct SingleMatch {
    std::uint64_t start{0};
    std::uint64_t end{0};
};
template<typename Unit>
std::optional<SingleMatch> single_matcher_search(bytecode::Program const&, std::span<Unit const> input, std::uint64_t start, SingleMatcher const&);

// The early rejections: the input cannot hold a match from start on.
template<typename Unit>
bool rejected_early(SearchHints const&, std::span<Unit const> input, std::uint64_t start);

// Position of the first unit equal to unit at or after from, or the length.
template<typename Unit>
std::uint64_t find_unit(std::span<Unit const> input, std::uint64_t from, std::uint32_t unit);

}
