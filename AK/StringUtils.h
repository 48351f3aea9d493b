#pragma once

#include <AK/Optional.h>
#include <AK/Types.h>

namespace AK {

class StringView;

enum class CaseSensitivity : u8 {
    CaseInsensitive = 0,
    CaseSensitive = 1,
};

enum class TrimMode : u8 {
    Left = 0,
    Right = 1,
    Both = 2,
};

enum class SearchDirection : u8 {
    Forward = 0,
    Backward = 1,
};

enum class TrimWhitespace : u8 {
    Yes = 0,
    No = 1,
};

enum class SplitBehavior : u8 {
    Nothing = 0,
    // A part between two adjacent separators (or at either end) is kept.
    KeepEmpty = 1 << 0,
    // Each part ends with the separator that followed it.
    KeepTrailingSeparator = 1 << 1,
};

constexpr SplitBehavior operator|(SplitBehavior a, SplitBehavior b)
{
    return static_cast<SplitBehavior>(static_cast<u8>(a) | static_cast<u8>(b));
}

constexpr bool has_flag(SplitBehavior value, SplitBehavior flag)
{
    return (static_cast<u8>(value) & static_cast<u8>(flag)) != 0;
}

struct DoubleParseResult {
    double value { 0 };
    size_t characters_consumed { 0 };
};

namespace StringUtils {

bool starts_with(StringView, StringView needle, CaseSensitivity);
bool ends_with(StringView, StringView needle, CaseSensitivity);
bool contains(StringView haystack, StringView needle, CaseSensitivity);
Optional<size_t> find(StringView haystack, StringView needle, size_t start = 0);
Optional<size_t> find_last(StringView haystack, StringView needle);
Optional<size_t> find_any_of(StringView, StringView characters, SearchDirection);

StringView trim(StringView, StringView characters, TrimMode);
StringView trim_whitespace(StringView, TrimMode);

// Whole-text integer parsing in bases 2 to 36. Signed types take one leading
// '-' or '+'; unsigned types take no sign at all.
template<typename T>
Optional<T> parse_int(StringView, TrimWhitespace = TrimWhitespace::Yes, int base = 10);
template<typename T>
Optional<T> parse_uint(StringView, TrimWhitespace = TrimWhitespace::Yes, int base = 10);

// Reads a decimal floating-point number from the start of the text and says
// how much of it was used; the rest is left to the caller.
Optional<DoubleParseResult> parse_double_prefix(StringView, TrimWhitespace = TrimWhitespace::Yes);

}

}

using AK::CaseSensitivity;
using AK::SearchDirection;
using AK::SplitBehavior;
using AK::TrimMode;
using AK::TrimWhitespace;
