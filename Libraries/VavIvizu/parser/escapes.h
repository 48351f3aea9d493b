#pragma once

// Character tables that the parser's escape and class readers share.

#include <VavIvizu/parser/tree.h>
#include <cstdint>
#include <optional>

namespace regex::parser {

// ^ $ \ . * + ? ( ) [ ] { } |
bool is_syntax_character(std::uint32_t);
bool is_ascii_letter(std::uint32_t);
bool is_decimal_digit(std::uint32_t);
std::optional<std::uint32_t> hex_digit_value(std::uint32_t);
// d D w W s S
std::optional<BuiltinClass> builtin_class_for(std::uint32_t letter);
// f n r t v
std::optional<std::uint32_t> control_escape_value(std::uint32_t letter);

}
