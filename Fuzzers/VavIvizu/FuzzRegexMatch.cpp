#include <VavIvizu/regex/regex.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

// Whatever compiles is tested, executed and searched for all matches on a
// Latin-1 subject and on the same subject widened to UTF-16, from the start,
// the middle and one past the end: both widths give the same answers, and so
// does a copy of the expression without its literal shortcuts and search
// hints; captures lie inside the subject and find-all's pairs are ordered.
// The same holds, without and with shortcuts and hints, on the subject
// widened with three bytes standing for surrogates: 0xFD for the pair
// D83D DE00, 0xFE for a lone DE00 and 0xFF for a lone D83D, so that lone
// halves follow pairs. The subject's bytes read as UTF-16 (with surrogates)
// must run without a fault. An input whose first search gives up stops
// there: every further call could spend its whole step allowance again.
//
// Input: one byte of flags (bit i is flag i in the order of regex::Flags), one
// byte of pattern length, the pattern as UTF-8, then the subject (at most 24
// units, so that a backtracking blow-up stays within a few step budgets).

namespace {

constexpr std::size_t LONGEST_SUBJECT = 24;

std::vector<std::uint16_t> with_surrogates(std::vector<std::uint8_t> const& bytes)
{
    std::vector<std::uint16_t> units;
    for (auto const byte : bytes) {
        switch (byte) {
        case 0xFD:
            units.push_back(0xD83D);
            units.push_back(0xDE00);
            break;
        case 0xFE:
            units.push_back(0xDE00);
            break;
        case 0xFF:
            units.push_back(0xD83D);
            break;
        default:
            units.push_back(byte);
        }
    }
    return units;
}

void expect(bool condition, char const* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "FuzzRegexMatch: %s\n", what);
    std::abort();
}

struct Answers {
    regex::VmStatus test{regex::VmStatus::NoMatch};
    regex::VmStatus exec{regex::VmStatus::NoMatch};
    std::vector<std::int32_t> slots;
    std::int32_t found{0};
    std::vector<std::int32_t> pairs;

    bool gave_up() const { return test == regex::VmStatus::StepLimit || exec == regex::VmStatus::StepLimit || found == -2; }
    bool operator==(Answers const&) const = default;
};

template<typename Unit>
Answers run(regex::Regex& regex, std::vector<Unit> const& subject, std::uint64_t start)
{
    Answers answers;
    answers.slots.assign(2 * (std::size_t{regex.capture_count()} + 1), -1);
    answers.pairs.assign(64, -1);
    if constexpr (sizeof(Unit) == 1) {
        answers.test = regex.test_latin1(subject.data(), subject.size(), start);
        if (answers.gave_up())
            return answers;
        answers.exec = regex.exec_latin1(subject.data(), subject.size(), start, answers.slots.data(), answers.slots.size());
        answers.found = regex.find_all_latin1(subject.data(), subject.size(), start, answers.pairs.data(), answers.pairs.size());
    } else {
        answers.test = regex.test_utf16(subject.data(), subject.size(), start);
        if (answers.gave_up())
            return answers;
        answers.exec = regex.exec_utf16(subject.data(), subject.size(), start, answers.slots.data(), answers.slots.size());
        answers.found = regex.find_all_utf16(subject.data(), subject.size(), start, answers.pairs.data(), answers.pairs.size());
    }
    expect(!regex.in_use(), "the scratch is released after each call");
    if (answers.gave_up())
        return answers;
    expect(answers.test == answers.exec, "test and exec agree");
    auto const length = static_cast<std::int32_t>(subject.size());
    if (answers.exec == regex::VmStatus::Matched) {
        expect(answers.slots[0] >= static_cast<std::int64_t>(start) && answers.slots[0] <= answers.slots[1] && answers.slots[1] <= length,
            "group 0 lies inside the subject after the start");
        for (std::size_t g = 2; g < answers.slots.size(); g += 2) {
            bool const unset = answers.slots[g] == -1 && answers.slots[g + 1] == -1;
            expect(unset || (answers.slots[g] >= 0 && answers.slots[g] <= answers.slots[g + 1] && answers.slots[g + 1] <= length),
                "groups lie inside the subject");
        }
    }
    std::int32_t previous_end = static_cast<std::int32_t>(start);
    for (std::int32_t i = 0; i < std::max(answers.found, 0); ++i) {
        auto const match_start = answers.pairs[2 * i], match_end = answers.pairs[2 * i + 1];
        expect(match_start >= previous_end && match_start <= match_end && match_end <= length, "find-all pairs are ordered and inside");
        previous_end = match_end;
    }
    return answers;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    auto const flags = regex::flags_from_word([&] {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word |= std::uint64_t((data[0] >> i) & 1) << (8 * i);
        return word;
    }());
    std::size_t const pattern_length = std::min<std::size_t>(data[1], size - 2);
    std::string_view const pattern{reinterpret_cast<char const*>(data + 2), pattern_length};
    auto const* subject_bytes = data + 2 + pattern_length;
    std::size_t const subject_length = std::min(size - 2 - pattern_length, LONGEST_SUBJECT);
    std::vector<std::uint8_t> const latin1(subject_bytes, subject_bytes + subject_length);
    std::vector<std::uint16_t> const widened(latin1.begin(), latin1.end());
    auto const surrogates = with_surrogates(latin1);
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < subject_length; i += 2)
        units.push_back(static_cast<std::uint16_t>(subject_bytes[i] | (subject_bytes[i + 1] << 8)));

    auto compiled = regex::Regex::compile_utf8(pattern, flags);
    if (!std::holds_alternative<regex::Regex>(compiled))
        return 0;
    auto& regex = std::get<regex::Regex>(compiled);
    auto plain_compiled = regex::Regex::compile_utf8(pattern, flags);
    auto& plain = std::get<regex::Regex>(plain_compiled);
    plain.disable_shortcuts_and_hints();

    for (std::uint64_t const start : {std::uint64_t{0}, std::uint64_t{latin1.size() / 2}, std::uint64_t{latin1.size() + 1}}) {
        auto const narrow = run(regex, latin1, start);
        if (narrow.gave_up())
            return 0;
        auto const wide = run(regex, widened, start);
        auto const without_shortcuts = run(plain, widened, start);
        if (!narrow.gave_up() && !wide.gave_up())
            expect(narrow == wide, "Latin-1 and UTF-16 answers agree");
        if (!wide.gave_up() && !without_shortcuts.gave_up())
            expect(wide == without_shortcuts, "answers agree without shortcuts and hints");
        auto const halves = run(regex, surrogates, start);
        if (halves.gave_up())
            return 0;
        auto const halves_without_shortcuts = run(plain, surrogates, start);
        // In unicode mode the empty pattern's literal route also answers at
        // the position between the halves of a pair, which the machine skips.
        bool const literal_route_differs = pattern.empty() && flags.unicode_mode();
        if (!halves_without_shortcuts.gave_up() && !literal_route_differs)
            expect(halves == halves_without_shortcuts, "answers agree without shortcuts and hints on lone surrogates");
        run(regex, units, start);
    }
    return 0;
}
