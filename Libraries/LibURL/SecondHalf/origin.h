#pragma once

// Origins of URLs: tuples of scheme, host and port, or opaque origins told
// apart by 16 random bytes; their serialization and same-site comparison.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/url/types.h>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace url {

struct OriginHost {
    HostKind kind{HostKind::Domain};
    ak::String text;

    bool operator==(OriginHost const&) const = default;
};

struct TupleOrigin {
    ak::String scheme;
    OriginHost host;
    // None when made here; the first half may set it.
    std::optional<OriginHost> domain;
    std::optional<std::uint16_t> port;
};

struct OpaqueOrigin {
    bool from_file_url{false};
    std::array<std::uint8_t, 16> identifier{};
};

class Origin {
public:
    static Origin new_opaque(bool from_file_url);
    static Origin new_tuple(std::string_view scheme, HostKind, std::string_view host, std::optional<std::uint16_t> port);
    // As the other half describes it, identifier and domain included.
    static Origin from_parts(std::variant<TupleOrigin, OpaqueOrigin> value) { return Origin(std::move(value)); }

    bool is_opaque() const { return std::holds_alternative<OpaqueOrigin>(m_value); }
    TupleOrigin const& tuple() const { return std::get<TupleOrigin>(m_value); }
    OpaqueOrigin const& opaque() const { return std::get<OpaqueOrigin>(m_value); }

    ak::String serialize() const;
    static bool is_same_site(Origin const&, Origin const&);

private:
    explicit Origin(std::variant<TupleOrigin, OpaqueOrigin> value)
        : m_value(std::move(value))
    {
    }

    std::variant<TupleOrigin, OpaqueOrigin> m_value;
};

Origin origin_of(URLView);

// The public suffix and one label before it, asked of the first half; none
// for a host that is not a non-empty domain.
std::optional<ak::String> registrable_domain(HostKind, std::string_view host);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> special_scheme_default_port(std::string_view scheme);

}
