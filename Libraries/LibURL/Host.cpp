/*
 * Looks up a non-empty domain in the shared public suffix data, while addresses and the empty host
 * give none.
 */
#include <AK/Assertions.h>
#include <LibURL/Host.h>
#include <LibURL/PublicSuffixData.h>

namespace URL {

Optional<String> Host::registrable_domain() const
{
    if (!m_value.has<String>())
        return {};
    auto const& domain = m_value.get<String>();
    if (domain.is_empty())
        return {};
    auto registrable_domain = PublicSuffixData::the().lookup(domain);
    // Stops the program on a non-ASCII result.
    if (registrable_domain.has_value())
        VERIFY(registrable_domain->view().is_ascii());
    return registrable_domain;
}

}
