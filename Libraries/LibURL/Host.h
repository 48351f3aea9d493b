#pragma once

// A host as the first half holds it: an address, a domain's text or the
// empty host.

#include <AK/Array.h>
#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/Types.h>
#include <AK/Variant.h>

namespace URL {

using IPv4Address = u32;
using IPv6Address = Array<u16, 8>;

class Host {
public:
    using Value = Variant<IPv4Address, IPv6Address, String, Empty>;

    explicit Host(Value value)
        : m_value(move(value))
    {
    }

    Value const& value() const { return m_value; }

    // Only a domain that is not empty has one.
    Optional<String> registrable_domain() const;

private:
    Value m_value;
};

}
