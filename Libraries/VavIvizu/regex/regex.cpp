/*
 * Runs a compiled pattern over a subject, either through the matcher or through a literal search
 * when the pattern allows one. The public methods wrap raw pointers in spans and pass them to two
 * templates, one for the first match and one for collecting matches. Matcher runs share one
 * scratch memory and go through with_scratch, which stops the program if a run is already under
 * way. Literal searches use no scratch and skip that guard.
 */
#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/regex/literal_search.h>
#include <VavIvizu/regex/regex.h>
#include <VavIvizu/vm/drivers.h>
#include <array>
#include <limits>

namespace regex {

namespace {

    // Registers and results hold i32 positions: a longer text is given up on
    // before any run.
    constexpr std::uint64_t LONGEST_TEXT = std::numeric_limits<std::int32_t>::max();

    // A null pointer gives an empty span whatever length says.
    template<typename Unit>
    std::span<Unit const> text(Unit const* input, std::uint64_t length)
    {
        return input ? std::span<Unit const>(input, length) : std::span<Unit const>();
    }

}

template<typename Run>
auto Regex::with_scratch(Run const& run)
{
    // A nested or simultaneous run would overwrite the scratch memory of the first one, so it ends
    // in a panic.
    if (m_in_use != 0)
        ak::panic("a compiled regular expression was used by two matches at once");
    m_in_use = -1;
    auto const result = run();
    m_in_use = 0;
    return result;
}

template<typename Unit>
std::optional<LiteralMatch> Regex::literal_search(std::span<Unit const> input, std::uint64_t start) const
{
    if (m_pattern_literal)
        return find_literal(input, start, *m_pattern_literal, m_flags.ignore_case);
    if (m_word_literal)
        return find_word_literal(input, start, *m_word_literal, m_flags.ignore_case);
    // Reads the last shortcut without a test, so callers must first make sure that one of the
    // three is set.
    return find_alternation(input, start, *m_alternation_literals, m_flags.ignore_case);
}

template<typename Unit>
VmStatus Regex::search(std::span<Unit const> input, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity)
{
    // The limit also keeps the narrowing casts of match positions below within range.
    if (input.size() > LONGEST_TEXT)
        return VmStatus::StepLimit;
    vm::DriverCall<Unit> const call{m_program, input, start, m_search_hints, m_scratch};
    // Must come before the shortcuts: a sticky pattern may match at start only, whereas the
    // literal searches move on through the text.
    if (m_flags.sticky)
        return with_scratch([&] { return vm::match_at(call, captures, capacity); });
    if (m_pattern_literal || m_word_literal || m_alternation_literals) {
        auto const match = literal_search(input, start);
        if (!match)
            return VmStatus::NoMatch;
        // With less room than one pair nothing is written, but the status still tells whether
        // there was a match.
        if (capacity >= 2) {
            captures[0] = static_cast<std::int32_t>(match->start);
            captures[1] = static_cast<std::int32_t>(match->end);
        }
        return VmStatus::Matched;
    }
    return with_scratch([&] { return vm::find_first(call, captures, capacity); });
}

template<typename Unit>
std::int32_t Regex::find_all(std::span<Unit const> input, std::uint64_t start, std::int32_t* output, std::uint32_t capacity)
{
    if (input.size() > LONGEST_TEXT)
        return -2;
    if (!m_pattern_literal && !m_word_literal && !m_alternation_literals) {
        vm::DriverCall<Unit> const call{m_program, input, start, m_search_hints, m_scratch};
        return with_scratch([&] { return vm::find_all(call, output, capacity); });
    }
    // The literal search is handed over as a callback that finds the next match from a given
    // position; the collecting loop is in collect_matches.
    return vm::collect_matches(start, input.size(), output, capacity, [&](std::uint64_t position) { return literal_search(input, position); });
}

VmStatus Regex::test_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start)
{
    // Only the status is returned; the two slots take the bounds of the whole match and are then
    // dropped.
    std::array<std::int32_t, 2> captures{-1, -1};
    return search(text(input, length), start, captures.data(), captures.size());
}

VmStatus Regex::test_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start)
{
    std::array<std::int32_t, 2> captures{-1, -1};
    return search(text(input, length), start, captures.data(), captures.size());
}

VmStatus Regex::exec_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity)
{
    // A null buffer is treated as one without room, so nothing is written through it.
    return search(text(input, length), start, captures, captures ? capacity : 0);
}

VmStatus Regex::exec_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity)
{
    return search(text(input, length), start, captures, captures ? capacity : 0);
}

std::int32_t Regex::find_all_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity)
{
    return find_all(text(input, length), start, output, output ? capacity : 0);
}

std::int32_t Regex::find_all_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity)
{
    return find_all(text(input, length), start, output, output ? capacity : 0);
}

bool Regex::literal_is_surrogate_pair() const
{
    // U+1F600 is stored as 0xD83D 0xDE00 and passes; "ab" also has two units but fails the
    // surrogate tests. Lone surrogates get no pattern literal in unicode mode, so such a pair
    // comes from one code point.
    return m_flags.unicode_mode() && m_pattern_literal && m_pattern_literal->size() == 2 && parser::is_high_surrogate((*m_pattern_literal)[0])
        && parser::is_low_surrogate((*m_pattern_literal)[1]);
}

// The program and flags stay, so later searches give the same kind of answer through the matcher
// alone.
void Regex::disable_shortcuts_and_hints()
{
    m_pattern_literal.reset();
    m_word_literal.reset();
    m_alternation_literals.reset();
    m_search_hints = {};
}

}
