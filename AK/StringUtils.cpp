/*
 * Compares, searches, trims and parses runs of bytes; case folding covers A to Z only. Exact
 * forward searches go through find_case_sensitive, which picks a bit-mask matcher or a fallback
 * table by needle length, while case-insensitive search tries one start after another. Number
 * parsing optionally trims, deals with a leading plus itself and leaves the digits to the standard
 * library or fast_float. No state is kept between calls, and a failed search or parse gives an
 * empty Optional.
 */
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <charconv>
#include <fast_float/fast_float.h>

namespace AK::StringUtils {

// Adds 32 to A to Z, so 'A' (65) becomes 'a' (97). Other bytes, including those of multi-byte
// characters, pass unchanged.
static constexpr char to_ascii_lowercase(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character + ('a' - 'A')) : character;
}

static bool equal_ignoring_ascii_case(char const* a, char const* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (to_ascii_lowercase(a[i]) != to_ascii_lowercase(b[i]))
            return false;
    }
    return true;
}

// Callers check beforehand that both runs hold length bytes.
static bool equal_bytes(char const* a, char const* b, size_t length, CaseSensitivity sensitivity)
{
    if (sensitivity == CaseSensitivity::CaseSensitive)
        return std::memcmp(a, b, length) == 0;
    return equal_ignoring_ascii_case(a, b, length);
}

bool starts_with(StringView view, StringView needle, CaseSensitivity sensitivity)
{
    if (needle.is_empty())
        return true;
    if (needle.length() > view.length())
        return false;
    // With the same start and a needle no longer than the view, the bytes are shared and need no
    // comparison.
    if (view.characters_without_null_termination() == needle.characters_without_null_termination())
        return true;
    return equal_bytes(view.characters_without_null_termination(), needle.characters_without_null_termination(), needle.length(), sensitivity);
}

bool ends_with(StringView view, StringView needle, CaseSensitivity sensitivity)
{
    if (needle.is_empty())
        return true;
    if (needle.length() > view.length())
        return false;
    return equal_bytes(view.end() - needle.length(), needle.characters_without_null_termination(), needle.length(), sensitivity);
}

// Bit-parallel matcher for needles of 1 to 31 bytes: bit i of the state is
// clear while the last i + 1 bytes match the needle's first i + 1 bytes.
static Optional<size_t> find_with_shift_or(StringView haystack, StringView needle)
{
    size_t const needle_length = needle.length();
    u32 masks[256];
    for (auto& mask : masks)
        mask = ~0u;
    // A clear bit i in a byte's mask means the needle has that byte at position i. The u8 cast
    // keeps bytes from 0x80 up from becoming negative indexes.
    for (size_t i = 0; i < needle_length; ++i)
        masks[static_cast<u8>(needle.characters_without_null_termination()[i])] &= ~(1u << i);

    // The shift needs a length below 32, the width of u32. This bit turns clear once the whole
    // needle has matched.
    u32 const match_bit = 1u << needle_length;
    // Bit 0 starts clear and each shift feeds in another zero, so a match can begin at any byte.
    // For "ab" in "cab" the low four bits go 1110, 1110, 1100, 1010; bit 2 is then clear at i = 2,
    // giving 2 - 2 + 1 = 1.
    u32 state = ~1u;
    for (size_t i = 0; i < haystack.length(); ++i) {
        state = (state | masks[static_cast<u8>(haystack.characters_without_null_termination()[i])]) << 1;
        if ((state & match_bit) == 0)
            return i - needle_length + 1;
    }
    return {};
}

// Never steps back in the text: after a mismatch the table names the pattern position to try
// against the same text byte. The needle must hold at least one byte, because table[0] is written
// unconditionally.
static Optional<size_t> find_with_knuth_morris_pratt(StringView haystack, StringView needle)
{
    char const* pattern = needle.characters_without_null_termination();
    i32 const pattern_length = static_cast<i32>(needle.length());

    Vector<i32, 64> table;
    MUST(table.try_resize(needle.length()));
    // -1 means that no pattern position is left to try for this text byte.
    table[0] = -1;
    for (i32 position = 1, candidate = 0; position < pattern_length; ++position, ++candidate) {
        // If the fallback position holds the same byte it would fail as well, so its own fallback
        // is taken over. For "aab" the table becomes -1, -1, 1.
        if (pattern[position] == pattern[candidate]) {
            table[position] = table[candidate];
            continue;
        }
        table[position] = candidate;
        // Shortens the matched prefix until this byte extends it, or until candidate is -1, which
        // the loop's increment turns into 0.
        while (candidate >= 0 && pattern[candidate] != pattern[position])
            candidate = table[candidate];
    }

    char const* text = haystack.characters_without_null_termination();
    size_t text_index = 0;
    i32 pattern_index = 0;
    while (text_index < haystack.length()) {
        if (pattern[pattern_index] == text[text_index]) {
            ++text_index;
            if (++pattern_index == pattern_length)
                return text_index - needle.length();
            continue;
        }
        // text_index stays put unless the fallback is -1. For "aab" in "aaab", the mismatch at
        // text index 2 falls back from position 2 to 1, and the match is reported at 4 - 3 = 1.
        pattern_index = table[pattern_index];
        if (pattern_index < 0) {
            ++text_index;
            ++pattern_index;
        }
    }
    return {};
}

// The needle is not empty; its length picks the method.
static Optional<size_t> find_case_sensitive(StringView haystack, StringView needle)
{
    if (needle.length() > haystack.length())
        return {};
    if (needle.length() == haystack.length()) {
        if (std::memcmp(haystack.characters_without_null_termination(), needle.characters_without_null_termination(), needle.length()) == 0)
            return 0;
        return {};
    }
    // The u32 state needs one bit more than the needle has bytes, so 31 is the limit.
    if (needle.length() < 32)
        return find_with_shift_or(haystack, needle);
    return find_with_knuth_morris_pratt(haystack, needle);
}

static bool contains_ignoring_case(StringView haystack, StringView needle)
{
    // Adding on the left avoids the unsigned wrap that subtracting a longer needle's length would
    // cause.
    for (size_t start = 0; start + needle.length() <= haystack.length(); ++start) {
        if (equal_ignoring_ascii_case(haystack.characters_without_null_termination() + start, needle.characters_without_null_termination(), needle.length()))
            return true;
    }
    return false;
}

bool contains(StringView haystack, StringView needle, CaseSensitivity sensitivity)
{
    // An empty haystack contains nothing, not even an empty needle, whereas find returns 0 for
    // that pair.
    if (haystack.is_empty() || needle.length() > haystack.length())
        return false;
    if (needle.is_empty())
        return true;
    if (sensitivity == CaseSensitivity::CaseInsensitive)
        return contains_ignoring_case(haystack, needle);
    return find_case_sensitive(haystack, needle).has_value();
}

Optional<size_t> find(StringView haystack, StringView needle, size_t start)
{
    // A start equal to the length is allowed, so an empty needle can be found at the very end.
    if (start > haystack.length())
        return {};
    if (needle.is_empty())
        return start;
    auto offset = find_case_sensitive(haystack.substring_view(start), needle);
    if (!offset.has_value())
        return {};
    return start + offset.value();
}

Optional<size_t> find_last(StringView haystack, StringView needle)
{
    if (needle.length() > haystack.length())
        return {};
    if (needle.is_empty())
        return haystack.length();
    // Begins one past the last candidate, since the test decrements before the body runs. Lengths
    // 5 and 2 try 3 down to 0.
    for (size_t start = haystack.length() - needle.length() + 1; start-- > 0;) {
        if (std::memcmp(haystack.characters_without_null_termination() + start, needle.characters_without_null_termination(), needle.length()) == 0)
            return start;
    }
    return {};
}

Optional<size_t> find_any_of(StringView view, StringView characters, SearchDirection direction)
{
    if (view.is_empty() || characters.is_empty())
        return {};
    auto is_wanted = is_any_of(characters);
    if (direction == SearchDirection::Forward) {
        for (size_t i = 0; i < view.length(); ++i) {
            if (is_wanted(view[i]))
                return i;
        }
        return {};
    }
    if (direction == SearchDirection::Backward) {
        for (size_t i = view.length(); i-- > 0;) {
            if (is_wanted(view[i]))
                return i;
        }
    }
    return {};
}

StringView trim(StringView view, StringView characters, TrimMode mode)
{
    auto is_trimmed = is_any_of(characters);
    size_t leading = 0;
    if (mode == TrimMode::Left || mode == TrimMode::Both) {
        while (leading < view.length() && is_trimmed(view[leading]))
            ++leading;
    }
    size_t trailing = 0;
    if (mode == TrimMode::Right || mode == TrimMode::Both) {
        // Stops at the bytes already counted as leading, so none is counted twice: three spaces in
        // Both mode give 3 and 0.
        while (trailing < view.length() - leading && is_trimmed(view[view.length() - trailing - 1]))
            ++trailing;
    }
    // Nothing is left, so the result is the null view, not an empty view into the text.
    if (leading + trailing == view.length())
        return {};
    return view.substring_view(leading, view.length() - leading - trailing);
}

StringView trim_whitespace(StringView view, TrimMode mode)
{
    // The whitespace of trimming and number parsing.
    return trim(view, " \n\t\v\f\r"sv, mode);
}

template<typename T>
static Optional<T> parse_integer(StringView text, TrimWhitespace trim_whitespace_mode, int base)
{
    if (base < 2 || base > 36)
        return {};
    if (trim_whitespace_mode == TrimWhitespace::Yes)
        text = trim_whitespace(text, TrimMode::Both);
    char const* first = text.begin();
    char const* last = text.end();
    // The standard parser takes '-' for signed types only and never '+'.
    if constexpr (std::is_signed_v<T>) {
        if (first != last && *first == '+') {
            ++first;
            // With the plus skipped, "+-5" would otherwise parse as -5.
            if (first != last && *first == '-')
                return {};
        }
    }
    if (first == last)
        return {};
    T value {};
    auto [end, error] = std::from_chars(first, last, value, base);
    // The whole text must be used and the value must fit T: "12x" fails, and so does "2147483648"
    // for i32.
    if (error != std::errc {} || end != last)
        return {};
    return value;
}

template<typename T>
Optional<T> parse_int(StringView text, TrimWhitespace trim_whitespace_mode, int base)
{
    static_assert(std::is_signed_v<T>);
    return parse_integer<T>(text, trim_whitespace_mode, base);
}

template<typename T>
Optional<T> parse_uint(StringView text, TrimWhitespace trim_whitespace_mode, int base)
{
    static_assert(std::is_unsigned_v<T>);
    return parse_integer<T>(text, trim_whitespace_mode, base);
}

// The template bodies are in this source file, so callers elsewhere can link only to the types
// instantiated here; another type needs its own line.
template Optional<i32> parse_int(StringView, TrimWhitespace, int);
template Optional<i64> parse_int(StringView, TrimWhitespace, int);
template Optional<u32> parse_uint(StringView, TrimWhitespace, int);
template Optional<u64> parse_uint(StringView, TrimWhitespace, int);

static constexpr bool is_ascii_digit(char character) { return character >= '0' && character <= '9'; }

Optional<DoubleParseResult> parse_double_prefix(StringView text, TrimWhitespace trim_whitespace_mode)
{
    if (trim_whitespace_mode == TrimWhitespace::Yes)
        text = trim_whitespace(text, TrimMode::Both);
    if (text.is_empty())
        return {};

    char const* first = text.begin();
    char const* last = text.end();
    // The decimal parser knows '-' but not '+'; it also reads "inf" and "nan",
    // which are not numbers here, so the first byte after the sign must be a
    // digit or the decimal point.
    bool const has_plus = *first == '+';
    char const* digits = first + (has_plus || *first == '-' ? 1 : 0);
    if (digits == last || !(is_ascii_digit(*digits) || *digits == '.'))
        return {};

    double value = 0;
    auto [end, error] = fast_float::from_chars(has_plus ? digits : first, last, value, fast_float::chars_format::general);
    // Out-of-range values come back as infinity or zero, which are accepted.
    if (error != std::errc {} && error != std::errc::result_out_of_range)
        return {};
    // Counted from the sign, so a skipped plus is included but whitespace trimmed from the front
    // is not: "+1.5px" gives 1.5 and 4.
    return DoubleParseResult { value, static_cast<size_t>(end - first) };
}

}
