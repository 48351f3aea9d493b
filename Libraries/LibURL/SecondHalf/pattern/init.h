#pragma once

// The nine-field description of a URL pattern or of a URL to match, and the
// processing that fills it from a base URL and the caller's fields.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <cstdint>
#include <optional>

namespace url::pattern {

// Absent and empty are different.
struct URLPatternInit {
    std::optional<ak::String> protocol{};
    std::optional<ak::String> username{};
    std::optional<ak::String> password{};
    std::optional<ak::String> hostname{};
    std::optional<ak::String> port{};
    std::optional<ak::String> pathname{};
    std::optional<ak::String> search{};
    std::optional<ak::String> hash{};
    std::optional<ak::String> base_url{};

    bool operator==(URLPatternInit const&) const = default;
};

enum class ProcessType : std::uint8_t {
    // The fields are pattern text.
    Pattern = 0,
    // The fields are URL text, canonicalised as the URL parser would.
    Url = 1,
};

// The component fields of an init with every one of them empty: where
// matching an init starts from.
URLPatternInit empty_components();

// The result never has a base URL.
// The result starts from the starting values' component fields, before the
// base and the init fill it.
Result<URLPatternInit> process_init(URLPatternInit const&, ProcessType, URLPatternInit const& starting = {});

}
