/*
 * Decides from the parse tree whether a pattern amounts to plain strings that a literal search can
 * answer. Terms are turned into UTF-16 units one by one, and a single term that is not a plain
 * character rejects the whole run. The results are a whole-pattern string, a string between word
 * boundaries, or a list of alternatives, and at most one of them is set.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/regex/literal_shortcuts.h>
#include <VavIvizu/vm/ascii.h>
#include <VavIvizu/vm/search_hints.h>
#include <span>

namespace regex {

namespace {

    using vm::is_ascii_word;

    struct CharRules {
        bool unicode{false};
        bool ascii_only{false};
    };

    std::optional<std::uint32_t> plain_char(parser::Term const& term, CharRules rules)
    {
        if (term.quantifier)
            return {};
        auto const* c = std::get_if<parser::Char>(&term.atom.value);
        if (!c)
            return {};
        // In unicode mode a lone surrogate must not match half of a pair, which a search by units
        // would do.
        if (rules.unicode && parser::is_surrogate(c->code_point))
            return {};
        if (rules.ascii_only && c->code_point > 0x7F)
            return {};
        return c->code_point;
    }

    // All or nothing: one unsuitable term discards the run. No terms give an empty string, not a
    // failure, so callers that need text must check for it.
    std::optional<Utf16Units> char_run(std::span<parser::Term const> terms, CharRules rules)
    {
        Utf16Units units;
        for (auto const& term : terms) {
            auto const c = plain_char(term, rules);
            if (!c)
                return {};
            vm::append_utf16(units, *c);
        }
        return units;
    }

    bool is_word_boundary(parser::Term const& term)
    {
        auto const* assertion = std::get_if<parser::Assertion>(&term.atom.value);
        return !term.quantifier && assertion && assertion->kind == parser::AssertionKind::WordBoundary;
    }

    std::optional<Utf16Units> word_literal(parser::ParsedPattern const& parsed)
    {
        auto const& flags = parsed.flags;
        auto const& alternatives = parsed.root.alternatives;
        // Captures rule the shortcut out because a literal search reports only the start and end
        // of the match.
        if (flags.unicode_mode() || parsed.capture_count != 0 || alternatives.size() != 1)
            return {};
        auto const& terms = alternatives[0].terms;
        if (terms.size() < 3 || !is_word_boundary(terms.front()) || !is_word_boundary(terms.back()))
            return {};
        auto units = char_run(std::span(terms).subspan(1, terms.size() - 2), {.ascii_only = flags.ignore_case});
        // With word characters at both ends, each \b reduces to a test of the unit outside the
        // string, which is all find_word_literal checks.
        if (!units || units->empty() || !is_ascii_word(units->front()) || !is_ascii_word(units->back()))
            return {};
        return units;
    }

    std::optional<ak::Vector<Utf16Units>> alternation_literals(parser::ParsedPattern const& parsed)
    {
        auto const& alternatives = parsed.root.alternatives;
        if (parsed.capture_count != 0 || alternatives.size() < 2)
            return {};
        ak::Vector<Utf16Units> strings;
        for (auto const& alternative : alternatives) {
            auto units = char_run(alternative.terms, {.unicode = parsed.flags.unicode_mode(), .ascii_only = parsed.flags.ignore_case});
            // An empty alternative must be refused, since find_alternation reads the first unit of
            // each string.
            if (!units || units->empty())
                return {};
            strings.push_back(std::move(*units));
        }
        return strings;
    }

}

LiteralShortcuts literal_shortcuts(parser::ParsedPattern const& parsed)
{
    auto const& flags = parsed.flags;
    LiteralShortcuts shortcuts;
    if (flags.ignore_case && flags.unicode_mode())
        return shortcuts;
    auto const& alternatives = parsed.root.alternatives;
    // Groups are not plain characters, so char_run already excludes captures. Non-ASCII text is
    // accepted even under ignore_case, because find_literal has a slower path for it.
    if (alternatives.size() == 1)
        shortcuts.pattern_literal = char_run(alternatives[0].terms, {.unicode = flags.unicode_mode()});
    shortcuts.word_literal = word_literal(parsed);
    if (!shortcuts.word_literal)
        shortcuts.alternation_literals = alternation_literals(parsed);
    return shortcuts;
}

}
