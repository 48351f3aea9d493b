/*
 * Walks the parse tree to find strings that must occur in whatever the pattern matches. Results
 * flow upwards: a node yields its required strings and, if it can match just one string, that
 * string as exact. Sequences join neighbouring exact strings into longer runs, while alternations
 * keep what their branches have in common. The costly steps draw on one shared budget, and once it
 * is spent the whole answer is empty, which loses a hint but changes no match.
 */
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/regex/required_literals.h>
#include <VavIvizu/stack_guard.h>
#include <VavIvizu/vm/search_hints.h>
#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_set>

namespace regex {

namespace {

    // Longest string built from repeated copies, in code units; a large minimum count would
    // otherwise produce huge strings.
    constexpr std::size_t REPEAT_CUT = 64;
    constexpr std::size_t COMMON_SUBSTRING_LIMIT = 64;
    // Caps both a normalized list and the common substrings taken from one pair of strings, so
    // that comparing lists pairwise stays bounded.
    constexpr std::size_t LIST_LIMIT = 16;
    // Code units the analysis may touch (copied, compared, hashed) for one
    // pattern. Its answer is only a search hint, so a pattern that would
    // need more gets none rather than a compile time that grows with the
    // square of its length.
    constexpr std::uint64_t WORK_BUDGET = std::uint64_t{1} << 24;

    using View = std::u16string_view;

    // Borrows the units without copying them: the view is good only while the vector lives and is
    // not changed.
    View view(Utf16Units const& units) { return {reinterpret_cast<char16_t const*>(units.data()), units.size()}; }

    // Nothing is known: no required string and no exact one. This is the answer wherever the
    // analysis cannot or may not go on.
    LiteralInfo opaque() { return {}; }
    // Matches exactly the empty string. Unlike opaque, it lets the text on both sides join into
    // one run.
    LiteralInfo zero_width() { return {{}, Utf16Units{}}; }

    LiteralInfo single(Utf16Units units) { return {{units}, units}; }

    // Whether needle occurs in haystack, in time linear in both whatever
    // their contents.
    bool occurs_in(View haystack, View needle)
    {
        if (needle.size() > haystack.size())
            return false;
        if (needle.size() == haystack.size())
            return needle == haystack;
        // Entry i is the length of the longest proper prefix of the needle that also ends at i:
        // "abab" gives 0, 0, 1, 2.
        ak::Vector<std::size_t> border(needle.size(), 0);
        for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
            while (k > 0 && needle[i] != needle[k])
                k = border[k - 1];
            if (needle[i] == needle[k])
                ++k;
            border[i] = k;
        }
        for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
            // On a mismatch only the needle position falls back, through the table; the haystack
            // is read once from left to right, which keeps the time linear.
            while (k > 0 && haystack[i] != needle[k])
                k = border[k - 1];
            if (haystack[i] == needle[k])
                ++k;
            if (k == needle.size())
                return true;
        }
        return false;
    }

    std::uint64_t total_units(ak::Vector<Utf16Units> const& list)
    {
        std::uint64_t total = 0;
        // The extra one makes empty strings cost something too.
        for (auto const& units : list)
            total += units.size() + 1;
        return total;
    }

    // Outside unicode mode a quantifier after a supplementary character
    // repeats its low surrogate only, as the compiler reads it: the
    // character when the term is such a one.
    std::optional<std::uint32_t> repeated_by_its_low_half(parser::Term const& term, bool unicode)
    {
        auto const* character = std::get_if<parser::Char>(&term.atom.value);
        if (unicode || !term.quantifier || !character || character->code_point <= 0xFFFF)
            return std::nullopt;
        return character->code_point;
    }

    // Holds the state of one walk: the budget left, the stack guard and a flag for giving up that
    // is never cleared. Once the flag is set, partial results are worthless and callers return
    // opaque, so code that spends must check the flag before trusting an empty or false answer.
    class Analysis {
    public:
        explicit Analysis(Flags flags)
            : m_unicode(flags.unicode_mode())
        {
        }

        bool gave_up() const { return m_gave_up; }

        LiteralInfo disjunction(parser::Disjunction const& node)
        {
            // Nested groups come back through here, so this is where deep nesting is stopped
            // before the stack runs out.
            if (m_gave_up || m_stack_guard.is_nearly_exhausted() || node.alternatives.empty())
                return opaque();
            auto info = alternative(node.alternatives[0]);
            for (std::size_t n = 1; n < node.alternatives.size(); ++n) {
                auto const other = alternative(node.alternatives[n]);
                if (m_gave_up)
                    return opaque();
                // The exact string survives only if all alternatives have the same one.
                if (info.exact && !(other.exact && spend(other.exact->size()) && *other.exact == *info.exact))
                    info.exact.reset();
                ak::Vector<Utf16Units> combined;
                for (auto const& x : info.required) {
                    for (auto const& y : other.required) {
                        // A string is required of the whole only if both sides must contain it:
                        // "foobar" and "foobaz" leave "fooba".
                        for (auto& units : normalized(longest_common_substrings(x, y)))
                            combined.push_back(std::move(units));
                    }
                }
                info.required = normalized(std::move(combined));
                // Further alternatives can only take strings away, so there is no point in going
                // on with nothing left.
                if (m_gave_up || (info.required.empty() && !info.exact))
                    return opaque();
            }
            // Common substrings are cut at 64 units, so a longer exact string shared by all
            // alternatives is put back whole.
            if (info.exact && !info.exact->empty() && spend(info.exact->size())) {
                info.required.push_back(*info.exact);
                info.required = normalized(std::move(info.required));
            }
            return m_gave_up ? opaque() : info;
        }

    private:
        // False, and the analysis gives up, once the work exceeds the budget.
        bool spend(std::uint64_t units)
        {
            // Work that does not fit is refused and nothing is deducted, but the flag makes all
            // later requests fail as well.
            if (m_gave_up || units > m_work_left) {
                m_gave_up = true;
                return false;
            }
            m_work_left -= units;
            return true;
        }

        bool contains(Utf16Units const& haystack, Utf16Units const& needle)
        {
            // Also false when the budget runs out, so normalized looks at m_gave_up again before
            // it returns its list.
            return spend(haystack.size() + needle.size()) && occurs_in(view(haystack), view(needle));
        }

        ak::Vector<Utf16Units> normalized(ak::Vector<Utf16Units> list)
        {
            std::erase_if(list, [](Utf16Units const& units) { return units.empty(); });
            // Sorting compares each string about log2(n) times.
            if (!spend(total_units(list) * (std::bit_width(list.size()) + 1)))
                return {};
            // Longest first, so a string comes after any longer one that contains it and is
            // dropped below. Equal lengths go by content, which keeps the order fixed.
            std::sort(list.begin(), list.end(), [](Utf16Units const& a, Utf16Units const& b) {
                if (a.size() != b.size())
                    return a.size() > b.size();
                return a < b;
            });
            ak::Vector<Utf16Units> kept;
            for (auto& candidate : list) {
                if (kept.size() == LIST_LIMIT || m_gave_up)
                    break;
                // Drops duplicates as well, since a string occurs in itself.
                if (std::none_of(kept.begin(), kept.end(), [&](Utf16Units const& k) { return contains(k, candidate); }))
                    kept.push_back(std::move(candidate));
            }
            return m_gave_up ? ak::Vector<Utf16Units>{} : kept;
        }

        // The distinct windows of the given length that x and y share.
        std::unordered_set<View> shared_windows(Utf16Units const& x, Utf16Units const& y, std::size_t length)
        {
            // Each window is hashed, and stored or looked up.
            if (!spend((x.size() + y.size()) * (length + 8)))
                return {};
            // The set is filled from the shorter string to keep it small. The views returned point
            // into the longer one, so x and y must outlive them.
            auto const& shorter = x.size() <= y.size() ? x : y;
            auto const& longer = x.size() <= y.size() ? y : x;
            std::unordered_set<View> windows;
            for (std::size_t i = 0; i + length <= shorter.size(); ++i)
                windows.insert(view(shorter).substr(i, length));
            std::unordered_set<View> shared;
            for (std::size_t i = 0; i + length <= longer.size(); ++i) {
                auto const window = view(longer).substr(i, length);
                if (windows.contains(window))
                    shared.insert(window);
            }
            return shared;
        }

        // The distinct strings of the greatest length P ≤ 64 that x and y
        // share, in ascending order, at most 16 of them. Strings that share
        // a window of length P share one of every shorter length, so the
        // greatest length is found by halving the range.
        ak::Vector<Utf16Units> longest_common_substrings(Utf16Units const& x, Utf16Units const& y)
        {
            // Without a single unit in common there can be no longer match, and the halving below
            // can start at length 2.
            auto shared = shared_windows(x, y, 1);
            if (shared.empty())
                return {};
            std::size_t low = 2;
            std::size_t high = std::min({x.size(), y.size(), COMMON_SUBSTRING_LIMIT});
            // For "abcde" and "xbcdy" the range is 2 to 5. Length 3 finds "bcd" and moves low to
            // 4; length 4 finds nothing and moves high to 3, which ends the loop with "bcd" kept.
            while (low <= high && !m_gave_up) {
                auto const middle = low + (high - low) / 2;
                auto longer = shared_windows(x, y, middle);
                if (longer.empty()) {
                    high = middle - 1;
                } else {
                    shared = std::move(longer);
                    low = middle + 1;
                }
            }
            if (m_gave_up)
                return {};
            ak::Vector<View> found(shared.begin(), shared.end());
            auto const kept = std::min(found.size(), LIST_LIMIT);
            if (!spend(found.size() * found.front().size() * (std::bit_width(found.size()) + 1)))
                return {};
            // A hash set has no dependable order; sorting makes the choice of strings the same on
            // each run.
            std::partial_sort(found.begin(), found.begin() + kept, found.end());
            ak::Vector<Utf16Units> result;
            // Copies the units, because the views would dangle once x and y are gone.
            for (std::size_t i = 0; i < kept; ++i)
                result.emplace_back(found[i].begin(), found[i].end());
            return result;
        }

        LiteralInfo alternative(parser::Alternative const& node)
        {
            // While exact covers the whole alternative and is lost at the first term without one
            // fixed string, run restarts after such a term and gathers the next stretch.
            std::optional<Utf16Units> exact = Utf16Units{};
            Utf16Units run;
            ak::Vector<Utf16Units> collected;
            auto const add = [&](LiteralInfo info) {
                if (info.exact) {
                    if (exact && spend(info.exact->size()))
                        exact->insert(exact->end(), info.exact->begin(), info.exact->end());
                    if (spend(info.exact->size()))
                        run.insert(run.end(), info.exact->begin(), info.exact->end());
                    return;
                }
                // A term without a fixed string ends the current run. For ab, a character class
                // and cd, "ab" is stored here and "cd" after the loop, and both are required.
                exact.reset();
                if (!run.empty())
                    collected.push_back(std::exchange(run, {}));
                for (auto& units : info.required)
                    collected.push_back(std::move(units));
            };
            for (auto const& t : node.terms) {
                if (m_gave_up)
                    return opaque();
                // The common case, without a list for each character.
                if (auto const* character = std::get_if<parser::Char>(&t.atom.value);
                    character && !t.quantifier && !(m_unicode && parser::is_surrogate(character->code_point))) {
                    if (exact)
                        vm::append_utf16(*exact, character->code_point);
                    vm::append_utf16(run, character->code_point);
                    continue;
                }
                if (auto const supplementary = repeated_by_its_low_half(t, m_unicode)) {
                    // U+1F600 with a plus yields 0xD83D once as fixed text, then 0xDE00 as the
                    // repeated term.
                    add(single({static_cast<std::uint16_t>(parser::high_surrogate_of(*supplementary))}));
                    add(term(parser::Atom{parser::Char{parser::low_surrogate_of(*supplementary)}}, t.quantifier));
                } else {
                    add(term(t.atom, t.quantifier));
                }
            }
            if (!run.empty())
                collected.push_back(std::move(run));
            // The run may be only part of the text, so the exact string of the whole alternative
            // is offered too; normalized removes the overlap.
            if (exact && !exact->empty() && spend(exact->size()))
                collected.push_back(*exact);
            auto required = normalized(std::move(collected));
            if (m_gave_up)
                return opaque();
            return {std::move(required), std::move(exact)};
        }

        LiteralInfo term(parser::Atom const& atom_node, std::optional<parser::Quantifier> const& quantifier)
        {
            auto info = atom(atom_node);
            if (!quantifier)
                return info;
            // The term may be absent altogether, so nothing in it is required.
            if (quantifier->min == 0)
                return opaque();
            LiteralInfo result{std::move(info.required), {}};
            if (info.exact && !info.exact->empty()) {
                auto const& unit = *info.exact;
                Utf16Units repeated;
                // Builds the text of the minimum count, cutting the last copy if need be: "abc" at
                // least 30 times gives 21 copies and one more a, 64 units.
                for (std::uint32_t n = 0; n < quantifier->min && repeated.size() < REPEAT_CUT; ++n)
                    repeated.insert(repeated.end(), unit.begin(), unit.begin() + std::min(unit.size(), REPEAT_CUT - repeated.size()));
                result.required.push_back(std::move(repeated));
            }
            // Only a fixed count that fits uncut stays exact: a{3} becomes "aaa", while a{3,}
            // merely requires it. The product is taken in 64 bits so that a large count cannot
            // wrap.
            if (info.exact && quantifier->max == quantifier->min && std::uint64_t{quantifier->min} * info.exact->size() <= REPEAT_CUT) {
                Utf16Units repeated;
                for (std::uint32_t n = 0; n < quantifier->min; ++n)
                    repeated.insert(repeated.end(), info.exact->begin(), info.exact->end());
                result.exact = std::move(repeated);
            }
            result.required = normalized(std::move(result.required));
            return result;
        }

        LiteralInfo atom(parser::Atom const& node)
        {
            return std::visit(
                [&](auto const& value) -> LiteralInfo {
                    using T = std::remove_cvref_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, parser::Char>) {
                        auto const c = value.code_point;
                        // A lone surrogate in unicode mode must not match half of a pair, which a
                        // search by units cannot tell apart.
                        if (m_unicode && parser::is_surrogate(c))
                            return opaque();
                        Utf16Units units;
                        vm::append_utf16(units, c);
                        return single(std::move(units));
                    } else if constexpr (std::is_same_v<T, parser::Assertion> || std::is_same_v<T, parser::Lookaround>) {
                        // These consume no text, so they leave the run unbroken. What a lookaround
                        // contains is ignored, as it need not lie within the match, or, when
                        // negated, must not occur there.
                        return zero_width();
                    } else if constexpr (std::is_same_v<T, parser::Group> || std::is_same_v<T, parser::NonCapturingGroup>) {
                        return disjunction(value.disjunction);
                    } else if constexpr (std::is_same_v<T, parser::ModifierGroup>) {
                        auto const& m = value.modifiers;
                        // The literal search applies one case rule to the whole string, so text
                        // under a changed rule cannot be used. Other modifiers do not matter here.
                        if (m.add_ignore_case || m.remove_ignore_case)
                            return opaque();
                        return disjunction(value.disjunction);
                    } else {
                        // Other atoms have no single fixed text, so they count as unknown and
                        // break the run.
                        return opaque();
                    }
                },
                node.value);
        }

        bool m_unicode{false};
        bool m_gave_up{false};
        std::uint64_t m_work_left{WORK_BUDGET};
        StackGuard m_stack_guard;
    };

}

ak::Vector<Utf16Units> required_literals(parser::Disjunction const& root, Flags flags)
{
    Analysis analysis(flags);
    auto info = analysis.disjunction(root);
    // A walk that ran out of budget may hold a partial list, so it is discarded. Otherwise the
    // strings come longest first.
    if (analysis.gave_up())
        return {};
    return std::move(info.required);
}

}
