#pragma once

// The one error of a failed parse. Its message is the text that the library
// hands back to its callers.

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>

namespace regex::parser {

enum class ParseErrorKind : std::uint8_t {
    UnexpectedEndOfPattern,
    UnexpectedCharacter,
    InvalidEscape,
    InvalidFlags,
    InvalidQuantifier,
    InvalidCharacterClass,
    InvalidCharacterRange,
    InvalidUnicodeEscape,
    InvalidUnicodeProperty,
    InvalidBackreference,
    InvalidNamedBackreference,
    InvalidGroupName,
    InvalidModifierFlags,
    DuplicateGroupName,
    LoneTrailingBackslash,
    NothingToRepeat,
    NestedTooDeeply,
    PatternTooLarge,
};

struct ParseError {
    ParseErrorKind kind{ParseErrorKind::UnexpectedEndOfPattern};
    // The payload, by kind: the character of UnexpectedCharacter and
    // InvalidEscape; both ends of InvalidCharacterRange; the group number of
    // InvalidBackreference; the text of InvalidFlags, InvalidUnicodeProperty,
    // InvalidNamedBackreference and DuplicateGroupName.
    std::uint32_t character{0};
    std::uint32_t second_character{0};
    std::uint32_t number{0};
    ak::String text{};

    ak::String message() const;

    bool operator==(ParseError const&) const = default;
};

}
