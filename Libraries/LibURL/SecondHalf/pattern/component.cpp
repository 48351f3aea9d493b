/*
 * Compiles one component of a URL pattern and matches input against it. compile parses the pattern
 * into parts, and from those same parts derives the regular expression, the group names and the
 * normalised pattern string. exec returns captures in the order of the name list, and
 * create_match_result pairs them with the names again, so both depend on that order. Matching runs
 * on UTF-16 text, while inputs and results are UTF-8. A Component that did not come from compile
 * has no expression and matches nothing.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/component.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <LibURL/SecondHalf/url/input.h>
#include <algorithm>

namespace url::pattern {

namespace {

    // Borrows the vector's storage, so the vector must outlive the view and stay unchanged.
    std::u16string_view as_view(ak::Vector<char16_t> const& units) { return {units.data(), units.size()}; }

    // A capture may split a surrogate pair: its halves read as U+FFFD.
    ak::String to_utf8(std::u16string_view units)
    {
        ak::String text;
        InputView::utf16(units).append_utf8(text);
        return text;
    }

}

Result<Component> Component::compile(std::string_view pattern, EncodingCallback callback, PatternOptions const& options)
{
    auto const parts = AK_RESULT_TRY(parse_pattern_string(pattern, options, std::move(callback)));
    auto [expression_text, names] = generate_regular_expression_and_name_list(parts, options);
    auto compiled = CompiledExpression::compile(expression_text, options.ignore_case);
    if (compiled.is_error()) {
        ak::String text("RegExp compile error: ");
        text += compiled.error().text;
        return ErrorText{std::move(text)};
    }
    Component component;
    component.m_pattern_string = generate_pattern_string(parts, options);
    component.m_group_name_list = std::move(names);
    component.m_regular_expression = compiled.release_value();
    // Records whether the pattern holds a custom regular expression, as opposed to plain names and
    // wildcards.
    component.m_has_regexp_groups = std::any_of(parts.begin(), parts.end(), [](Part const& part) { return part.type == PartType::Regexp; });
    return component;
}

std::optional<ComponentCaptures> Component::exec(std::string_view input) const
{
    if (!m_regular_expression)
        return std::nullopt;
    auto const units = InputView(input).to_utf16();
    auto const text = as_view(units);
    // Pair 0 is the whole match, hence one more pair than there are groups. Two groups need 3
    // pairs, or 6 slots, and group 1 sits in slots 2 and 3. The count is widened before the
    // addition so that it cannot wrap.
    std::uint64_t const pair_count = std::uint64_t{m_regular_expression->capture_count()} + 1;
    ak::Vector<std::int32_t> captures(pair_count * 2, -1);
    if (!m_regular_expression->exec(text, captures))
        return std::nullopt;
    ComponentCaptures values;
    values.reserve(m_group_name_list.size());
    for (std::size_t group = 1; group <= m_group_name_list.size(); ++group) {
        if (group >= pair_count)
            ak::panic("assertion failed: every group name has a capture");
        auto const start = captures[group * 2];
        auto const end = captures[group * 2 + 1];
        // Slots still at -1 mean the group took no part. Equal offsets pass, so a group that
        // matched nothing gives an empty string and not an absent value. The sign is tested before
        // the cast to an unsigned type.
        if (start < 0 || end < 0 || start > end || static_cast<std::size_t>(end) > text.size()) {
            values.push_back(std::nullopt);
            continue;
        }
        values.push_back(to_utf8(text.substr(start, end - start)));
    }
    return values;
}

URLPatternComponentResult Component::create_match_result(std::string_view input, ComponentCaptures const& captures) const
{
    if (captures.size() != m_group_name_list.size())
        ak::panic("assertion failed: captures.size() == group_name_list.size()");
    URLPatternComponentResult result;
    result.input = ak::String(input);
    // If a name came up twice, the later capture would replace the earlier one.
    for (std::size_t i = 0; i < captures.size(); ++i)
        result.groups.insert_or_assign(m_group_name_list[i], captures[i]);
    return result;
}

bool Component::test(std::string_view input) const
{
    if (!m_regular_expression)
        return false;
    auto const units = InputView(input).to_utf16();
    return m_regular_expression->test(as_view(units));
}

bool Component::matches_special_scheme() const
{
    if (!m_regular_expression)
        return false;
    // The pattern itself is tested, not its text, so "http{s}?" counts as special because it
    // matches "http".
    static constexpr std::u16string_view special_schemes[] = {u"ftp", u"file", u"http", u"https", u"ws", u"wss"};
    return std::any_of(std::begin(special_schemes), std::end(special_schemes),
        [this](std::u16string_view scheme) { return m_regular_expression->test(scheme); });
}

}
