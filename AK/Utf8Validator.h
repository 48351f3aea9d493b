#pragma once

#include <AK/Span.h>
#include <AK/Types.h>

namespace AK {

// Why a text is not valid UTF-8.
enum class Utf8Error : u8 {
    None = 0,
    // A byte from 0xF8 up, which starts no sequence.
    HeaderBits,
    // A lead byte without all the continuation bytes it announces.
    TooShort,
    // A continuation byte without a lead byte.
    TooLong,
    // A code point written with more bytes than it needs.
    Overlong,
    // A code point above U+10FFFF.
    TooLarge,
    // A code point from U+D800 to U+DFFF, written as three bytes.
    Surrogate,
};

struct Utf8ValidationResult {
    Utf8Error error{Utf8Error::None};
    // The offset of the faulty sequence's first byte; the text's length when
    // it is valid.
    size_t position{0};
};

// Finds the first sequence that strict UTF-8 refuses.
Utf8ValidationResult validate_utf8_with_errors(ReadonlyBytes);

// Strict UTF-8 except that encoded surrogates are accepted: text converted
// from UTF-16 with unpaired surrogates must survive a round trip.
bool is_valid_utf8_allowing_surrogates(ReadonlyBytes);

}

using AK::Utf8Error;
