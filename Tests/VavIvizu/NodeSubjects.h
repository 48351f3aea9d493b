#pragma once

// What the engine's comparisons with node share: patterns passed as hex, and
// generated subjects over a pattern's own characters and a few that case
// folding, line terminators and surrogate pairs make interesting.

#include <Tests/VavIvizu/MatchAttempt.h>
#include <Tests/VavIvizu/PatternCorpus.h>
#include <VavIvizu/parser/code_points.h>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace regex_test {

// Subjects from the pattern's own printable characters and a few that case
// folding, line terminators and surrogate pairs make interesting; every one
// assigned in Unicode 15.0, so that node's Unicode version cannot differ
// from ICU's.
inline std::vector<std::uint32_t> alphabet_of(std::string_view pattern)
{
    std::set<std::uint32_t> letters = {'a', 'b', 'A', 'B', 'z', '0', '9', ' ', '_', '-', '\n', '\r', 0xE9, 0xC9, 0x3A9, 0x3C9, 0x17F, 0x212A,
        0xDF, 0x1E9E, 0x2028, 0x1F600, 0x1F1FA, 0x1F1F8, 0x20E3, 0xFE0F};
    for (auto const code_point : regex::parser::code_points_from_utf8(pattern)) {
        if (code_point >= 0x20 && code_point < 0x7F)
            letters.insert(code_point);
    }
    return {letters.begin(), letters.end()};
}

// A supplementary character is now and then followed by a lone copy of its
// low or its high surrogate: where a pattern outside unicode mode repeats
// only the low half, and where unicode mode must not take a lone half for a
// pair.
inline std::vector<std::uint16_t> subject_from(std::vector<std::uint32_t> const& alphabet, std::mt19937& random)
{
    std::vector<std::uint16_t> units;
    auto const length = random() % 11;
    for (std::uint32_t i = 0; i < length; ++i) {
        auto const code_point = alphabet[random() % alphabet.size()];
        append_utf16(units, code_point);
        if (code_point <= 0xFFFF)
            continue;
        switch (random() % 4) {
        case 0:
            units.push_back(static_cast<std::uint16_t>(regex::parser::low_surrogate_of(code_point)));
            [[fallthrough]];
        case 1:
            units.push_back(static_cast<std::uint16_t>(regex::parser::low_surrogate_of(code_point)));
            break;
        case 2:
            units.push_back(static_cast<std::uint16_t>(regex::parser::high_surrogate_of(code_point)));
            break;
        default:
            break;
        }
    }
    return units;
}

inline bool splits_a_pair(std::vector<std::uint16_t> const& units, std::size_t index)
{
    return index > 0 && index < units.size() && regex::parser::is_low_surrogate(units[index]) && regex::parser::is_high_surrogate(units[index - 1]);
}

}
