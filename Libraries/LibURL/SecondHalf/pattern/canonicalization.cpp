/*
 * Normalises single URL components by letting the URL parser work on a copy of a dummy URL and
 * reading the result back. Most functions copy the dummy, prepare the part in question, start the
 * parser in the state for that part and return what it left there. The protocol takes a full parse
 * instead, the user name and password go through setters, and the IPv6 hostname gets a character
 * check with no parse. encoding_callback gives all of them one callable type for the pattern
 * parser.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/url/parser.h>

namespace url::pattern {

namespace {

    // A host under the reserved .invalid top-level domain can never name a
    // real host, so nothing about it leaks into a canonical text.
    constexpr std::string_view dummy_host = "dummy.invalid";
    constexpr std::string_view dummy_url_text = "https://dummy.invalid/";

    // Parsed once, on first use; C++ makes the initialisation of a local static safe across
    // threads.
    URL const& dummy_url_template()
    {
        static URL const dummy = [] {
            auto parsed = URL::parse(dummy_url_text);
            if (!parsed)
                ak::panic("assertion failed: the dummy URL parses");
            return std::move(*parsed);
        }();
        return dummy;
    }

    // Returns a copy, so that a caller's changes do not reach the shared template.
    URL dummy_url() { return dummy_url_template(); }

    // False means the parser rejected the value. Callers that return a plain string discard it,
    // the others turn it into an error.
    bool run_state_override(URL& url, std::string_view value, ParserState state)
    {
        return URL::set_with_state_override(url, InputView(value), static_cast<std::uint8_t>(state));
    }

    std::string_view present_or_panic(std::optional<std::string_view> text, char const* message)
    {
        if (!text)
            ak::panic(message);
        return *text;
    }

    ErrorText error(std::string_view text) { return ErrorText{ak::String(text)}; }

}

Result<ak::String> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return ak::String();
    ak::String text(value);
    text += "://";
    text += dummy_host;
    auto const parsed = URL::parse(std::string_view(text));
    if (!parsed)
        return error("Failed to canonicalize URL protocol string");
    return ak::String(parsed->scheme());
}

ak::String canonicalize_username(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    url.set_username(value);
    return ak::String(url.username());
}

ak::String canonicalize_password(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    url.set_password(value);
    return ak::String(url.password());
}

Result<ak::String> canonicalize_hostname(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    if (!run_state_override(url, value, ParserState::Hostname))
        return error("Failed to canonicalize URL hostname string");
    return ak::String(url.host().value_or(std::string_view{}));
}

// Works character by character, so it also accepts a fragment of an address. "[::AB]" becomes
// "[::ab]", while a '.' or a '%' is an error.
Result<ak::String> canonicalize_ipv6_hostname(std::string_view value)
{
    ak::String result;
    result.reserve(value.size());
    for (char const character : value) {
        if (ascii_hex_digit_value(static_cast<unsigned char>(character)) < 0 && character != ':' && character != '[' && character != ']')
            return error("Failed to canonicalize IPv6 hostname string");
        result += ascii_lowercase(character);
    }
    return result;
}

Result<ak::String> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    // The scheme must be in place before the run, because the parser drops a port that is the
    // scheme's default. With "https", "443" leaves no port and the result is empty, while "8080"
    // comes back as "8080".
    url.set_scheme(protocol.value_or(std::string_view{}));
    if (!run_state_override(url, value, ParserState::Port))
        return error("Failed to canonicalize port string");
    ak::String result;
    if (auto const port = url.port())
        append_decimal(result, *port);
    return result;
}

ak::String canonicalize_pathname(std::string_view value)
{
    if (value.empty())
        return ak::String();
    bool const leading_slash = value.front() == '/';
    ak::String modified;
    // A value without a leading slash is a piece from inside a path. The '/' lets the path start,
    // and the '-' keeps a leading ".." from being read as a parent segment: "../x" runs as
    // "/-../x" and comes back as "../x".
    if (!leading_slash)
        modified = "/-";
    modified += value;
    auto url = dummy_url();
    // The dummy has the path "/" already, which must go so that the result holds nothing but the
    // value's own path.
    url.clear_path();
    // Whatever the run makes of the text is the canonical form; it has no
    // failure of its own here.
    (void)run_state_override(url, modified, ParserState::PathStart);
    // The prefix comes off by position below. The cut is clamped to the path's length because
    // substr throws when it starts past the end, as it would for a path of just "/".
    auto const path = url.path();
    if (leading_slash)
        return ak::String(path);
    // The parser keeps "/-" as the path's first two code points.
    return ak::String(path.substr(std::min<std::size_t>(2, path.size())));
}

Result<ak::String> canonicalize_opaque_pathname(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    // Makes the path opaque before the run, so the text is kept as one string and not split into
    // segments.
    url.set_opaque_path({});
    if (!run_state_override(url, value, ParserState::OpaquePath))
        return error("Failed to canonicalize opaque pathname string");
    return ak::String(url.path());
}

ak::String canonicalize_search(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    // Starts from a query that is present but empty, which the read after the run relies on: an
    // absent one panics.
    url.set_query(std::string_view{});
    (void)run_state_override(url, value, ParserState::Query);
    return ak::String(present_or_panic(url.query(), "assertion failed: a query state run leaves a query"));
}

ak::String canonicalize_hash(std::string_view value)
{
    if (value.empty())
        return ak::String();
    auto url = dummy_url();
    url.set_fragment(std::string_view{});
    (void)run_state_override(url, value, ParserState::Fragment);
    return ak::String(present_or_panic(url.fragment(), "assertion failed: a fragment state run leaves a fragment"));
}

EncodingCallback encoding_callback(Canonicalizer canonicalizer)
{
    // Adapts the functions that cannot fail to the callback type, which returns a Result. The
    // pointer is captured by value, so the callback stays valid after this function returns.
    auto const wrap = [](ak::String (*function)(std::string_view)) -> EncodingCallback {
        return [function](std::string_view value) -> Result<ak::String> { return function(value); };
    };
    switch (canonicalizer) {
    case Canonicalizer::Protocol:
        return canonicalize_protocol;
    case Canonicalizer::Username:
        return wrap(canonicalize_username);
    case Canonicalizer::Password:
        return wrap(canonicalize_password);
    case Canonicalizer::Hostname:
        return canonicalize_hostname;
    case Canonicalizer::Ipv6Hostname:
        return canonicalize_ipv6_hostname;
    case Canonicalizer::Port:
        // A lambda is needed because a function pointer would lose the default argument. Ports in
        // patterns are thus canonicalised without a protocol, and "443" stays "443".
        return [](std::string_view value) { return canonicalize_port(value); };
    case Canonicalizer::Pathname:
        return wrap(canonicalize_pathname);
    case Canonicalizer::OpaquePathname:
        return canonicalize_opaque_pathname;
    case Canonicalizer::Search:
        return wrap(canonicalize_search);
    case Canonicalizer::Hash:
        return wrap(canonicalize_hash);
    }
    ak::panic("a canonicalizer is one of its ten values");
}

}
