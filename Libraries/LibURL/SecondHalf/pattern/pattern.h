#pragma once

// A URL pattern: eight compiled components, created from a constructor
// string or an init, and matched against URLs given as strings, inits or
// parsed records.

#include <LibURL/SecondHalf/pattern/component.h>
#include <LibURL/SecondHalf/pattern/init.h>
#include <LibURL/SecondHalf/url/types.h>
#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace url::pattern {

// A string input or an init input; URL records arrive as their own overload.
using URLPatternInput = std::variant<ak::String, URLPatternInit>;

inline constexpr std::size_t component_count = 8;

struct URLPatternResult {
    ak::Vector<URLPatternInput> inputs;
    // Protocol, username, password, hostname, port, pathname, search, hash.
    std::array<URLPatternComponentResult, component_count> components;
};

// A match answer: an error text, or a result that may be no match.
using MatchResult = Result<std::optional<URLPatternResult>>;

class URLPattern {
public:
    // case_sensitive 0 makes the pathname, search and hash ignore case.
    static Result<URLPattern> create(URLPatternInput const&, std::optional<std::string_view> base_url, std::uint8_t case_sensitive);

    MatchResult match(URLPatternInput const&, std::optional<std::string_view> base_url) const;
    std::optional<URLPatternResult> match(URLView) const;

    // Index 0 is the protocol, 7 the hash.
    Component const& component(std::size_t index) const { return m_components.at(index); }
    bool has_regexp_groups() const;

private:
    explicit URLPattern(std::array<Component, component_count> components)
        : m_components(std::move(components))
    {
    }

    std::optional<URLPatternResult> match_components(ak::Vector<URLPatternInput> inputs, std::array<ak::String, component_count> const& strings) const;

    std::array<Component, component_count> m_components;
};

}
