#pragma once

// The public suffix list that Debian's libpsl carries built in, and the
// registrable domains it gives.

#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/StringView.h>

struct psl_ctx_st;

namespace URL {

class PublicSuffixData {
public:
    // Made once, on first use, from any thread.
    static PublicSuffixData const& the();

    // The public suffix and one label before it, with the host's trailing
    // dot kept; none for a public suffix itself, or what has no suffix.
    Optional<String> lookup(StringView host) const;

private:
    explicit PublicSuffixData(psl_ctx_st const*);

    bool is_public_suffix(char const* nul_terminated) const;

    psl_ctx_st const* m_context;
};

}
