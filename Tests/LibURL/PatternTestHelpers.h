/*
 * Gives the URL pattern tests readable failure output, ready-made parser options, simple text
 * encoders and random pattern text. The printers stand in the namespace of the types they print,
 * because GoogleTest finds PrintTo through argument-dependent lookup. The generator strings
 * together up to eleven random pieces and does not check that the whole is well formed, so its
 * users must expect patterns that fail to parse.
 */
#pragma once

#include <LibURL/SecondHalf/pattern/pattern_parser.h>
#include <LibURL/SecondHalf/pattern/tokenizer.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

namespace url::pattern {

inline void PrintTo(Token const& token, std::ostream* out)
{
    *out << token_type_name(token.type) << " \"" << std::string_view(token.value) << "\" at " << token.index;
}

inline char const* part_type_name(PartType type)
{
    switch (type) {
    case PartType::FixedText:
        return "FixedText";
    case PartType::Regexp:
        return "Regexp";
    case PartType::SegmentWildcard:
        return "SegmentWildcard";
    case PartType::FullWildcard:
        return "FullWildcard";
    }
    // Reached only by a value without a case above, such as a newly added part type.
    return "?";
}

inline void PrintTo(Part const& part, std::ostream* out)
{
    *out << part_type_name(part.type) << "{value \"" << std::string_view(part.value) << "\", name \"" << std::string_view(part.name)
         << "\", prefix \"" << std::string_view(part.prefix) << "\", suffix \"" << std::string_view(part.suffix) << "\", modifier "
         << static_cast<int>(part.modifier) << "}";
}

}

namespace PatternTests {

using namespace url::pattern;

inline PatternOptions const default_options{};
// In the URL Pattern standard a hostname is delimited by "." and has no prefix code point, while a
// pathname uses "/" for both, so the slash of "/:id" becomes the part's prefix there.
inline PatternOptions const hostname_options{'.', no_code_point, false};
inline PatternOptions const pathname_options{'/', '/', false};

// Changes nothing and never reports an error.
inline Result<ak::String> keep_text(std::string_view text) { return ak::String(text); }

// Percent-encodes the bytes outside ASCII and keeps everything else, "%"
// included, so that encoding encoded text again changes nothing.
inline Result<ak::String> percent_encode_non_ascii(std::string_view text)
{
    ak::String encoded;
    for (char const character : text) {
        // Where char is signed, the bytes of "é" (C3 A9) are negative and would pass the ASCII
        // test below; as unsigned bytes they become "%C3%A9".
        auto const byte = static_cast<unsigned char>(character);
        if (byte < 0x80)
            encoded += character;
        else
            url::percent_encode_octet(encoded, byte);
    }
    return encoded;
}

inline std::string text_of(ak::String const& text) { return std::string(text); }

// Counts code points, not bytes: ":café" has 6 bytes but a length of 5.
inline std::uint32_t code_point_length(std::string_view text) { return static_cast<std::uint32_t>(code_points_from_utf8(text).size()); }

// Random pattern text built from the pieces the tokenizer knows, so that
// most of it parses: names, groups (also nested and escaped), braces,
// modifiers, escapes and plain text, now and then broken on purpose.
class PatternGenerator {
public:
    // The same seed gives the same patterns again with the same standard library; how a
    // distribution maps the engine's numbers may differ between libraries.
    explicit PatternGenerator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    std::string next()
    {
        std::string pattern;
        // From 0 to 11 pieces, so the empty pattern comes up too.
        auto const pieces = pick(12);
        for (std::size_t i = 0; i < pieces; ++i)
            append_piece(pattern);
        return pattern;
    }

private:
    // Gives 0 to bound - 1. The bound must be at least 1, as 0 would wrap around; for append_any
    // that means a list that is not empty.
    std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_random); }

    void append_any(std::string& out, std::initializer_list<char const*> choices) { out += choices.begin()[pick(choices.size())]; }

    void append_piece(std::string& out)
    {
        // Of the eleven equally likely numbers, 0 and 1 give plain text, 2 to 7 one kind each, and
        // 8 to 10 fall to the default, which makes the common path pieces the most frequent.
        switch (pick(11)) {
        case 0:
        case 1:
            append_any(out, {"a", "b", "/", ".", "-", "é", "%", "x/", "ab"});
            return;
        case 2:
            append_any(out, {":a", ":b", ":id", ":$x_1", ":café", ":a1"});
            return;
        case 3:
            append_any(out, {"(\\d+)", "(a|b)", "(.*)", "([^\\/]+?)", "([^\\.]+?)", "([^]+?)", "(a(?:b))", "(\\))"});
            return;
        case 4:
            append_any(out, {"*", "?", "+"});
            return;
        case 5:
            append_any(out, {"\\a", "\\:", "\\/", "\\*", "\\\\", "\\{", "\\é"});
            return;
        case 6: {
            out += '{';
            // Holds 0 to 3 pieces, so "{}" occurs as well.
            auto const inner = pick(4);
            for (std::size_t i = 0; i < inner; ++i)
                append_any(out, {"a", "/", ".", ":n", "(x)", "*", "\\b", "é"});
            out += '}';
            return;
        }
        case 7:
            // A stray piece may still be completed by a later one, as "(" by ")", so not every
            // pattern with one is broken.
            append_any(out, {"{", "}", ":", "(", ")", "\\", "(?a)"});
            return;
        default:
            append_any(out, {"/", "/:p", "/*", ".", "{/:q}?", ":r?"});
            return;
        }
    }

    std::mt19937 m_random;
};

}
