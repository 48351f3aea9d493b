/*
 * Searches a subject of 8-bit or 16-bit units for fixed strings and reports the first hit as a
 * half-open range of unit positions. A fast scan for likely starting units proposes positions, and
 * matches_at confirms them unit by unit. The word search is built on the single-string search and
 * adds a check of the neighbouring units. The alternation search filters by first unit and then
 * tries the strings in pattern order.
 */
#include <VavIvizu/regex/literal_search.h>
#include <VavIvizu/vm/ascii.h>
#include <VavIvizu/vm/drivers.h>
#include <VavIvizu/vm/unit_search.h>
#include <VavIvizu/vm/vm.h>
#include <algorithm>
#include <array>

namespace regex {

namespace {

    using vm::fold_ascii;
    using vm::is_ascii_word;

    bool units_equal(std::uint32_t have, std::uint32_t want, bool ignore_case)
    {
        if (have == want)
            return true;
        if (!ignore_case)
            return false;
        // An ASCII unit matches ASCII only: U+212A, the Kelvin sign, does not match k. The
        // first-unit filters below rely on this.
        if (want < 0x80)
            return have < 0x80 && fold_ascii(have) == fold_ascii(want);
        return vm::canonicalize(have, false) == vm::canonicalize(want, false);
    }

    template<typename Unit>
    bool matches_at(std::span<Unit const> input, std::uint64_t position, Utf16Units const& literal, bool ignore_case)
    {
        // Comparing with the remaining length, after position is known to be in range, avoids both
        // a wrapped subtraction and an overflowing sum.
        if (position > input.size() || literal.size() > input.size() - position)
            return false;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            if (!units_equal(input[position + i], literal[i], ignore_case))
                return false;
        }
        return true;
    }

    bool all_ascii(Utf16Units const& literal)
    {
        return std::all_of(literal.begin(), literal.end(), [](std::uint16_t unit) { return unit < 0x80; });
    }

}

template<typename Unit>
std::optional<LiteralMatch> find_literal(std::span<Unit const> input, std::uint64_t from, Utf16Units const& literal, bool ignore_case)
{
    if (from > input.size())
        return {};
    // An empty string matches where the search begins, the end of the input included.
    if (literal.empty())
        return LiteralMatch{from, from};
    if (literal.size() > input.size() - from)
        return {};
    // The last position where the literal still fits; the check above keeps this subtraction from
    // wrapping.
    auto const last = input.size() - literal.size();
    if (!ignore_case) {
        constexpr std::uint32_t largest = sizeof(Unit) == 1 ? 0xFF : 0xFFFF;
        // An 8-bit subject cannot hold a unit above 0xFF. Only the two ends are tested, because
        // the scan looks for them; a larger unit in the middle fails in matches_at.
        if (literal[0] > largest || literal.back() > largest)
            return {};
        auto const next_start = [&](std::uint64_t position) {
            if (literal.size() == 1)
                return vm::find_unit(input, position, literal[0]);
            // Looks for the first and last unit at their proper distance: for "cat", c and t two
            // apart. The middle is left to matches_at.
            return vm::find_unit_pair(input, position, literal[0], literal[0], literal.back(), literal.back(), literal.size() - 1);
        };
        // A start beyond last ends the loop. Resuming one unit further, not a whole literal
        // further, keeps overlapping candidates.
        for (auto position = next_start(from); position <= last; position = next_start(position + 1)) {
            if (matches_at(input, position, literal, false))
                return LiteralMatch{position, position + literal.size()};
        }
        return {};
    }
    if (all_ascii(literal)) {
        // Gives the upper-case partner of a letter: q is 113 and yields 81, which is Q. Other
        // units yield themselves, so the scan is then given the same unit twice.
        auto const other_case = [](std::uint32_t unit) {
            auto const folded = fold_ascii(unit);
            return folded >= 'a' && folded <= 'z' ? folded - 32 : folded;
        };
        auto const first = fold_ascii(literal[0]), last_unit = fold_ascii(literal.back());
        auto const next_start = [&](std::uint64_t position) {
            return vm::find_unit_pair(input, position, first, other_case(first), last_unit, other_case(last_unit), literal.size() - 1);
        };
        for (auto position = next_start(from); position <= last; position = next_start(position + 1)) {
            if (matches_at(input, position, literal, true))
                return LiteralMatch{position, position + literal.size()};
        }
        return {};
    }
    // A literal with non-ASCII units goes through canonicalize, which the unit scan cannot
    // express, so all remaining positions are tried.
    for (auto position = from; position <= last; ++position) {
        if (matches_at(input, position, literal, true))
            return LiteralMatch{position, position + literal.size()};
    }
    return {};
}

template<typename Unit>
std::optional<LiteralMatch> find_word_literal(std::span<Unit const> input, std::uint64_t from, Utf16Units const& literal, bool ignore_case)
{
    for (auto position = from; position < input.size();) {
        auto const found = find_literal(input, position, literal, ignore_case);
        if (!found)
            return {};
        // Checking the neighbours alone is enough because the literal itself starts and ends with
        // a word character, as literal_shortcuts ensures. The edges of the input count as
        // non-word.
        bool const word_before = found->start > 0 && is_ascii_word(input[found->start - 1]);
        bool const word_after = found->end < input.size() && is_ascii_word(input[found->end]);
        if (!word_before && !word_after)
            return found;
        // In "concat cat" the search for "cat" first hits 3, where n stands before it. It resumes
        // at 4 and returns 7 to 10.
        position = found->start + 1;
    }
    return {};
}

template<typename Unit>
std::optional<LiteralMatch> find_alternation(std::span<Unit const> input, std::uint64_t from, ak::Vector<Utf16Units> const& alternatives, bool ignore_case)
{
    if (from > input.size() || alternatives.empty())
        return {};
    // The shortest alternative sets the last useful start; longer ones are checked for room by
    // matches_at.
    std::size_t shortest = alternatives[0].size();
    // First units below 128 in a table; others are few and checked in a list.
    std::array<bool, 128> ascii_first{};
    ak::Vector<std::uint16_t> other_first;
    for (auto const& alternative : alternatives) {
        shortest = std::min(shortest, alternative.size());
        // Reads the first unit unchecked, so no alternative may be empty.
        std::uint32_t const first = ignore_case ? fold_ascii(alternative[0]) : alternative[0];
        if (first < 0x80)
            ascii_first[first] = true;
        else
            other_first.push_back(static_cast<std::uint16_t>(first));
    }
    if (shortest > input.size() - from)
        return {};
    auto const last = input.size() - shortest;
    for (auto position = from; position <= last; ++position) {
        std::uint32_t unit = input[position];
        if (unit < 0x80) {
            // Under ignore_case a non-ASCII unit can be skipped outright, because the alternatives
            // are then all ASCII and match only ASCII.
            if (!ascii_first[ignore_case ? fold_ascii(unit) : unit])
                continue;
        } else if (ignore_case || std::find(other_first.begin(), other_first.end(), unit) == other_first.end()) {
            continue;
        }
        // Pattern order decides, not length: "a|ab" on "ab" gives 0 to 1.
        for (auto const& alternative : alternatives) {
            if (matches_at(input, position, alternative, ignore_case))
                return LiteralMatch{position, position + alternative.size()};
        }
    }
    return {};
}

#define REGEX_INSTANTIATE_LITERAL_SEARCH(Unit)                                                                             \
    template std::optional<LiteralMatch> find_literal(std::span<Unit const>, std::uint64_t, Utf16Units const&, bool);      \
    template std::optional<LiteralMatch> find_word_literal(std::span<Unit const>, std::uint64_t, Utf16Units const&, bool); \
    template std::optional<LiteralMatch> find_alternation(std::span<Unit const>, std::uint64_t, ak::Vector<Utf16Units> const&, bool);

// The templates are defined in this source file, so a unit type needs an instantiation here before
// other files can link against it.
REGEX_INSTANTIATE_LITERAL_SEARCH(std::uint8_t)
REGEX_INSTANTIATE_LITERAL_SEARCH(std::uint16_t)

}
