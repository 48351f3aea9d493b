/*
 * Fills a result's component fields in layers: the starting values, then what the base URL lends,
 * then the init's own fields, a later layer overwriting an earlier one. URL mode canonicalises the
 * init's fields, while pattern mode keeps them as written and escapes what comes from the base.
 * The order of steps matters: the port and pathname steps read the protocol settled before them,
 * and the pathname step reads the parsed base. A processor serves one run, since the result is
 * moved out at the end.
 */
#include <LibURL/SecondHalf/origin.h>
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/init.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <LibURL/SecondHalf/url/types.h>

namespace url::pattern {

namespace {

    class InitProcessor {
    public:
        InitProcessor(URLPatternInit const& init, ProcessType type)
            : m_init(init)
            , m_type(type)
        {
        }

        Result<URLPatternInit> run(URLPatternInit const& starting)
        {
            m_result = starting;
            // The starting values may carry a base URL of their own, which must not pass into the
            // result.
            m_result.base_url.reset();

            if (m_init.base_url) {
                m_base = URL::parse(std::string_view(*m_init.base_url));
                if (!m_base) {
                    ak::String text("Invalid base URL '");
                    text += *m_init.base_url;
                    text += "' provided for URLPattern";
                    return ErrorText{std::move(text)};
                }
                take_from_base(*m_base);
            }

            if (m_init.protocol) {
                // One colon goes, so "https:" and "https" give the same protocol.
                auto const stripped = strip_suffix(*m_init.protocol, ':');
                if (is_url_mode())
                    m_result.protocol = AK_RESULT_TRY(canonicalize_protocol(stripped));
                else
                    m_result.protocol = ak::String(stripped);
            }
            if (m_init.username)
                m_result.username = is_url_mode() ? canonicalize_username(*m_init.username) : *m_init.username;
            if (m_init.password)
                m_result.password = is_url_mode() ? canonicalize_password(*m_init.password) : *m_init.password;
            if (m_init.hostname)
                m_result.hostname = is_url_mode() ? AK_RESULT_TRY(canonicalize_hostname(*m_init.hostname)) : *m_init.hostname;

            // An absent protocol reads as empty from here on, and process_pathname treats empty
            // like a special scheme.
            ak::String const protocol = m_result.protocol.value_or(ak::String());
            if (m_init.port)
                m_result.port = is_url_mode() ? AK_RESULT_TRY(canonicalize_port(*m_init.port, std::string_view(protocol))) : *m_init.port;
            if (m_init.pathname)
                m_result.pathname = AK_RESULT_TRY(process_pathname(*m_init.pathname, protocol));
            if (m_init.search) {
                auto const stripped = strip_prefix(*m_init.search, '?');
                m_result.search = is_url_mode() ? canonicalize_search(stripped) : ak::String(stripped);
            }
            if (m_init.hash) {
                auto const stripped = strip_prefix(*m_init.hash, '#');
                m_result.hash = is_url_mode() ? canonicalize_hash(stripped) : ak::String(stripped);
            }
            return std::move(m_result);
        }

    private:
        bool is_url_mode() const { return m_type == ProcessType::Url; }

        static std::string_view strip_suffix(std::string_view text, char suffix)
        {
            if (!text.empty() && text.back() == suffix)
                text.remove_suffix(1);
            return text;
        }

        static std::string_view strip_prefix(std::string_view text, char prefix)
        {
            if (!text.empty() && text.front() == prefix)
                text.remove_prefix(1);
            return text;
        }

        // Base texts are URL text: in pattern mode they must match
        // themselves, so pattern syntax in them is escaped.
        ak::String processed(std::string_view text) const { return is_url_mode() ? ak::String(text) : escape_pattern_string(text); }

        // A component is inherited only while the init names neither it nor one before it in the
        // order protocol, hostname, port, pathname, search, hash. An init holding just a pathname
        // takes protocol, hostname and port from the base, while search and hash stay as the
        // starting values left them.
        void take_from_base(URL const& base)
        {
            auto const& init = m_init;
            if (!init.protocol)
                m_result.protocol = processed(base.scheme());
            // Credentials are inherited in URL mode alone. In pattern mode they stay absent, which
            // URLPattern::create later turns into "*". A username in the init also stops the
            // base's password from coming over.
            if (is_url_mode() && !init.protocol && !init.hostname && !init.port && !init.username) {
                m_result.username = ak::String(base.has_host() ? base.username() : std::string_view{});
                if (!init.password)
                    m_result.password = ak::String(base.has_host() ? base.password() : std::string_view{});
            }
            if (!init.protocol && !init.hostname)
                m_result.hostname = processed(base.host().value_or(std::string_view{}));
            if (!init.protocol && !init.hostname && !init.port) {
                // A base without a port gives an empty text, not an absent field, so create does
                // not widen it to "*".
                ak::String port;
                if (auto const value = base.port())
                    append_decimal(port, *value);
                m_result.port = std::move(port);
            }
            if (!init.protocol && !init.hostname && !init.port && !init.pathname)
                m_result.pathname = processed(base.path());
            if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
                m_result.search = processed(base.query().value_or(std::string_view{}));
            if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
                m_result.hash = processed(base.fragment().value_or(std::string_view{}));
        }

        bool is_absolute_pathname(std::string_view pathname) const
        {
            if (!pathname.empty() && pathname.front() == '/')
                return true;
            if (is_url_mode() || pathname.size() < 2)
                return false;
            // Pattern text may escape the leading slash or open a group with it, so "\/a" and
            // "{/a}" count as absolute too.
            return (pathname[0] == '\\' || pathname[0] == '{') && pathname[1] == '/';
        }

        Result<ak::String> process_pathname(std::string_view pathname, std::string_view protocol) const
        {
            ak::String result(pathname);
            // A relative pathname replaces what follows the base path's last slash: "c" against
            // "/a/b" gives "/a/c". This holds even when the init names its own hostname. Without a
            // slash in the base path, the pathname stays as it is.
            if (m_base && !m_base->has_opaque_path() && !is_absolute_pathname(pathname)) {
                auto const base_path = processed(m_base->path());
                auto const slash = base_path.rfind('/');
                if (slash != ak::String::npos)
                    result = base_path.substr(0, slash + 1) + result;
            }
            // Pattern text is left unencoded here, because create hands each component's compile
            // step an encoding callback.
            if (!is_url_mode())
                return result;
            if (protocol.empty() || is_special_scheme(protocol))
                return canonicalize_pathname(result);
            return canonicalize_opaque_pathname(result);
        }

        // Borrowed, so the init must outlive the processor.
        URLPatternInit const& m_init;
        ProcessType m_type;
        URLPatternInit m_result;
        std::optional<URL> m_base;
    };

}

URLPatternInit empty_components()
{
    // Unlike a default-constructed init, whose fields are absent, this has eight present but empty
    // texts, so a caller starting from it can read each component field without a check.
    return {ak::String(), ak::String(), ak::String(), ak::String(), ak::String(), ak::String(), ak::String(), ak::String(), std::nullopt};
}

Result<URLPatternInit> process_init(URLPatternInit const& init, ProcessType type, URLPatternInit const& starting)
{
    return InitProcessor(init, type).run(starting);
}

}
