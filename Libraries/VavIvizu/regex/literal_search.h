#pragma once

// The plain searches that answer literal patterns without the matcher: one
// string, one string between word boundaries, or an alternation of strings.
// Case-insensitive searches come only from patterns outside unicode mode.

#include <VavIvizu/regex/required_literals.h>
#include <cstdint>
#include <optional>
#include <span>

namespace regex {

struct LiteralMatch {
    std::uint64_t start{0};
    std::uint64_t end{0};
};

template<typename Unit>
std::optional<LiteralMatch> find_literal(std::span<Unit const> input, std::uint64_t from, Utf16Units const& literal, bool ignore_case);
template<typename Unit>
std::optional<LiteralMatch> find_word_literal(std::span<Unit const> input, std::uint64_t from, Utf16Units const& literal, bool ignore_case);
template<typename Unit>
std::optional<LiteralMatch> find_alternation(std::span<Unit const> input, std::uint64_t from, ak::Vector<Utf16Units> const& alternatives, bool ignore_case);

}
