#pragma once

// The basic URL parser, writing the record's serialization as it goes.

#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/types.h>
#include <cstdint>
#include <optional>
#include <string_view>

namespace url {

enum class ParserState : std::uint8_t {
    SchemeStart = 0,
    Scheme = 1,
    NoScheme = 2,
    SpecialRelativeOrAuthority = 3,
    PathOrAuthority = 4,
    Relative = 5,
    RelativeSlash = 6,
    SpecialAuthoritySlashes = 7,
    SpecialAuthorityIgnoreSlashes = 8,
    Authority = 9,
    Host = 10,
    Hostname = 11,
    Port = 12,
    File = 13,
    FileSlash = 14,
    FileHost = 15,
    PathStart = 16,
    Path = 17,
    OpaquePath = 18,
    Query = 19,
    Fragment = 20,
};

inline constexpr std::uint8_t no_state_override = 255;

// Fills url (empty for a plain parse) or, with a state override, changes
// it. False is failure, and also the state-override runs that the URL
// Standard ends without change on an empty host or port. The encoding label
// is none for UTF-8; an unknown label stops the process.
bool basic_url_parse(InputView input, URL& url, std::optional<URLView> base, std::optional<std::string_view> encoding, std::optional<ParserState> state_override);

}
