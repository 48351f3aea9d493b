#pragma once

// Cuts pattern text into tokens. Positions are code-point indices into the
// text, 32 bits wide.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <cstdint>
#include <string_view>

namespace url::pattern {

// The numbers are compared by the parsers that read the tokens.
enum class TokenType : std::uint8_t {
    Open = 0,
    Close = 1,
    Regexp = 2,
    Name = 3,
    Char = 4,
    EscapedChar = 5,
    OtherModifier = 6,
    Asterisk = 7,
    End = 8,
    InvalidChar = 9,
};

// The name that error texts show for a token type.
std::string_view token_type_name(TokenType);

// Any value other than Strict acts as Lenient.
enum class TokenizePolicy : std::uint8_t {
    Strict = 0,
    Lenient = 1,
};

struct Token {
    ak::String value;
    // Where the token starts; the End token's is the text's length.
    std::uint32_t index{0};
    TokenType type{TokenType::End};

    bool operator==(Token const&) const = default;
};

// The one error text of the tokenizer, whatever went wrong where.
// A token in diagnostics: "Name, index: 3, value: 'id'".
ak::String token_text(Token const&);

inline constexpr std::string_view tokenize_error_text = "Error processing a token";

// The list always ends with one End token. Under the strict policy any
// malformed piece fails the whole text; under the lenient one it becomes an
// InvalidChar token and tokenizing goes on. Either policy refuses a text of
// 2^32 bytes or more, whose positions would not fit. Ill-formed UTF-8 reads
// as one U+FFFD per byte.
Result<ak::Vector<Token>> tokenize(std::string_view input, TokenizePolicy);

// The text as the tokenizer reads it, so that positions into the result are
// token positions: each byte of ill-formed UTF-8 becomes one U+FFFD.
ak::Vector<std::uint32_t> code_points_from_utf8(std::string_view);

// Whether the code point may stand in a name; first is true for the code
// point right after the colon.
bool is_valid_name_code_point(std::uint32_t code_point, bool first);

}
