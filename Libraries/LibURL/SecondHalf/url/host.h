#pragma once

// The host parser: domains through IDNA, IPv4 and IPv6 addresses, and the
// opaque hosts of URLs that are not special.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/types.h>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace url {

// Appends the host's serialization to out and returns its kind, or none on
// failure, leaving out as it was.
std::optional<HostKind> parse_host(InputView, bool is_opaque, ak::String& out);

std::optional<std::uint32_t> parse_ipv4(std::string_view ascii);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view ascii);
void serialize_ipv4(std::uint32_t address, ak::String& out);
void serialize_ipv6(std::array<std::uint16_t, 8> const& pieces, ak::String& out);

}
