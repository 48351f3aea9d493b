#pragma once

// Which literal search, if any, can answer a pattern without the matcher.

#include <VavIvizu/parser/tree.h>
#include <VavIvizu/regex/required_literals.h>
#include <optional>

namespace regex {

struct LiteralShortcuts {
    // The pattern is one string.
    std::optional<Utf16Units> pattern_literal;
    // \b, a string starting and ending with ASCII word characters, \b.
    std::optional<Utf16Units> word_literal;
    // Two or more strings in alternation, in pattern order.
    std::optional<ak::Vector<Utf16Units>> alternation_literals;
};

LiteralShortcuts literal_shortcuts(parser::ParsedPattern const&);

}
