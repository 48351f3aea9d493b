#include <VavIvizu/regex/required_literals.h>
#include <VavIvizu/stack_guard.h>
#include <VavIvizu/vm/search_hints.h>
#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace regex {

namespace {

    constexpr std::size_t REPEAT_CUT = 64;
    constexpr std::size_t COMMON_SUBSTRING_LIMIT = 64;
    constexpr std::size_t LIST_LIMIT = 16;

    using View = std::u16string_view;

    View view(Utf16Units const& units) { return {reinterpret_cast<char16_t const*>(units.data()), units.size()}; }

    bool contains(Utf16Units const& haystack, Utf16Units const& needle) { return view(haystack).find(view(needle)) != View::npos; }

    ak::Vector<Utf16Units> normalized(ak::Vector<Utf16Units> list)
    {
        std::erase_if(list, [](Utf16Units const& units) { return units.empty(); });
        std::sort(list.begin(), list.end(), [](Utf16Units const& a, Utf16Units const& b) {
            if (a.size() != b.size())
                return a.size() > b.size();
            return a < b;
        });
        ak::Vector<Utf16Units> kept;
        for (auto& candidate : list) {
            if (kept.size() == LIST_LIMIT)
                break;
            if (std::none_of(kept.begin(), kept.end(), [&](Utf16Units const& k) { return contains(k, candidate); }))
                kept.push_back(std::move(candidate));
        }
        return kept;
    }

    LiteralInfo opaque() { return {}; }
    LiteralInfo zero_width() { return {{}, Utf16Units{}}; }

    // The distinct strings of the greatest length P ≤ 64 that x and y share,
    // in ascending order.
    ak::Vector<Utf16Units> longest_common_substrings(Utf16Units const& x, Utf16Units const& y)
    {
        auto const& shorter = x.size() <= y.size() ? x : y;
        auto const& longer = x.size() <= y.size() ? y : x;
        auto const limit = std::min({x.size(), y.size(), COMMON_SUBSTRING_LIMIT});
        for (auto length = limit; length >= 1; --length) {
            std::unordered_set<View> windows;
            for (std::size_t i = 0; i + length <= shorter.size(); ++i)
                windows.insert(view(shorter).substr(i, length));
            std::unordered_set<View> shared;
            for (std::size_t i = 0; i + length <= longer.size(); ++i) {
                auto const window = view(longer).substr(i, length);
                if (windows.contains(window))
                    shared.insert(window);
            }
            if (shared.empty())
                continue;
            ak::Vector<Utf16Units> result;
            for (auto const& window : shared)
                result.emplace_back(window.begin(), window.end());
            std::sort(result.begin(), result.end());
            return result;
        }
        return {};
    }

    class Analysis {
    public:
        explicit Analysis(Flags flags)
            : m_unicode(flags.unicode_mode())
        {
        }

        LiteralInfo disjunction(parser::Disjunction const& node)
        {
            if (m_stack_guard.is_nearly_exhausted() || node.alternatives.empty())
                return opaque();
            auto info = alternative(node.alternatives[0]);
            for (std::size_t n = 1; n < node.alternatives.size(); ++n) {
                auto const other = alternative(node.alternatives[n]);
                if (info.exact && !(other.exact && *other.exact == *info.exact))
                    info.exact.reset();
                ak::Vector<Utf16Units> combined;
                for (auto const& x : info.required) {
                    for (auto const& y : other.required) {
                        for (auto& units : normalized(longest_common_substrings(x, y)))
                            combined.push_back(std::move(units));
                    }
                }
                info.required = normalized(std::move(combined));
                if (info.required.empty() && !info.exact)
                    return opaque();
            }
            if (info.exact && !info.exact->empty()) {
                info.required.push_back(*info.exact);
                info.required = normalized(std::move(info.required));
            }
            return info;
        }

    private:
        LiteralInfo alternative(parser::Alternative const& node)
        {
            std::optional<Utf16Units> exact = Utf16Units{};
            Utf16Units run;
            ak::Vector<Utf16Units> collected;
            for (auto const& t : node.terms) {
                auto info = term(t);
                if (info.exact) {
                    if (exact)
                        exact->insert(exact->end(), info.exact->begin(), info.exact->end());
                    run.insert(run.end(), info.exact->begin(), info.exact->end());
                    continue;
                }
                exact.reset();
                if (!run.empty())
                    collected.push_back(std::exchange(run, {}));
                for (auto& units : info.required)
                    collected.push_back(std::move(units));
            }
            if (!run.empty())
                collected.push_back(std::move(run));
            if (exact && !exact->empty())
                collected.push_back(*exact);
            return {normalized(std::move(collected)), std::move(exact)};
        }

        LiteralInfo term(parser::Term const& node)
        {
            auto info = atom(node.atom);
            if (!node.quantifier)
                return info;
            auto const& quantifier = *node.quantifier;
            if (quantifier.min == 0)
                return opaque();
            LiteralInfo result{info.required, {}};
            if (info.exact && !info.exact->empty()) {
                auto const& unit = *info.exact;
                Utf16Units repeated;
                for (std::uint32_t n = 0; n < quantifier.min && repeated.size() < REPEAT_CUT; ++n)
                    repeated.insert(repeated.end(), unit.begin(), unit.end());
                if (repeated.size() > REPEAT_CUT)
                    repeated.resize(REPEAT_CUT);
                result.required.push_back(std::move(repeated));
            }
            if (info.exact && quantifier.max == quantifier.min && std::uint64_t{quantifier.min} * info.exact->size() <= REPEAT_CUT) {
                Utf16Units repeated;
                for (std::uint32_t n = 0; n < quantifier.min; ++n)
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
                        if (m_unicode && c >= 0xD800 && c <= 0xDFFF)
                            return opaque();
                        Utf16Units units;
                        vm::append_utf16(units, c);
                        return {{units}, units};
                    } else if constexpr (std::is_same_v<T, parser::Assertion> || std::is_same_v<T, parser::Lookaround>) {
                        return zero_width();
                    } else if constexpr (std::is_same_v<T, parser::Group> || std::is_same_v<T, parser::NonCapturingGroup>) {
                        return disjunction(value.disjunction);
                    } else if constexpr (std::is_same_v<T, parser::ModifierGroup>) {
                        auto const& m = value.modifiers;
                        if (m.add_ignore_case || m.remove_ignore_case)
                            return opaque();
                        return disjunction(value.disjunction);
                    } else {
                        return opaque();
                    }
                },
                node.value);
        }

        bool m_unicode{false};
        StackGuard m_stack_guard;
    };

}

ak::Vector<Utf16Units> required_literals(parser::Disjunction const& root, Flags flags)
{
    return Analysis(flags).disjunction(root).required;
}

}
