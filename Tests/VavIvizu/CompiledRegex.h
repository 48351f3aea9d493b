/*
 * Flags and pattern are parsed and compiled in turn; a failure at either step is reported to gtest
 * and returned as an empty optional. The compiled expression then goes by non-const reference to
 * exec or find_all, which pick the Latin-1 or the UTF-16 entry point by the size of the subject's
 * unit. Both own the output buffer and hand back only what holds a result, so tests can compare
 * with ==.
 */
#pragma once

// Compiling a pattern with a flags text for the engine's tests, and running
// the compiled expression on UTF-16 and Latin-1 subjects.

#include <Tests/VavIvizu/MatchAttempt.h>
#include <VavIvizu/regex/regex.h>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <vector>

namespace regex_test {

inline std::optional<regex::Regex> compile_regex(std::string_view pattern, std::string_view flags)
{
    auto const parsed_flags = regex::parser::parse_flags(flags);
    if (!std::holds_alternative<regex::Flags>(parsed_flags)) {
        ADD_FAILURE() << "flags " << flags;
        return {};
    }
    auto compiled = regex::Regex::compile_utf8(pattern, std::get<regex::Flags>(parsed_flags));
    if (auto const* error = std::get_if<regex::ParseError>(&compiled)) {
        ADD_FAILURE() << pattern.substr(0, 40) << ": " << error->message();
        return {};
    }
    return std::get<regex::Regex>(std::move(compiled));
}

// Status and group slots of one exec; the slots only when matched.
struct ExecResult {
    regex::VmStatus status{regex::VmStatus::NoMatch};
    std::vector<std::int32_t> slots;

    bool operator==(ExecResult const&) const = default;
};

template<typename Unit>
ExecResult exec(regex::Regex& regex, std::vector<Unit> const& subject, std::uint64_t start)
{
    // Group 0 needs a pair of slots as well: two captures make 2 * (2 + 1) = 6. A slot that a
    // match leaves unwritten still reads -7 and shows up in a comparison.
    std::vector<std::int32_t> slots(2 * (std::size_t{regex.capture_count()} + 1), -7);
    ExecResult result;
    if constexpr (sizeof(Unit) == 1)
        result.status = regex.exec_latin1(subject.data(), subject.size(), start, slots.data(), slots.size());
    else
        result.status = regex.exec_utf16(subject.data(), subject.size(), start, slots.data(), slots.size());
    if (result.status == regex::VmStatus::Matched)
        result.slots = slots;
    return result;
}

// The pairs of a find-all, or its negative result alone.
template<typename Unit>
std::vector<std::int32_t> find_all(regex::Regex& regex, std::vector<Unit> const& subject, std::uint64_t start, std::uint32_t capacity = 1 << 16)
{
    std::vector<std::int32_t> pairs(capacity);
    std::int32_t count = 0;
    if constexpr (sizeof(Unit) == 1)
        count = regex.find_all_latin1(subject.data(), subject.size(), start, pairs.data(), capacity);
    else
        count = regex.find_all_utf16(subject.data(), subject.size(), start, pairs.data(), capacity);
    // A negative count comes back as a single element, which cannot be mistaken for pairs, since
    // those have an even size.
    if (count < 0)
        return {count};
    // The count is in matches, the capacity in slots: 3 matches keep 6 elements, none leaves the
    // vector empty.
    pairs.resize(2 * static_cast<std::size_t>(count));
    return pairs;
}

inline std::vector<std::uint8_t> latin1_of(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}
