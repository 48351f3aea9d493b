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

// Find-all's output: (start, end) pairs while they fit in capacity values.
class MatchPairs {
public:
    MatchPairs(std::int32_t* output, std::uint32_t capacity)
        : m_output(output)
        , m_capacity(capacity)
    {
    }

    // False, writing nothing, when the pair does not fit.
    bool add(std::uint64_t start, std::uint64_t end)
    {
        if (2 * std::uint64_t(m_count) + 1 >= m_capacity)
            return false;
        m_output[2 * m_count] = static_cast<std::int32_t>(start);
        m_output[2 * m_count + 1] = static_cast<std::int32_t>(end);
        ++m_count;
        return true;
    }

    std::int32_t count() const { return m_count; }

private:
    std::int32_t* m_output{nullptr};
    std::uint32_t m_capacity{0};
    std::int32_t m_count{0};
};

// Where find-all looks next: at a match's end, one unit further after an
// empty one.
inline std::uint64_t resume_after(std::uint64_t start, std::uint64_t end) { return end > start ? end : end + 1; }

// Find-all over a search that answers the first match at or after a
// position (an optional with start and end): the count of pairs written, -1
// when the next does not fit.
template<typename Search>
std::int32_t collect_matches(std::uint64_t start, std::uint64_t length, std::int32_t* output, std::uint32_t capacity, Search const& search)
{
    MatchPairs pairs(output, capacity);
    for (auto position = start; position <= length;) {
        auto const match = search(position);
        if (!match)
            break;
        if (!pairs.add(match->start, match->end))
            return -1;
        position = resume_after(match->start, match->end);
    }
    return pairs.count();
}

template<typename Unit>
std::optional<SingleMatch> single_matcher_search(bytecode::Program const&, std::span<Unit const> input, std::uint64_t start, SingleMatcher const&);

// The early rejections: the input cannot hold a match from start on.
template<typename Unit>
bool rejected_early(SearchHints const&, std::span<Unit const> input, std::uint64_t start);

// Position of the first unit equal to unit at or after from, or the length.
template<typename Unit>
std::uint64_t find_unit(std::span<Unit const> input, std::uint64_t from, std::uint32_t unit);

}
