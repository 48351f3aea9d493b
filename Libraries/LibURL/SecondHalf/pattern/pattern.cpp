/*
 * Builds a URL pattern from a string or an init, and matches URLs against it. Creation reduces
 * either input to component texts, fills the gaps with "*" and compiles the protocol before the
 * pathname, whose rules depend on it. Matching reduces its input to eight strings in component
 * order, and match_components pairs them by index with the compiled components, all of which must
 * match. A URL that cannot be parsed is no match, whereas a base URL given alongside an init is an
 * error.
 */
#include <LibURL/SecondHalf/origin.h>
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/constructor_string_parser.h>
#include <LibURL/SecondHalf/pattern/pattern.h>
#include <algorithm>
#include <charconv>

namespace url::pattern {

namespace {

    PatternOptions const default_options{};
    // Dots bound the segments and no character counts as a group's prefix, so in "a.:b" the dot
    // stays fixed text. The case option does not reach the hostname.
    PatternOptions const hostname_options{'.', no_code_point, false};

    // Leading zeros count: "080" is port 80. The number must take the whole
    // text, and an unsigned one takes digits only.
    bool is_default_port_text(std::string_view scheme, std::string_view port)
    {
        auto const expected = special_scheme_default_port(scheme);
        if (!expected || port.empty())
            return false;
        std::uint16_t value = 0;
        // A number above 65535 sets the error, and "80a" leaves end short of the text's end, so
        // both answer false.
        auto const [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        return error == std::errc{} && end == port.data() + port.size() && value == *expected;
    }

    bool is_ipv6_pattern(std::string_view hostname)
    {
        if (hostname.size() < 2)
            return false;
        // The opening bracket may also be escaped or stand first in a group, as in "\[" and "{[".
        return hostname[0] == '[' || ((hostname[0] == '\\' || hostname[0] == '{') && hostname[1] == '[');
    }

    // The order must be that of m_components. An absent host, port, query or fragment becomes an
    // empty text, because the components run over strings and have no notion of absence.
    std::array<ak::String, component_count> component_strings_of(URLView url)
    {
        auto const text = [](std::optional<std::string_view> value) { return ak::String(value.value_or(std::string_view{})); };
        ak::String port;
        if (auto const value = url.port())
            append_decimal(port, *value);
        return {
            ak::String(url.scheme()),
            ak::String(url.has_host() ? url.username() : std::string_view{}),
            ak::String(url.has_host() ? url.password() : std::string_view{}),
            text(url.host()),
            std::move(port),
            ak::String(url.path()),
            text(url.query()),
            text(url.fragment()),
        };
    }

}

Result<URLPattern> URLPattern::create(URLPatternInput const& input, std::optional<std::string_view> base_url, std::uint8_t case_sensitive)
{
    URLPatternInit init;
    if (auto const* text = std::get_if<ak::String>(&input)) {
        init = AK_RESULT_TRY(parse_constructor_string(*text));
        // This has to wait for the parse, which shows whether the string names a protocol itself.
        if (!base_url && !init.protocol)
            return ErrorText{ak::String("Relative URLPattern constructor must provide one of baseURL or protocol")};
        // Storing the base as a field lets process_init treat string and init inputs alike.
        if (base_url)
            init.base_url = ak::String(*base_url);
    } else {
        if (base_url)
            return ErrorText{ak::String("Constructor with URLPatternInit should provide no baseURL")};
        init = std::get<URLPatternInit>(input);
    }

    auto processed = AK_RESULT_TRY(process_init(init, ProcessType::Pattern));
    // An absent field accepts anything, while an empty one stays empty. This must come before the
    // port check and the compile calls, which read the fields without testing them.
    for (auto* field : {&processed.protocol, &processed.username, &processed.password, &processed.hostname, &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
        if (!*field)
            *field = ak::String("*");
    }
    // A parsed URL drops its scheme's default port, so "https" with port "443" must become an
    // empty port or it would match no parsed URL. The test is on the pattern's text: a protocol
    // like "http{s}?" is not a special scheme's name and keeps its port.
    if (is_special_scheme(*processed.protocol) && is_default_port_text(*processed.protocol, *processed.port))
        processed.port = ak::String();

    PatternOptions compile_options{};
    compile_options.ignore_case = case_sensitive == 0;
    // With the slash as prefix, "/:id?" takes the slash into the group, so both are optional
    // together.
    PatternOptions pathname_options{'/', '/', compile_options.ignore_case};

    auto protocol = AK_RESULT_TRY(Component::compile(*processed.protocol, encoding_callback(Canonicalizer::Protocol), default_options));
    auto username = AK_RESULT_TRY(Component::compile(*processed.username, encoding_callback(Canonicalizer::Username), default_options));
    auto password = AK_RESULT_TRY(Component::compile(*processed.password, encoding_callback(Canonicalizer::Password), default_options));
    auto const hostname_canonicalizer = is_ipv6_pattern(*processed.hostname) ? Canonicalizer::Ipv6Hostname : Canonicalizer::Hostname;
    auto hostname = AK_RESULT_TRY(Component::compile(*processed.hostname, encoding_callback(hostname_canonicalizer), hostname_options));
    auto port = AK_RESULT_TRY(Component::compile(*processed.port, encoding_callback(Canonicalizer::Port), default_options));
    // The compiled protocol decides whether slashes divide the pathname and which canonicaliser
    // its fixed text goes through, so it must be compiled first. The other branch uses options
    // that carry just the case choice.
    auto pathname = protocol.matches_special_scheme()
        ? AK_RESULT_TRY(Component::compile(*processed.pathname, encoding_callback(Canonicalizer::Pathname), pathname_options))
        : AK_RESULT_TRY(Component::compile(*processed.pathname, encoding_callback(Canonicalizer::OpaquePathname), compile_options));
    auto search = AK_RESULT_TRY(Component::compile(*processed.search, encoding_callback(Canonicalizer::Search), compile_options));
    auto hash = AK_RESULT_TRY(Component::compile(*processed.hash, encoding_callback(Canonicalizer::Hash), compile_options));

    return URLPattern({std::move(protocol), std::move(username), std::move(password), std::move(hostname), std::move(port), std::move(pathname), std::move(search), std::move(hash)});
}

bool URLPattern::has_regexp_groups() const
{
    return std::any_of(m_components.begin(), m_components.end(), [](Component const& component) { return component.has_regexp_groups(); });
}

// The first loop stops at the first component that fails, and results are built once all eight
// have matched. The captures kept in between share the index of their component and string.
std::optional<URLPatternResult> URLPattern::match_components(ak::Vector<URLPatternInput> inputs, std::array<ak::String, component_count> const& strings) const
{
    std::array<ComponentCaptures, component_count> captures;
    for (std::size_t i = 0; i < component_count; ++i) {
        auto matched = m_components[i].exec(strings[i]);
        if (!matched)
            return std::nullopt;
        captures[i] = std::move(*matched);
    }
    URLPatternResult result;
    result.inputs = std::move(inputs);
    for (std::size_t i = 0; i < component_count; ++i)
        result.components[i] = m_components[i].create_match_result(strings[i], captures[i]);
    return result;
}

MatchResult URLPattern::match(URLPatternInput const& input, std::optional<std::string_view> base_url) const
{
    ak::Vector<URLPatternInput> inputs;
    inputs.push_back(input);

    if (auto const* init = std::get_if<URLPatternInit>(&input)) {
        if (base_url)
            return ErrorText{ak::String("Base URL cannot be provided when URLPatternInput is provided")};
        // Starting from empty components makes each field present, which the dereferences below
        // rely on. A failure, such as an invalid base URL, is reported as no match here, whereas
        // create returns it as an error.
        auto processed = process_init(*init, ProcessType::Url, empty_components());
        if (processed.is_error())
            return std::optional<URLPatternResult>{};
        auto& fields = processed.value();
        std::array<ak::String, component_count> strings{
            std::move(*fields.protocol),
            std::move(*fields.username),
            std::move(*fields.password),
            std::move(*fields.hostname),
            std::move(*fields.port),
            std::move(*fields.pathname),
            std::move(*fields.search),
            std::move(*fields.hash),
        };
        return match_components(std::move(inputs), strings);
    }

    auto const& text = std::get<ak::String>(input);
    std::optional<URL> base;
    if (base_url) {
        base = URL::parse(*base_url);
        if (!base)
            return std::optional<URLPatternResult>{};
        // The result then lists the text first and the base second; an init input leaves a single
        // entry.
        inputs.push_back(ak::String(*base_url));
    }
    std::optional<URLView> base_view;
    // Without a base the view stays absent, so a relative text fails to parse and is no match.
    if (base)
        base_view = base->view();
    auto const url = URL::parse(std::string_view(text), base_view);
    if (!url)
        return std::optional<URLPatternResult>{};
    return match_components(std::move(inputs), component_strings_of(*url));
}

// The record is already parsed, so there is no error to report and the return type has no place
// for one. The input is recorded in serialised form because URLPatternInput cannot hold a record.
std::optional<URLPatternResult> URLPattern::match(URLView url) const
{
    ak::Vector<URLPatternInput> inputs;
    inputs.push_back(ak::String(url.serialize()));
    return match_components(std::move(inputs), component_strings_of(url));
}

}
