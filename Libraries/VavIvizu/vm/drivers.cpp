/*
 * Picks the start positions at which the machine runs and turns its registers into results. A call
 * first passes the length check and rejected_early; then it takes a single-matcher scan that never
 * enters the machine, one attempt at the start index, or a loop in which Candidates proposes
 * positions and Attempts runs them. Candidates may propose a position that fails, since the
 * attempt decides. One VmState and one scratch serve all attempts of a call, so captures have to
 * be read after a match and before the next attempt.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/vm/ascii.h>
#include <VavIvizu/vm/char_tests.h>
#include <VavIvizu/vm/drivers.h>
#include <VavIvizu/vm/unit_search.h>
#include <algorithm>
#include <cstring>

namespace regex::vm {

namespace {

    using parser::is_high_surrogate;
    using parser::is_low_surrogate;

    // The two separators above 0xFF fit only in a 16-bit unit, so the size test drops that
    // comparison for 8-bit input. Both units of "\r\n" count, so the position between them also
    // passes as a line start.
    template<typename Unit>
    bool is_input_line_terminator(std::uint32_t unit)
    {
        return unit == '\n' || unit == '\r' || (sizeof(Unit) == 2 && (unit == 0x2028 || unit == 0x2029));
    }

    template<typename Unit>
    bool literal_at(std::span<Unit const> input, std::uint64_t position, RequiredLiteral const& literal)
    {
        auto const& units = literal.units;
        // Tested before any unit is read, so a literal that would run past the end is a plain
        // mismatch.
        if (position + units.size() > input.size())
            return false;
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t const have = input[position + i];
            std::uint32_t const want = units[i];
            if (literal.ascii_case_insensitive) {
                // A unit of 0x80 or above is refused before folding, so this mode equates ASCII
                // letters only: U+212A does not count as a k.
                if (have >= 0x80 || fold_ascii(have) != fold_ascii(want))
                    return false;
            } else if (have != want) {
                return false;
            }
        }
        return true;
    }

    template<typename Unit>
    bool contains_literal(std::span<Unit const> input, std::uint64_t start, RequiredLiteral const& literal)
    {
        auto const& units = literal.units;
        // An empty literal is found everywhere; the test also has to precede the reads of units[0]
        // below.
        if (units.empty())
            return true;
        if (!literal.ascii_case_insensitive) {
            // Hops between occurrences of the first unit and compares the whole literal only
            // there; the length as a result ends the loop. For "aab" in "aaab" the comparison
            // fails at 0 and succeeds at 1.
            for (auto position = find_unit(input, start, units[0]); position < input.size(); position = find_unit(input, position + 1, units[0])) {
                if (literal_at(input, position, literal))
                    return true;
            }
            return false;
        }
        // With folding the first unit may stand in either case, so each position is tried up to
        // the last where the literal fits: position 2 for 3 units in an input of 5.
        for (auto position = start; position + units.size() <= input.size(); ++position) {
            if (literal_at(input, position, literal))
                return true;
        }
        return false;
    }

    template<typename Unit>
    bool ends_with(std::span<Unit const> input, ak::Vector<std::uint16_t> const& suffix)
    {
        // Keeps the subtraction below from wrapping when the suffix is longer than the input.
        if (input.size() < suffix.size())
            return false;
        auto const offset = input.size() - suffix.size();
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            if (input[offset + i] != suffix[i])
                return false;
        }
        return true;
    }

    // The start positions worth an attempt, in increasing order.
    template<typename Unit>
    class Candidates {
    public:
        Candidates(DriverCall<Unit> const& call)
            : m_call(call)
            , m_size(call.input.size())
            , m_unicode(call.program.unicode)
        {
            // The order of the tests sets the priority, and no usable hint leaves the mode at
            // Every. The two unit searches are confined to programs outside unicode mode, because
            // in unicode mode a unit found may be half of a surrogate pair. A first character of
            // 0x61 thus gives SingleUnit outside unicode mode and ExactChar inside it.
            auto const& hints = call.hints;
            if (hints.first_units && !m_unicode) {
                m_mode = Mode::FirstUnits;
            } else if (hints.first_char_kind == FirstCharKind::Exact && hints.first_char <= 0xFFFF && !m_unicode) {
                m_mode = Mode::SingleUnit;
            } else if (hints.first_char_kind == FirstCharKind::Exact) {
                m_mode = Mode::ExactChar;
            } else if (hints.first_char_kind == FirstCharKind::CaseInsensitive) {
                m_mode = Mode::CaseInsensitiveChar;
                // Computed once here, so that the scan canonicalizes only the input's characters.
                m_canonical_first = canonicalize(hints.first_char, m_unicode);
            } else if (hints.first_char_matcher) {
                m_mode = Mode::Matcher;
            }
        }

        // The first candidate at or after from, or nothing. The object keeps no cursor, so the
        // caller moves on by passing a larger from.
        std::optional<std::uint64_t> next(std::uint64_t from) const
        {
            switch (m_mode) {
            case Mode::FirstUnits:
                return next_first_unit(from);
            case Mode::SingleUnit: {
                // find_unit reports a miss as the length, which is turned into an empty result
                // here.
                auto const position = find_unit(m_call.input, from, m_call.hints.first_char);
                return position < m_size ? std::optional{position} : std::nullopt;
            }
            default:
                return next_scanned(from);
            }
        }

    private:
        enum class Mode : std::uint8_t {
            FirstUnits,
            SingleUnit,
            ExactChar,
            CaseInsensitiveChar,
            Matcher,
            Every,
        };

        std::optional<std::uint64_t> next_first_unit(std::uint64_t from) const
        {
            auto const& set = *m_call.hints.first_units;
            // Position 0 is offered whatever unit stands there, even on empty input, when the set
            // asks for it. Later positions must hold one of the set's units.
            if (from == 0 && set.try_position_zero)
                return 0;
            auto const& input = m_call.input;
            // Any size other than 1 reads the first two units, so the set must not be empty and a
            // third unit would not be searched for.
            if (set.units.size() == 1) {
                auto const position = find_unit(input, from, set.units[0]);
                return position < m_size ? std::optional{position} : std::nullopt;
            }
            auto const position = find_either_unit(input, from, set.units[0], set.units[1]);
            return position < m_size ? std::optional{position} : std::nullopt;
        }

        std::optional<std::uint64_t> next_scanned(std::uint64_t from) const
        {
            // Without a first-character hint the end of the input is a candidate too, since an
            // empty match can start there; the other modes need a character to read. For length 5
            // the last position is 5 or 4. At length 0 the subtraction wraps, and the next test
            // returns before the value is used.
            auto const last = m_mode == Mode::Every ? m_size : m_size - 1;
            if (m_mode != Mode::Every && m_size == 0)
                return {};
            for (auto position = from; position <= last; ++position) {
                if (passes_filters(position) && begins_match(position))
                    return position;
            }
            return {};
        }

        bool passes_filters(std::uint64_t position) const
        {
            auto const& input = m_call.input;
            // Leaves position 0 and the positions right after a terminator: 0 and 2 in "a\nb".
            if (m_call.hints.line_anchored && position > 0 && !is_input_line_terminator<Unit>(input[position - 1]))
                return false;
            if constexpr (sizeof(Unit) == 2) {
                // An attempt must not start inside a surrogate pair. With D83D DE00 at 0 and 1,
                // position 1 is dropped, while a low surrogate without a high one before it stays
                // a candidate.
                if (m_unicode && position > 0 && position < m_size && is_low_surrogate(input[position]) && is_high_surrogate(input[position - 1]))
                    return false;
            }
            return true;
        }

        bool begins_match(std::uint64_t position) const
        {
            if (m_mode == Mode::Every)
                return true;
            // The last argument asks for a forward read, so in unicode mode a pair is tested as
            // one code point.
            auto const character = read_character(m_call.input.data(), m_size, m_unicode, position, false);
            if (!character)
                return false;
            switch (m_mode) {
            case Mode::ExactChar:
                return character.code_point == m_call.hints.first_char;
            case Mode::CaseInsensitiveChar:
                // The direct comparison comes first and spares the canonicalization when the
                // characters are already equal.
                return character.code_point == m_call.hints.first_char || canonicalize(character.code_point, m_unicode) == m_canonical_first;
            // Only Matcher reaches this case: Every has returned above, and the unit modes never
            // come through next_scanned.
            default:
                return first_class_matches(m_call.program, *m_call.hints.first_char_matcher, character.code_point);
            }
        }

        // Held by reference, so the call must outlive this object.
        DriverCall<Unit> const& m_call;
        std::uint64_t m_size{0};
        bool m_unicode{false};
        Mode m_mode{Mode::Every};
        std::uint32_t m_canonical_first{0};
    };

    template<typename Unit>
    struct Attempts {
        explicit Attempts(DriverCall<Unit> const& call)
            : state(call.program, call.scratch, call.input.data(), call.input.size())
        {
        }
        // Stores the step count on whichever path the driver leaves by. The drivers set the field
        // to 0 beforehand for the paths that return without building this object.
        ~Attempts() { state.scratch->last_call_steps = state.steps; }

        VmStatus attempt(std::uint64_t position)
        {
            // Has to precede each run, because the attempt before it left its own position, pc and
            // registers in the state.
            state.begin_attempt(position);
            return run(state);
        }

        void copy_captures(std::int32_t* output, std::uint32_t capacity) const
        {
            auto const& registers = state.scratch->registers;
            // The smallest of three bounds: the registers there are, one pair for the whole match
            // plus one for each capture, and the caller's room. With 2 captures that is 6 values,
            // or 4 when capacity is 4. Registers past the pairs stay internal, and output past the
            // count is left untouched.
            auto const count = std::min<std::uint64_t>({registers.size(), 2 * std::uint64_t{state.program->capture_count} + 2, capacity});
            std::copy_n(registers.begin(), count, output);
        }

        // Registers 0 and 1 hold the bounds of the whole match, meaningful only after an attempt
        // that returned Matched and until the next one begins.
        std::int32_t match_start() const { return state.scratch->registers[0]; }
        std::int32_t match_end() const { return state.scratch->registers[1]; }

        VmState<Unit> state;
    };

    void write_single_match(SingleMatch const& match, std::int32_t* output, std::uint32_t capacity)
    {
        // A capacity of 0 or 1 is allowed: what fits is written and the caller still learns that
        // there was a match.
        if (capacity >= 1)
            output[0] = static_cast<std::int32_t>(match.start);
        if (capacity >= 2)
            output[1] = static_cast<std::int32_t>(match.end);
    }

    template<typename Unit>
    bool anchored_once(DriverCall<Unit> const& call)
    {
        // A line-anchored program can also match after later line terminators, so it needs the
        // candidate loop.
        return call.hints.anchored && !call.hints.line_anchored;
    }

}

template<typename Unit>
std::uint64_t find_unit(std::span<Unit const> input, std::uint64_t from, std::uint32_t unit)
{
    if constexpr (sizeof(Unit) == 1) {
        // memchr converts its argument to unsigned char, so 0x161 would find 0x61; a unit that
        // 8-bit input cannot hold is a miss instead. The from test keeps the remaining length from
        // wrapping.
        if (from >= input.size() || unit > 0xFF)
            return input.size();
        auto const* found = static_cast<Unit const*>(std::memchr(input.data() + from, static_cast<int>(unit), input.size() - from));
        return found ? static_cast<std::uint64_t>(found - input.data()) : input.size();
    } else {
        // The two-unit search given the same unit twice serves as a one-unit search.
        return find_either_unit(input, from, unit, unit);
    }
}

template<typename Unit>
bool rejected_early(SearchHints const& hints, std::span<Unit const> input, std::uint64_t start)
{
    // The suffix is compared with the end of the whole input, whatever start is, whereas the
    // literal below must occur at or after start.
    if (hints.required_suffix && !ends_with(input, *hints.required_suffix))
        return true;
    return hints.required_literal && !contains_literal(input, start, *hints.required_literal);
}

// Finds a match made of one character test, or of one greedy loop over such a test, without the
// machine and so without counting steps.
template<typename Unit>
std::optional<SingleMatch> single_matcher_search(bytecode::Program const& program, std::span<Unit const> input, std::uint64_t start, SingleMatcher const& single)
{
    auto const read = [&](std::uint64_t position) { return read_character(input.data(), input.size(), program.unicode, position, false); };
    auto position = start;
    while (position < input.size()) {
        auto const character = read(position);
        if (!character || !single_matcher_matches(single, character.code_point)) {
            // Moves by the character's width so as not to land inside a pair; a failed read still
            // advances one unit, which keeps the loop finite.
            position += character ? character.width : 1;
            continue;
        }
        if (single.kind != SingleMatcher::Kind::Loop)
            return SingleMatch{position, position + character.width};
        auto end = position;
        std::uint64_t taken = 0;
        // Takes characters greedily up to max; an absent max means no upper bound.
        while (!single.max || taken < *single.max) {
            auto const next = read(end);
            if (!next || !single_matcher_matches(single, next.code_point))
                break;
            end += next.width;
            ++taken;
        }
        if (taken >= single.min)
            return SingleMatch{position, end};
        // A run that is too short gets shorter from each later start within it, so the search
        // resumes at its end. With min 3 on "aabaaa" the run 0 to 2 is given up and 3 to 6 is
        // returned.
        position = end;
    }
    return {};
}

template<typename Unit>
VmStatus find_first(DriverCall<Unit> const& call, std::int32_t* output, std::uint32_t capacity)
{
    call.scratch.last_call_steps = 0;
    // A start equal to the length goes on, because an empty match can lie at the end.
    if (call.start > call.input.size() || rejected_early(call.hints, call.input, call.start))
        return VmStatus::NoMatch;
    if (call.hints.single_matcher) {
        auto const match = single_matcher_search(call.program, call.input, call.start, *call.hints.single_matcher);
        if (!match)
            return VmStatus::NoMatch;
        write_single_match(*match, output, capacity);
        return VmStatus::Matched;
    }

    Attempts<Unit> attempts(call);
    if (anchored_once(call)) {
        auto const status = attempts.attempt(call.start);
        if (status == VmStatus::Matched)
            attempts.copy_captures(output, capacity);
        return status;
    }
    Candidates<Unit> candidates(call);
    bool step_limited = false;
    // A failed candidate moves the search by one unit; positions that split a pair are left to
    // Candidates to filter.
    for (auto candidate = candidates.next(call.start); candidate; candidate = candidates.next(*candidate + 1)) {
        switch (attempts.attempt(*candidate)) {
        case VmStatus::Matched:
            attempts.copy_captures(output, capacity);
            return VmStatus::Matched;
        case VmStatus::NoMatch:
            break;
        case VmStatus::StepLimit:
            // Once the call's own budget is spent, every further attempt
            // would stop at its first step.
            if (attempts.state.call_budget_spent())
                return VmStatus::StepLimit;
            // An attempt that gave up proves nothing about its position. The loop goes on and a
            // later match still wins, but without one the answer is StepLimit and not NoMatch.
            step_limited = true;
            break;
        case VmStatus::Interrupted:
            return VmStatus::Interrupted;
        }
    }
    return step_limited ? VmStatus::StepLimit : VmStatus::NoMatch;
}

// Tries the start index alone, so it needs neither Candidates nor the single-matcher scan, which
// would go on to later positions. The early rejections still apply, as they rule out a match at
// any position from start on.
template<typename Unit>
VmStatus match_at(DriverCall<Unit> const& call, std::int32_t* output, std::uint32_t capacity)
{
    call.scratch.last_call_steps = 0;
    if (call.start > call.input.size() || rejected_early(call.hints, call.input, call.start))
        return VmStatus::NoMatch;
    Attempts<Unit> attempts(call);
    auto const status = attempts.attempt(call.start);
    if (status == VmStatus::Matched)
        attempts.copy_captures(output, capacity);
    return status;
}

template<typename Unit>
std::int32_t find_all(DriverCall<Unit> const& call, std::int32_t* output, std::uint32_t capacity)
{
    call.scratch.last_call_steps = 0;
    if (call.start > call.input.size() || rejected_early(call.hints, call.input, call.start))
        return 0;
    // The scan cannot run out of steps, so this path returns a count or -1 but not -2.
    if (call.hints.single_matcher) {
        return collect_matches(call.start, call.input.size(), output, capacity, [&](std::uint64_t position) {
            return single_matcher_search(call.program, call.input, position, *call.hints.single_matcher);
        });
    }

    MatchPairs pairs(output, capacity);
    Attempts<Unit> attempts(call);
    if (anchored_once(call)) {
        switch (attempts.attempt(call.start)) {
        case VmStatus::Matched:
            return pairs.add(attempts.match_start(), attempts.match_end()) ? pairs.count() : -1;
        case VmStatus::NoMatch:
            return 0;
        // A step limit and an interrupt both give -2, even when earlier pairs have already been
        // written to output.
        default:
            return -2;
        }
    }
    Candidates<Unit> candidates(call);
    for (auto candidate = candidates.next(call.start); candidate;) {
        switch (attempts.attempt(*candidate)) {
        case VmStatus::Matched: {
            // Both bounds are read before the next attempt reuses the registers.
            std::uint64_t const start = attempts.match_start();
            std::uint64_t const end = attempts.match_end();
            if (!pairs.add(start, end))
                return -1;
            // A match 2 to 5 resumes at 5, an empty one at 5 resumes at 6. If the input has 5
            // units, 6 lies past the end and the loop stops.
            auto const resume = resume_after(start, end);
            candidate = resume <= call.input.size() ? candidates.next(resume) : std::nullopt;
            break;
        }
        case VmStatus::NoMatch:
            candidate = candidates.next(*candidate + 1);
            break;
        default:
            return -2;
        }
    }
    return pairs.count();
}

// The template bodies live in this source file, so each unit type that callers use has to be
// instantiated here; another type would compile against the header and fail to link.
#define REGEX_INSTANTIATE_DRIVERS(Unit)                                                                                       \
    template VmStatus find_first(DriverCall<Unit> const&, std::int32_t*, std::uint32_t);                                      \
    template VmStatus match_at(DriverCall<Unit> const&, std::int32_t*, std::uint32_t);                                        \
    template std::int32_t find_all(DriverCall<Unit> const&, std::int32_t*, std::uint32_t);                                    \
    template std::optional<SingleMatch> single_matcher_search(bytecode::Program const&, std::span<Unit const>, std::uint64_t, \
        SingleMatcher const&);                                                                                                \
    template bool rejected_early(SearchHints const&, std::span<Unit const>, std::uint64_t);                                   \
    template std::uint64_t find_unit(std::span<Unit const>, std::uint64_t, std::uint32_t);

REGEX_INSTANTIATE_DRIVERS(std::uint8_t)
REGEX_INSTANTIATE_DRIVERS(std::uint16_t)

}
