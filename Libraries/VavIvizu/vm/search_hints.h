#pragma once

// What a program's shape tells the drivers before any attempt runs: inputs
// that cannot match, start positions that cannot begin a match, and whole
// patterns that are one character test.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <cstdint>
#include <optional>

namespace regex::vm {

struct FirstUnitSet {
    ak::Vector<std::uint16_t> units;
    bool try_position_zero{false};
};

struct RequiredLiteral {
    ak::Vector<std::uint16_t> units;
    bool ascii_case_insensitive{false};
};

// The whole pattern is one character test (or one loop of them): the
// drivers answer without the machine. The test is kept as a loop matcher.
struct SingleMatcher {
    enum class Kind : std::uint8_t {
        ClassSet,
        Builtin,
        Literal,
        Loop,
    };

    Kind kind{Kind::Literal};
    bytecode::CharMatcher matcher;
    std::uint32_t min{1};
    std::optional<std::uint32_t> max{1};
};

enum class FirstCharKind : std::uint8_t {
    Exact = 0,
    CaseInsensitive = 1,
    None = 2,
};

struct SearchHints {
    std::optional<FirstUnitSet> first_units;
    std::optional<ak::Vector<std::uint16_t>> required_suffix;
    std::optional<RequiredLiteral> required_literal;
    std::optional<bytecode::CharMatcher> first_char_matcher;
    std::optional<SingleMatcher> single_matcher;
    std::uint32_t first_char{0};
    FirstCharKind first_char_kind{FirstCharKind::None};
    std::uint8_t anchored{0};
    std::uint8_t line_anchored{0};
};

SearchHints compute_search_hints(bytecode::Program const&, std::optional<RequiredLiteral> candidate);

// The literal characters that end the program just before instruction k, as
// UTF-16, when nothing can jump into the middle of them or past them.
std::optional<ak::Vector<std::uint16_t>> literal_tail(bytecode::Program const&, std::uint32_t k);

void append_utf16(ak::Vector<std::uint16_t>&, std::uint32_t code_point);

}
