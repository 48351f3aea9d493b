#pragma once

// Turns one piece of a URL pattern component into the form the URL parser
// gives it, by running the parser over a fixed dummy URL. Pattern parsing
// calls these on every piece of fixed text; matching an init calls them on
// the init's fields.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/pattern_parser.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <optional>
#include <string_view>

namespace url::pattern {

// Each returns an empty value unchanged without parsing.
Result<ak::String> canonicalize_protocol(std::string_view);
ak::String canonicalize_username(std::string_view);
ak::String canonicalize_password(std::string_view);
Result<ak::String> canonicalize_hostname(std::string_view);
Result<ak::String> canonicalize_ipv6_hostname(std::string_view);
// No protocol stands for the empty scheme, which has no default port.
Result<ak::String> canonicalize_port(std::string_view, std::optional<std::string_view> protocol = {});
ak::String canonicalize_pathname(std::string_view);
Result<ak::String> canonicalize_opaque_pathname(std::string_view);
ak::String canonicalize_search(std::string_view);
ak::String canonicalize_hash(std::string_view);

// The canonicalisers as the pattern parser's encoding callbacks.
enum class Canonicalizer : std::uint8_t {
    Protocol,
    Username,
    Password,
    Hostname,
    Ipv6Hostname,
    Port,
    Pathname,
    OpaquePathname,
    Search,
    Hash,
};
EncodingCallback encoding_callback(Canonicalizer);

}
