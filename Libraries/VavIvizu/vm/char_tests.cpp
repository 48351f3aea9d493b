/*
 * Decides whether one code point passes a one-character test of the bytecode. The CharMatcher
 * overload dispatches to the test it holds, and a union sends each member back through that
 * overload with the same flags. The flags choose between plain comparison and case-insensitive
 * matching, and the exact flag overrides ignore_case throughout. Case-insensitive tests go through
 * canonicalize, the case closure or the Unicode library, depending on the test and the mode. The
 * last two functions build the flags themselves for callers that have a program or a single
 * matcher at hand.
 */
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/vm/char_tests.h>
#include <VavIvizu/vm/search_hints.h>
#include <algorithm>
#include <array>

namespace regex::vm {

using namespace bytecode;

namespace {

    bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }

    bool is_ascii_word(std::uint32_t c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

    // A fixed set that no flag changes. It takes in the line terminators and U+FEFF as well as the
    // space characters.
    bool is_whitespace(std::uint32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
            || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
    }

    bool equal_ignoring_case(std::uint32_t a, std::uint32_t b, bool unicode) { return a == b || canonicalize(a, unicode) == canonicalize(b, unicode); }

    // Valid for c below 128 only, since c / 64 picks one of two words: 'a' is 97, so word 1, bit
    // 33.
    bool ascii_bit(CharRanges const& ranges, std::uint32_t c) { return ((ranges.ascii[c / 64] >> (c % 64)) & 1) != 0; }

    bool contains_case_insensitively(CharRanges const& ranges, std::uint32_t c, CharTestFlags const& flags)
    {
        if (flags.unicode_sets) {
            std::array<std::uint32_t, 16> closure;
            // The count is clamped to the array size, so the scan stays within the 16 slots
            // whatever count comes back.
            auto const count = unicode::case_closure(c, closure);
            return std::any_of(closure.begin(), closure.begin() + std::min<std::size_t>(count, closure.size()),
                [&](std::uint32_t member) { return char_ranges_contain(ranges, member); });
        }
        if (c < 128) {
            if (ascii_bit(ranges, c))
                return true;
            // Setting bit 0x20 lowercases a letter, and the range check keeps other characters
            // out: '[' (0x5B) becomes '{' (0x7B), which is no letter, so the two are not taken for
            // a case pair.
            auto const lower = c | 0x20;
            if (lower >= 'a' && lower <= 'z' && ascii_bit(ranges, c ^ 0x20))
                return true;
            // U+017F folds to 's' and U+212A to 'k' in unicode mode, so a class holding just one
            // of these also matches the ASCII letter in either case.
            if (flags.unicode && lower == 's' && char_ranges_contain(ranges, 0x17F))
                return true;
            return flags.unicode && lower == 'k' && char_ranges_contain(ranges, 0x212A);
        }
        if (char_ranges_contain(ranges, c))
            return true;
        auto const canonical = canonicalize(c, flags.unicode);
        if (canonical != c && char_ranges_contain(ranges, canonical))
            return true;
        // Neither c nor its canonical form is in the class, but a range may still hold another
        // character that is equal when case is ignored, so each range is asked.
        return std::any_of(ranges.ranges.begin(), ranges.ranges.end(),
            [&](CharRange const& range) { return unicode_range_matches_case_insensitive(c, range.start, range.end, flags.unicode); });
    }

    bool has_property(UnicodePropertyData const& data, std::uint32_t c)
    {
        // A property resolved beforehand is looked up by kind and id; otherwise its name and
        // optional value are looked up for each character.
        if (data.resolved)
            return unicode_code_point_has_property(c, static_cast<std::uint8_t>(data.resolved->kind), data.resolved->id);
        return unicode::property_matches(c, data.name, data.value ? std::optional<std::string_view>(*data.value) : std::nullopt);
    }

}

std::uint32_t canonicalize(std::uint32_t c, bool unicode)
{
    // The direction depends on the mode: 'K' becomes 'k' with unicode, while 'k' becomes 'K'
    // without it. Two characters can be compared only if both were canonicalised with the same
    // flag.
    if (c < 0x80) {
        if (unicode)
            return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    }
    return unicode_canonicalize(c, unicode);
}

bool is_line_terminator(std::uint32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool is_word_character(std::uint32_t c, CharTestFlags const& flags)
{
    if (is_ascii_word(c))
        return true;
    // Under case folding U+017F and U+212A fold into the ASCII word set.
    return c >= 0x80 && flags.ignore_case && flags.unicode && !flags.exact && is_ascii_word(canonicalize(c, true));
}

bool passes(Char const& test, std::uint32_t c, CharTestFlags const& flags)
{
    if (!flags.ignore_case || flags.exact)
        return c == test.value;
    return equal_ignoring_case(c, test.value, flags.unicode);
}

bool passes(CharNoCase const& test, std::uint32_t c, CharTestFlags const& flags)
{
    if (flags.exact)
        return c == test.value || c == test.original;
    // The test itself asks for case to be ignored, so ignore_case is not consulted here, unlike
    // for Char.
    return equal_ignoring_case(c, test.value, flags.unicode);
}

bool passes(AnyChar const& test, std::uint32_t c, CharTestFlags const& flags)
{
    return test.dot_all || (flags.dot_all && !flags.exact) || !is_line_terminator(c);
}

bool passes(CharClass const& test, std::uint32_t c, CharTestFlags const& flags)
{
    bool const member = flags.ignore_case && !flags.exact ? contains_case_insensitively(test.ranges, c, flags) : char_ranges_contain(test.ranges, c);
    // Negation comes after the case-insensitive lookup. For [^k] and 'K' the lookup says member,
    // so the test fails; negating the ranges first would let 'K' through as a member of the
    // complement.
    return member != test.negated;
}

bool passes(BuiltinClass const& test, std::uint32_t c, CharTestFlags const& flags)
{
    switch (test.kind) {
    case BuiltinClassKind::Digit:
        return is_digit(c);
    case BuiltinClassKind::NonDigit:
        return !is_digit(c);
    case BuiltinClassKind::Word:
        return is_word_character(c, flags);
    case BuiltinClassKind::NonWord:
        return !is_word_character(c, flags);
    case BuiltinClassKind::Whitespace:
        return is_whitespace(c);
    case BuiltinClassKind::NonWhitespace:
        return !is_whitespace(c);
    }
    // Reached only if kind holds a value outside the cases above; such a test passes nothing.
    return false;
}

bool passes(UnicodeProperty const& test, std::uint32_t c, CharTestFlags const& flags)
{
    auto const& data = *test.data;
    if (flags.ignore_case && flags.unicode && !flags.exact) {
        auto const value = data.value ? std::optional<std::string_view>(*data.value) : std::nullopt;
        // The order of negation and case matching differs by mode. Without unicode_sets, a negated
        // property rejects c only if all its case equivalents have the property; with
        // unicode_sets, the result of the case-insensitive match is simply flipped.
        if (data.negated && !flags.unicode_sets)
            return !unicode::property_all_case_equivalents_match(c, data.name, value);
        return unicode::property_matches_case_insensitive(c, data.name, value) != data.negated;
    }
    return has_property(data, c) != data.negated;
}

bool passes(Union const& test, std::uint32_t c, CharTestFlags const& flags)
{
    // Stops at the first member that passes; an empty union passes nothing.
    return std::any_of(test.members.begin(), test.members.end(), [&](CharMatcher const& member) { return passes(member, c, flags); });
}

bool passes(CharMatcher const& matcher, std::uint32_t c, CharTestFlags const& flags)
{
    return std::visit([&](auto const& test) { return passes(test, c, flags); }, matcher.value);
}

// Leaves data.negated out of the answer, so a caller has to apply the negation itself.
bool property_matches_unnegated(UnicodePropertyData const& data, std::uint32_t c) { return has_property(data, c); }

bool first_class_matches(Program const& program, CharMatcher const& matcher, std::uint32_t c)
{
    // dot_all stays false here, so an AnyChar accepts line terminators only through its own
    // dot_all.
    return passes(matcher, c, CharTestFlags{.ignore_case = program.ignore_case, .unicode = program.unicode, .unicode_sets = program.unicode_sets});
}

// With exact set and the rest false, values are compared as they stand and no case mapping takes
// place.
bool single_matcher_matches(SingleMatcher const& single, std::uint32_t c) { return passes(single.matcher, c, CharTestFlags{.exact = true}); }

}
