/*
 * Works out the origin of a URL, writes origins as text and decides whether two are same-site.
 * origin_of picks a tuple or an opaque origin from the scheme, and for blob: looks at the URL held
 * in the path. Opaque origins are told apart by random bytes alone, while tuple origins are
 * reduced to a Site before they are compared. The registrable domain behind a Site comes from a
 * foreign function that answers through a callback.
 */
#include <AK/FFI/Utf8.h>
#include <AK/SecondHalf/Panic.h>
#include <LibURL/FFI/URL.h>
#include <LibURL/SecondHalf/origin.h>
#include <cerrno>
#include <sys/random.h>

namespace url {

namespace {

    void fill_random(std::array<std::uint8_t, 16>& bytes)
    {
        // getrandom may return fewer bytes than asked. If the first call yields 10 of the 16, the
        // next asks for 6 at offset 10.
        for (std::size_t filled = 0; filled < bytes.size();) {
            auto const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                // A signal can interrupt the call before it delivers anything, so that case
                // retries. Other errors panic, since an identifier left partly zero could match
                // another origin's.
                if (errno == EINTR)
                    continue;
                ak::panic("the platform CSPRNG fills buffers");
            }
            filled += static_cast<std::size_t>(got);
        }
    }

    // The context must be the std::optional<ak::String> that registrable_domain passes in; it
    // stays empty if this callback is not run.
    void copy_registrable_domain(void* context, uint8_t const* text, size_t length)
    {
        std::string_view const domain{reinterpret_cast<char const*>(text), length};
        if (!ak_utf8_validate(domain.data(), domain.size()))
            ak::panic("a registrable domain is ASCII");
        static_cast<std::optional<ak::String>*>(context)->emplace(domain);
    }

    // A tuple origin's site: its scheme, its host's kind, and its registrable
    // domain or else its host text.
    struct Site {
        // Borrowed from the origin, so a Site must not outlive the TupleOrigin it came from.
        std::string_view scheme;
        HostKind kind;
        ak::String key;

        bool operator==(Site const&) const = default;
    };

    // The port is left out, so two ports on one host share a site. A host without a registrable
    // domain, such as an IP address, must match by its whole text.
    Site site_of(TupleOrigin const& origin)
    {
        auto key = registrable_domain(origin.host.kind, origin.host.text);
        return {origin.scheme, origin.host.kind, key ? std::move(*key) : origin.host.text};
    }

}

Origin Origin::new_opaque(bool from_file_url)
{
    OpaqueOrigin opaque{from_file_url, {}};
    fill_random(opaque.identifier);
    return Origin(opaque);
}

Origin Origin::new_tuple(std::string_view scheme, HostKind kind, std::string_view host, std::optional<std::uint16_t> port)
{
    return Origin(TupleOrigin{ak::String(scheme), {kind, ak::String(host)}, std::nullopt, port});
}

ak::String Origin::serialize() const
{
    if (is_opaque())
        return "null";
    auto const& t = tuple();
    ak::String out = t.scheme;
    out += "://";
    out += t.host.text;
    if (t.port) {
        out += ':';
        append_decimal(out, *t.port);
    }
    return out;
}

bool Origin::is_same_site(Origin const& a, Origin const& b)
{
    // An opaque origin never matches a tuple, and from_file_url plays no part.
    if (a.is_opaque() || b.is_opaque())
        return a.is_opaque() && b.is_opaque() && a.opaque().identifier == b.opaque().identifier;
    return site_of(a.tuple()) == site_of(b.tuple());
}

Origin origin_of(URLView url)
{
    auto const scheme = url.scheme();
    if (scheme == "blob") {
        // Just three inner schemes pass their origin on, so a blob: inside a blob: ends here and
        // the recursion goes one level deep.
        auto const inner = URL::parse(url.path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https" || inner->scheme() == "file"))
            return origin_of(inner->view());
        return Origin::new_opaque(false);
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
        return Origin::new_tuple(scheme, url.has_host() ? url.host_kind() : HostKind::Domain, url.host().value_or(""), url.port());
    if (scheme == "file") {
        if (url_file_urls_have_tuple_origin())
            return Origin::new_tuple("file", HostKind::Domain, "", std::nullopt);
        return Origin::new_opaque(true);
    }
    if (scheme == "resource")
        return Origin::new_tuple("resource", HostKind::Domain, "", std::nullopt);
    return Origin::new_opaque(false);
}

std::optional<ak::String> registrable_domain(HostKind kind, std::string_view host)
{
    // Hosts that are not domains have no public suffix, so the foreign function is not asked about
    // them.
    if (kind != HostKind::Domain || host.empty())
        return std::nullopt;
    std::optional<ak::String> result;
    url_registrable_domain(reinterpret_cast<uint8_t const*>(host.data()), host.size(), &result, copy_registrable_domain);
    return result;
}

bool is_special_scheme(std::string_view scheme) { return scheme_type_from(scheme) != SchemeType::NotSpecial; }

std::optional<std::uint16_t> special_scheme_default_port(std::string_view scheme) { return default_port(scheme_type_from(scheme)); }

}
