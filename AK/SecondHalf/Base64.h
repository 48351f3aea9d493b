#pragma once

// Base64 through the first half's codec.

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Utf16String.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ak {

enum class LastChunkHandling : std::uint32_t {
    Loose = 0,
    Strict = 1,
    StopBeforePartial = 2,
};

enum class Base64Error : std::uint8_t {
    ExtraBits = 0,
    TrailingData = 1,
    InvalidCharacter = 2,
    Other = 3,
};

struct Base64Decoded {
    Vector<std::uint8_t> bytes;
    // The input units consumed, or the error's position.
    std::size_t position{0};
    std::optional<Base64Error> error;
};

enum class Base64Alphabet : std::uint8_t {
    Standard,
    Url,
};

// Without a capacity the output is sized for the largest possible result.
Base64Decoded decode_base64(std::string_view, Base64Alphabet, LastChunkHandling, std::optional<std::size_t> capacity = {});
Base64Decoded decode_base64(std::span<std::uint16_t const>, Base64Alphabet, LastChunkHandling, std::optional<std::size_t> capacity = {});
Base64Decoded decode_base64(Utf16String const&, Base64Alphabet, LastChunkHandling, std::optional<std::size_t> capacity = {});

Utf16String encode_base64(std::span<std::uint8_t const>, Base64Alphabet, bool omit_padding);

}
