/*
 * The generator walks the regex grammar downwards: a disjunction asks for alternatives, these for
 * terms, these for atoms, and an atom may open a group that starts again with a disjunction one
 * level deeper. Text is passed back up as return values, while the marks and the names defined so
 * far are collected in members that next() resets. The choices draw on one random engine, so an
 * added or removed draw, or a table of another length, changes the patterns that follow it too.
 */
#pragma once

// Generated patterns for comparing the engine with node's RegExp: grammar
// pieces of all three dialects (groups, lookarounds, named groups and
// references, quantifiers, escapes, properties, classes and set
// expressions), broken pieces and cut-off patterns among them. The same seed
// gives the same corpus everywhere.
//
// Patterns hold no lone surrogates (node would see UTF-16 where the engine
// sees code points) and no supplementary characters inside classes, where
// outside unicode mode node reads the two halves of a pair as two class
// atoms. Nor do \q{...} strings hold surrogate escapes: the engine keeps
// class strings as scalar values and refuses them, where node takes them.
// Features that not every node version knows are marked, so that a
// comparison can skip what the node at hand refuses for that reason alone.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace regex_test {

// The marks are set while the text is built and stay when its end is cut off, so a marked pattern
// may no longer contain the group that earned the mark.
struct GeneratedPattern {
    std::string pattern; // UTF-8
    bool uses_modifiers{false};
    bool defines_a_name_twice{false};
};

// Patterns travel to node hex-encoded, so that any pattern, the empty one
// included, is one plain token.
inline std::string hex(std::string_view text)
{
    std::string encoded;
    char digits[3];
    // The byte must be unsigned: é gives "c3a9", while a negative char would be widened to
    // ffffffc3 and cut to "ff" by the three-byte buffer.
    for (unsigned char byte : text) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        encoded += digits;
    }
    return encoded;
}

// Every pattern meets each of these flag sets.
inline constexpr std::string_view corpus_flag_sets[] = {"", "i", "m", "s", "u", "v", "iu", "iv", "dgimsy", "imsuy"};

class PatternGenerator {
public:
    explicit PatternGenerator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    GeneratedPattern next()
    {
        // Both resets come before the building, which sets the marks as it goes. Names left from
        // the previous pattern would mark this one as defining them twice.
        m_pattern = {};
        m_names.clear();
        m_pattern.pattern = disjunction(0);
        // Some patterns end early, inside whatever was open.
        if (chance(8) && !m_pattern.pattern.empty())
            m_pattern.pattern.resize(cut_point());
        return m_pattern;
    }

private:
    // Bounds the recursion: at this depth atom() no longer draws a group and set_operand() no
    // longer draws a nested class.
    static constexpr int max_depth = 4;

    // A plain remainder, because the standard fixes the output of mt19937 but not the algorithm of
    // its distributions. The bound must not be 0. chance(30) is true for draws 0 to 29 out of 0 to
    // 99.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(m_random() % bound); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

    // The table's length is deduced, so a new entry is drawn without further change. The result is
    // a std::string so that callers can join it to literals with +.
    template<std::size_t N>
    std::string pick(char const* const (&choices)[N])
    {
        return choices[below(N)];
    }

    // A byte offset that does not split a UTF-8 sequence.
    std::size_t cut_point()
    {
        auto& text = m_pattern.pattern;
        // The text must not be empty, or the bound would be 0. The offset is at most size - 1, so
        // at least one byte goes.
        std::size_t cut = below(static_cast<std::uint32_t>(text.size()));
        // Bytes of the form 10xxxxxx continue a character. In "aé", 61 C3 A9, a cut at 2 moves
        // back to 1 and leaves "a".
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        return cut;
    }

    std::string disjunction(int depth)
    {
        std::string text = alternative(depth);
        while (chance(depth == 0 ? 30 : 20))
            text += "|" + alternative(depth);
        return text;
    }

    std::string alternative(int depth)
    {
        std::string text;
        // Up to 5 terms at the top and 3 inside a group. None is a valid draw too, which gives
        // empty alternatives such as "a|" and, at the top, the empty pattern.
        auto const terms = below(depth == 0 ? 6 : 4);
        for (std::uint32_t i = 0; i < terms; ++i)
            text += term(depth);
        return text;
    }

    std::string term(int depth)
    {
        auto text = atom(depth);
        if (chance(25))
            text += quantifier();
        return text;
    }

    std::string quantifier()
    {
        // Unfinished braces such as "{3" are literal text outside unicode mode and errors within
        // it; "{5,2}" and "**" are errors in both.
        static char const* const quantifiers[] = {"*", "+", "?", "{2}", "{0}", "{1,}", "{2,5}", "{5,2}", "{,3}", "{3", "{", "{2,",
            "{99999999999}", "**", "*?", "+?", "??", "{2}?", "{1,3}?"};
        return pick(quantifiers);
    }

    std::string atom(int depth)
    {
        // Groups hold the last 4 of the 11 numbers, so limiting the draw to 7 removes just them
        // and leaves the other cases equally likely among themselves.
        switch (below(depth < max_depth ? 11 : 7)) {
        case 0:
        case 1:
            return literal();
        case 2:
            return escape();
        case 3:
            // The kind of class does not depend on flags: the same text is tried under each flag
            // set, so a set expression is also read as an ordinary class and the other way round.
            return chance(50) ? legacy_class() : set_class(depth);
        case 4: {
            static char const* const anchors[] = {"^", "$", ".", "\\b", "\\B"};
            return pick(anchors);
        }
        case 5:
            return backreference();
        case 6: {
            static char const* const broken[] = {"(", ")", "[", "]", "{", "}", "|", "*", "+", "?", "\\", "(?", "(?<", "(?x)", "(?=", "(?<!"};
            return chance(30) ? pick(broken) : literal();
        }
        default:
            return group(depth + 1);
        }
    }

    std::string literal()
    {
        // Characters such as "=", "!", "<" and ":" can complete a broken piece before them: "(?"
        // and "=" make a lookahead. The entries cover UTF-8 lengths of one to four bytes.
        static char const* const literals[] = {"a", "b", "z", "A", "0", "9", " ", "-", ",", "/", "=", "!", "<", ">", ":", "&", "_", "é", "Ω",
            "中", "😀", "k", "p", "q", "u", "x", "c"};
        return pick(literals);
    }

    std::string escape()
    {
        static char const* const escapes[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\n", "\\t", "\\f", "\\v", "\\r", "\\0", "\\00",
            "\\01", "\\07", "\\1", "\\2", "\\3", "\\8", "\\9", "\\12", "\\377", "\\400", "\\c", "\\cA", "\\cz", "\\c1", "\\c_", "\\x41",
            "\\x4", "\\xZZ", "\\u0041", "\\u004", "\\u{41}", "\\u{1F600}", "\\u{0000041}", "\\u{110000}", "\\u{}", "\\u{", "\\uD83D\\uDE00",
            "\\uD83D", "\\uDE00", "\\uD83D\\u0041", "\\uD83D\\u{DE00}", "\\-", "\\/", "\\.", "\\*", "\\(", "\\)", "\\[", "\\]", "\\{", "\\}",
            "\\|", "\\^", "\\$", "\\\\", "\\a", "\\e", "\\_", "\\,", "\\&", "\\!", "\\é", "\\q{a}", "\\k", "\\kx", "\\p", "\\pL", "\\p{",
            "\\p{L", "\\p{}", "\\p{L=}"};
        if (chance(30))
            return property(true);
        return pick(escapes);
    }

    std::string property(bool strings_allowed)
    {
        // Names must match exactly, so "lu" is refused in unicode mode where "Lu" is accepted. A
        // script needs its key, which makes a bare "Latin" an error there as well.
        static char const* const properties[] = {"\\p{L}", "\\P{L}", "\\p{Lu}", "\\p{Ll}", "\\p{Nd}", "\\P{Nd}", "\\p{Letter}",
            "\\p{Script=Latin}", "\\p{sc=Grek}", "\\p{Script_Extensions=Latin}", "\\p{scx=Cyrl}", "\\p{gc=L}", "\\p{gc=Lu}",
            "\\p{General_Category=Letter}", "\\p{Any}", "\\p{ASCII}", "\\P{ASCII}", "\\p{Assigned}", "\\p{ID_Start}", "\\p{Alphabetic}",
            "\\p{White_Space}", "\\p{Emoji}", "\\p{Foo}", "\\p{L=Foo}", "\\p{Script=Foo}", "\\p{sc=L}", "\\p{Latin}", "\\p{lu}"};
        static char const* const string_properties[] = {"\\p{RGI_Emoji}", "\\P{RGI_Emoji}", "\\p{Basic_Emoji}", "\\p{RGI_Emoji_Flag_Sequence}",
            "\\p{Emoji_Keycap_Sequence}", "\\P{Basic_Emoji}"};
        return strings_allowed && chance(25) ? pick(string_properties) : pick(properties);
    }

    // A group name, valid or not; defining one already used is marked.
    std::string group_name(bool defining)
    {
        struct Name {
            char const* written;
            char const* name; // null when invalid
        };
        static Name const names[] = {{"a", "a"}, {"\\u0061", "a"}, {"b", "b"}, {"n1", "n1"}, {"$x", "$x"}, {"_é", "_é"},
            {"\\u{62}", "b"}, {"Ωmega", "Ωmega"}, {"1a", nullptr}, {"", nullptr}, {"a-b", nullptr}, {"\\x61", nullptr}};
        auto const& name = names[below(std::size(names))];
        if (defining && name.name) {
            // The comparison comes before the push, or each name would match itself. The mark
            // tells only that a name occurs twice, not whether the two groups are in different
            // alternatives.
            for (auto const& defined : m_names)
                m_pattern.defines_a_name_twice |= defined == name.name;
            m_names.push_back(name.name);
        }
        return name.written;
    }

    std::string backreference()
    {
        // The number is drawn without counting groups. Beyond the last group it is an error in
        // unicode mode and an octal or plain character escape outside it.
        static char const* const numbers[] = {"\\1", "\\2", "\\3", "\\10"};
        if (chance(50))
            return pick(numbers);
        return "\\k<" + group_name(false) + ">";
    }

    std::string group(int depth)
    {
        switch (below(9)) {
        case 0:
        case 1:
            return "(" + disjunction(depth) + ")";
        case 2:
            return "(?:" + disjunction(depth) + ")";
        case 3: {
            static char const* const openings[] = {"(?=", "(?!", "(?<=", "(?<!"};
            return pick(openings) + disjunction(depth) + ")";
        }
        case 4:
        case 5: {
            // Sometimes a second group of the same name in another
            // alternative.
            auto text = "(?<" + group_name(true) + ">" + disjunction(depth) + ")";
            // The bar is not enclosed, so it splits the disjunction around it, and a quantifier
            // added by term() applies to the second group alone. The second name is a new draw and
            // may differ from the first.
            if (chance(20))
                text += "|(?<" + group_name(true) + ">" + disjunction(depth) + ")";
            return text;
        }
        case 6: {
            // Rarely: node before 22 knows no modifier groups.
            if (!chance(25))
                return "(" + disjunction(depth) + ")";
            // Invalid forms such as "(?ii:" are marked as well. "(?i)" closes at once, which
            // leaves the ")" added below without a partner.
            static char const* const modifiers[] = {"(?i:", "(?m-s:", "(?-i:", "(?ims:", "(?-:", "(?i-i:", "(?ii:", "(?i)", "(?x:"};
            m_pattern.uses_modifiers = true;
            return pick(modifiers) + disjunction(depth) + ")";
        }
        case 7:
            // Left open on purpose of the grammar mix: the text that follows falls inside this
            // group unless a stray ")" closes it.
            return "(" + disjunction(depth);
        default:
            return "(?:" + disjunction(depth) + ")" + quantifier();
        }
    }

    std::string class_character()
    {
        // Keep these below U+10000, unlike the literals outside classes. Some join with a
        // neighbour: two "&" form an operator in a set expression, and a "-" between two atoms a
        // range.
        static char const* const characters[] = {"a", "b", "c", "z", "A", "0", "9", "-", "^", "[", "é", "Ω", " ", "&", "!", "(", ")", "{",
            "}", "|", "/", "_", "k", "q", "#"};
        return pick(characters);
    }

    std::string class_escape()
    {
        static char const* const escapes[] = {"\\d", "\\w", "\\s", "\\S", "\\D", "\\b", "\\B", "\\-", "\\]", "\\[", "\\\\", "\\c", "\\c1",
            "\\c_", "\\cA", "\\0", "\\00", "\\1", "\\8", "\\k", "\\x41", "\\u0041", "\\u{41}", "\\u{1F600}", "\\uD83D\\uDE00", "\\&", "\\!",
            "\\#", "\\%", "\\,", "\\:", "\\;", "\\<", "\\=", "\\>", "\\@", "\\`", "\\~", "\\/", "\\.", "\\q", "\\z", "\\é"};
        if (chance(20))
            return property(true);
        return pick(escapes);
    }

    std::string class_atom() { return chance(65) ? class_character() : class_escape(); }

    std::string legacy_class()
    {
        std::string text = chance(25) ? "[^" : "[";
        auto const items = below(5);
        for (std::uint32_t i = 0; i < items; ++i) {
            text += class_atom();
            // The ends are not ordered or checked, so "z-a" and "\d-a" occur. With no items at all
            // the class is "[]" or "[^]".
            if (chance(30))
                text += "-" + class_atom();
        }
        if (chance(10))
            text += "-";
        return chance(93) ? text + "]" : text;
    }

    std::string class_strings()
    {
        static char const* const strings[] = {"a", "ab", "", "abc", "\\u0041", "\\u{1F600}", "\\uD83D\\uDE00", "é", "&&",
            "a-b", "(", "\\|", "\\q"};
        // One string always comes first, and it may be empty; further ones follow a bar, as in
        // "\q{ab|}".
        std::string text = "\\q{" + pick(strings);
        while (chance(40))
            text += "|" + pick(strings);
        return chance(95) ? text + "}" : text;
    }

    std::string set_operand(int depth)
    {
        switch (below(depth < max_depth ? 7 : 6)) {
        case 0:
        case 1:
            return class_atom();
        case 2:
            return class_atom() + "-" + class_atom();
        case 3:
            return class_strings();
        case 4:
            return property(true);
        case 5: {
            // Doubled punctuation such as "!!" is reserved under the v flag and refused there, and
            // "]" ends the class early.
            static char const* const reserved[] = {"!!", "&&&", "##", "--", "]", "(", "~~", "&"};
            return chance(30) ? pick(reserved) : class_atom();
        }
        default:
            return set_class(depth + 1);
        }
    }

    std::string set_class(int depth)
    {
        std::string text = chance(25) ? "[^" : "[";
        static char const* const operators[] = {"", "&&", "--"};
        std::string const operation = operators[below(3)];
        auto const operands = below(4);
        for (std::uint32_t i = 0; i < operands; ++i) {
            // One operator usually joins the operands, as in "a&&b&&c". One joint in ten draws
            // anew and can give "a&&b--c", a mix that the v flag refuses on a single level.
            if (i > 0)
                text += chance(90) ? operation : pick(operators);
            text += set_operand(depth);
        }
        return chance(93) ? text + "]" : text;
    }

    std::mt19937 m_random;
    GeneratedPattern m_pattern;
    // Names of the current pattern after decoding, without the invalid ones; references are not
    // recorded.
    std::vector<std::string> m_names;
};

inline std::vector<GeneratedPattern> generate_pattern_corpus(std::size_t count, std::uint32_t seed = 0x5eed)
{
    // One generator serves the whole corpus, so each pattern depends on the draws before it, and a
    // smaller count with the same seed gives the beginning of a larger corpus.
    PatternGenerator generator(seed);
    std::vector<GeneratedPattern> corpus;
    corpus.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        corpus.push_back(generator.next());
    return corpus;
}

}
