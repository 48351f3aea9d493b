#pragma once

// Literal strings that every match of a pattern must contain, found at
// compile time so that a search can give up at once on a text without them.
// Case is ignored here: the caller decides whether a literal may be used.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/parser/tree.h>
#include <cstdint>
#include <optional>

namespace regex {

using Utf16Units = ak::Vector<std::uint16_t>;

struct LiteralInfo {
    // Each occurs in every text the node matches.
    ak::Vector<Utf16Units> required;
    // Present when the node matches exactly this text (empty when it is
    // zero-width).
    std::optional<Utf16Units> exact;
};

ak::Vector<Utf16Units> required_literals(parser::Disjunction const& root, Flags);

}
