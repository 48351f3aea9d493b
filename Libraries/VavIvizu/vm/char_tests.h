#pragma once

// The one-character tests shared by the instructions, the loop matchers and
// the drivers, under the flags each caller gives.

#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/vm/vm.h>
#include <cstdint>

namespace regex::vm {

struct CharTestFlags {
    bool ignore_case{false};
    bool dot_all{false};
    bool unicode{false};
    bool unicode_sets{false};
    // Exact tests: no canonicalisation, a CharNoCase matches either of its
    // values as they stand, AnyChar by its own dot_all.
    bool exact{false};
};

bool is_line_terminator(std::uint32_t);
bool is_word_character(std::uint32_t, CharTestFlags const&);
bool property_matches_unnegated(bytecode::UnicodePropertyData const&, std::uint32_t);

bool passes(bytecode::Char const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::CharNoCase const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::AnyChar const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::CharClass const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::BuiltinClass const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::UnicodeProperty const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::Union const&, std::uint32_t, CharTestFlags const&);
bool passes(bytecode::CharMatcher const&, std::uint32_t, CharTestFlags const&);

}
