/*
 * Declares the conversion of UTF-16 domain names to ASCII under UTS #46, with checks and
 * processing modes that stay off unless the caller sets them.
 */
#pragma once

#include <AK/Error.h>
#include <AK/Span.h>
#include <AK/String.h>
#include <AK/Types.h>

namespace Unicode {

struct DomainToAsciiOptions {
    bool check_hyphens{false};
    bool check_bidi{false};
    bool check_joiners{false};
    bool use_std3_ascii_rules{false};
    bool transitional_processing{false};
    bool verify_dns_length{false};
    bool ignore_invalid_punycode{false};
};

// UTS #46 processing to ASCII; the result holds only ASCII.
ErrorOr<String> domain_to_ascii(Span<u16 const> code_units, DomainToAsciiOptions const&);

}
