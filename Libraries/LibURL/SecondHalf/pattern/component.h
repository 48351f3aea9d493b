#pragma once

// One compiled URL pattern component: its normalised pattern string, the
// names of its groups and its regular expression, shared by every copy.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/expression.h>
#include <LibURL/SecondHalf/pattern/pattern_parser.h>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace url::pattern {

// Group names in byte order, so "10" comes before "2".
using GroupMap = std::map<ak::String, std::optional<ak::String>, std::less<>, ak::Allocator<std::pair<ak::String const, std::optional<ak::String>>>>;

struct URLPatternComponentResult {
    ak::String input;
    GroupMap groups;
};

// One value per group name, in name-list order; absent for a group that
// took no part in the match.
using ComponentCaptures = ak::Vector<std::optional<ak::String>>;

class Component {
public:
    // Fails with the pattern parser's text or "RegExp compile error: " and
    // the engine's.
    static Result<Component> compile(std::string_view pattern, EncodingCallback, PatternOptions const&);

    std::optional<ComponentCaptures> exec(std::string_view input) const;
    URLPatternComponentResult create_match_result(std::string_view input, ComponentCaptures const&) const;
    bool test(std::string_view input) const;
    // For the protocol component: whether it matches any special scheme.
    bool matches_special_scheme() const;

    ak::String const& pattern_string() const { return m_pattern_string; }
    ak::Vector<ak::String> const& group_name_list() const { return m_group_name_list; }
    bool has_regexp_groups() const { return m_has_regexp_groups; }

private:
    ak::String m_pattern_string;
    ak::Vector<ak::String> m_group_name_list;
    std::shared_ptr<CompiledExpression> m_regular_expression;
    bool m_has_regexp_groups{false};
};

}
