#pragma once

// Turns one component's pattern text into its list of parts, passing every
// piece of fixed text through the component's encoding callback.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace url::pattern {

// Stands for the empty string in a code-point option.
inline constexpr std::uint32_t no_code_point = 0xffffffff;

struct PatternOptions {
    // Where a segment ends.
    std::uint32_t delimiter_code_point{no_code_point};
    // What may stand before a name or group as its implicit prefix.
    std::uint32_t prefix_code_point{no_code_point};
    bool ignore_case{false};
};

enum class PartType : std::uint8_t {
    FixedText = 0,
    Regexp = 1,
    SegmentWildcard = 2,
    FullWildcard = 3,
};

enum class PartModifier : std::uint8_t {
    None = 0,
    Optional = 1,
    ZeroOrMore = 2,
    OneOrMore = 3,
};

struct Part {
    // The encoded text of fixed text, a regexp part's expression, empty for
    // the wildcards.
    ak::String value;
    // Empty for fixed text.
    ak::String name;
    ak::String prefix;
    ak::String suffix;
    PartType type{PartType::FixedText};
    PartModifier modifier{PartModifier::None};

    bool operator==(Part const&) const = default;
};

// The component's canonicaliser: the encoded text, or why it cannot be.
using EncodingCallback = std::function<Result<ak::String>(std::string_view)>;

// The text of the full wildcard's expression.
inline constexpr std::string_view full_wildcard_regexp_value = ".*";

// The UTF-8 of a code-point option; none for no_code_point.
std::optional<ak::String> code_point_option_text(std::uint32_t code_point);

// Fails with the tokenizer's text, a missing or duplicate token or name, or
// the first text the callback returns.
Result<ak::Vector<Part>> parse_pattern_string(std::string_view input, PatternOptions const&, EncodingCallback);

}
