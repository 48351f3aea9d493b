/*
 * Parses URL text with a state machine that writes the serialization and the offsets of its parts
 * as it goes. basic_url_parse cleans the input and runs a Parser, whose run loop gives the code
 * point at the pointer to the method of the current state; the returned Step tells whether to move
 * on, read again or stop. Text and offsets must change together, so a part's offset is recorded
 * just before its text is added. URL::parse starts from an empty URL, while
 * URL::set_with_state_override starts in a given state on a copy of an existing one.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibURL/SecondHalf/textcodec.h>
#include <LibURL/SecondHalf/url/host.h>
#include <LibURL/SecondHalf/url/parser.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <array>

namespace url {

namespace {

    bool is_scheme_character(char c) { return is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

    // Characters that path() copies in bulk. One that is missing here is not necessarily encoded,
    // it just takes the slower way: "%" is looked up singly there.
    constexpr std::array<bool, 128> path_safe_characters = [] {
        std::array<bool, 128> table{};
        for (char c = '0'; c <= '9'; ++c)
            table[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c)
            table[static_cast<unsigned char>(c)] = table[static_cast<unsigned char>(c - 0x20)] = true;
        for (char c : std::string_view("!$&'()*+,-.:;=@_~"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();

    // The mask keeps the index inside the table, so the answer means something for ASCII alone.
    // path() asks through skip_ascii, which has ruled out other units before it calls.
    bool is_path_safe(char c) { return path_safe_characters[static_cast<unsigned char>(c) & 0x7F]; }

    bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (ascii_lowercase(a[i]) != ascii_lowercase(b[i]))
                return false;
        }
        return true;
    }

    // Dot segments are at most six characters and begin with "." or "%".
    bool may_be_dot_segment(std::string_view segment) { return !segment.empty() && segment.size() <= 6 && (segment[0] == '.' || segment[0] == '%'); }

    bool is_single_dot_segment(std::string_view segment) { return segment == "." || equals_ignoring_ascii_case(segment, "%2e"); }

    // A dot may also be written "%2e" in either case, so two dots have four spellings.
    bool is_double_dot_segment(std::string_view segment)
    {
        return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
    }

    // "|" counts like ":". A missing code point gives false, so callers may ask past the end of
    // the input.
    bool is_windows_drive_letter(std::optional<char32_t> first, std::optional<char32_t> second)
    {
        return first && second && is_ascii_alpha(*first) && (*second == ':' || *second == '|');
    }

}

// One run over one input, writing into the URL it was given. It holds a view and a reference, so
// both the text and the URL must outlive it.
class Parser {
public:
    Parser(InputView input, URL& url, std::optional<URLView> base, std::string_view encoding, std::optional<ParserState> state_override)
        : m_input(input)
        , m_url(url)
        , m_base(base)
        , m_encoding(encoding)
        , m_state_override(state_override)
        , m_state(state_override.value_or(ParserState::SchemeStart))
    {
    }

    // Returns false on failure, with whatever had been written still in the URL. Callers that need
    // the old value must work on a copy.
    bool run();

private:
    enum class Step {
        // Go on with the next code point; at the end of input, succeed.
        Advance,
        // Read the code point at the pointer (moved or not) in the state now
        // set.
        Reread,
        Succeed,
        Fail,
    };

    Step step(std::optional<char32_t> c);
    Step scheme_start(std::optional<char32_t> c);
    Step scheme(std::optional<char32_t> c);
    Step scheme_with_override();
    Step scheme_end();
    Step no_scheme(std::optional<char32_t> c);
    Step relative(std::optional<char32_t> c);
    Step relative_slash(std::optional<char32_t> c);
    Step authority();
    Step host();
    Step port();
    Step file(std::optional<char32_t> c);
    Step file_slash(std::optional<char32_t> c);
    Step file_host();
    Step path_start(std::optional<char32_t> c);
    Step path();
    void end_segment(std::optional<char32_t> c);
    Step after_path(std::optional<char32_t> c);
    Step opaque_path();
    Step query();
    Step fragment();

    ak::String& text() { return m_url.m_serialization; }
    URLOffsets& offsets() { return m_url.m_offsets; }
    // The narrowing is sound because run() and path() give up once the text reaches
    // max_serialization_length.
    std::uint32_t length() const { return static_cast<std::uint32_t>(m_url.m_serialization.size()); }
    bool is_special() const { return m_url.m_offsets.scheme_type != SchemeType::NotSpecial; }
    bool has_override() const { return m_state_override.has_value(); }
    // A backslash is a slash in special URLs alone, so the scheme type has to be set before this
    // is asked.
    bool is_slash(std::optional<char32_t> c) const { return c == U'/' || (is_special() && c == U'\\'); }
    std::optional<char32_t> at(std::size_t offset) const { return m_input.code_point_at(offset); }
    // None both when the pointer is at the end and when the current code point is the last one.
    std::optional<char32_t> after_current() const { return m_pointer < m_input.length() ? at(m_pointer + m_input.decode_at(m_pointer).units) : std::nullopt; }
    bool remaining_starts_with_windows_drive_letter() const;
    URLView const& base(char const* missing_message) const;

    void enter_authority();
    void open_query();
    void open_fragment();
    void copy_base_authority(URLView const&);
    void copy_base_path(URLView const&);
    void copy_base_query(URLView const&);

    InputView m_input;
    // A unit offset into m_input. It may equal the length, where at() gives none and the states
    // see the end of input.
    std::size_t m_pointer{0};
    URL& m_url;
    std::optional<URLView> m_base;
    std::string_view m_encoding;
    std::optional<ParserState> m_state_override;
    ParserState m_state;
    // The scheme in lowercase, gathered until a colon proves that it is one.
    ak::String m_buffer;
    bool m_at_sign_seen{false};
    // Set at the first colon in the credentials. From then on the text belongs to the password and
    // further colons are ordinary characters.
    bool m_password_token_seen{false};
    // True while the slash of the current segment is written but the segment has not ended.
    // file_host sets it to hand path() a segment that has already begun.
    bool m_segment_open{false};
    // Offset of that slash. end_segment reads the segment from the character after it and may cut
    // the text back to here.
    std::uint32_t m_segment_slash{0};
};

bool Parser::run()
{
    for (;;) {
        // Offsets are 32 bits wide: a serialization that outgrew them ends
        // the run before any offset past it is used.
        if (text().size() >= max_serialization_length)
            return false;
        // At the end of input the states get none and run once more, so that each can finish what
        // it has begun.
        switch (step(at(m_pointer))) {
        case Step::Advance:
            // Past the code point at the pointer, which a state that reads
            // runs has moved.
            if (m_pointer >= m_input.length())
                return true;
            m_pointer += m_input.decode_at(m_pointer).units;
            break;
        case Step::Reread:
            break;
        case Step::Succeed:
            return true;
        case Step::Fail:
            return false;
        }
    }
}

Parser::Step Parser::step(std::optional<char32_t> c)
{
    switch (m_state) {
    case ParserState::SchemeStart:
        return scheme_start(c);
    case ParserState::Scheme:
        return scheme(c);
    case ParserState::NoScheme:
        return no_scheme(c);
    case ParserState::SpecialRelativeOrAuthority:
        // Past the colon of a special URL with the base's scheme, "//" starts a new authority,
        // while anything else is relative to the base.
        if (c == U'/' && after_current() == U'/') {
            m_state = ParserState::SpecialAuthorityIgnoreSlashes;
            m_pointer += 2;
            return Step::Reread;
        }
        m_state = ParserState::Relative;
        return Step::Reread;
    // The pointer is just past the first slash. A second one opens the authority; otherwise the
    // path begins, and path() writes the first slash itself, so none is lost.
    case ParserState::PathOrAuthority:
        if (c == U'/') {
            enter_authority();
            return Step::Advance;
        }
        m_state = ParserState::Path;
        return Step::Reread;
    case ParserState::Relative:
        return relative(c);
    case ParserState::RelativeSlash:
        return relative_slash(c);
    // Whether "//" follows or not, every slash and backslash up to the
    // authority is passed over.
    case ParserState::SpecialAuthoritySlashes:
    case ParserState::SpecialAuthorityIgnoreSlashes:
        // The test is turned round because skip_ascii stops where it matches: the scan ends at the
        // first character that is no slash.
        m_pointer = m_input.skip_ascii(m_pointer, [](char ch) { return ch != '/' && ch != '\\'; });
        enter_authority();
        return Step::Reread;
    case ParserState::Authority:
        return authority();
    case ParserState::Host:
    case ParserState::Hostname:
        return host();
    case ParserState::Port:
        return port();
    case ParserState::File:
        return file(c);
    case ParserState::FileSlash:
        return file_slash(c);
    case ParserState::FileHost:
        return file_host();
    case ParserState::PathStart:
        return path_start(c);
    case ParserState::Path:
        return path();
    case ParserState::OpaquePath:
        return opaque_path();
    case ParserState::Query:
        return query();
    case ParserState::Fragment:
        return fragment();
    }
    ak::panic("assertion failed: a known parser state");
}

// A letter is handed on to scheme() in the same step, because it belongs to the scheme and must be
// gathered there.
Parser::Step Parser::scheme_start(std::optional<char32_t> c)
{
    if (c && is_ascii_alpha(*c)) {
        m_state = ParserState::Scheme;
        return scheme(c);
    }
    if (has_override())
        return Step::Fail;
    m_state = ParserState::NoScheme;
    return Step::Reread;
}

Parser::Step Parser::scheme(std::optional<char32_t> c)
{
    // The range test must precede the cast to char: U+0141 would be cut down to 0x41 and pass for
    // the letter "A".
    if (c && *c < 0x80 && is_scheme_character(static_cast<char>(*c))) {
        auto const run_end = m_input.skip_ascii(m_pointer, [](char ch) { return !is_scheme_character(ch); });
        m_input.append_ascii(m_buffer, m_pointer, run_end, true);
        m_pointer = run_end;
        c = at(m_pointer);
    }
    if (c == U':')
        return has_override() ? scheme_with_override() : scheme_end();
    if (has_override())
        return Step::Fail;
    // There was no colon, so the text was no scheme after all, as in "foo/bar". Reading starts
    // over from the first code point.
    m_buffer.clear();
    m_pointer = 0;
    m_state = ParserState::NoScheme;
    return Step::Reread;
}

// The scheme setter changes nothing where the new scheme would not fit the
// rest of the URL.
Parser::Step Parser::scheme_with_override()
{
    auto const new_type = scheme_type_from(m_buffer);
    auto const view = m_url.view();
    // A special scheme cannot become one that is not special, nor the other way round. This counts
    // as success with nothing changed.
    if (view.is_special() != (new_type != SchemeType::NotSpecial))
        return Step::Succeed;
    // A file URL has neither credentials nor a port, so a URL that has them cannot become one.
    if (new_type == SchemeType::File && (view.has_credentials() || view.port()))
        return Step::Succeed;
    if (view.scheme_type() == SchemeType::File && view.host() == std::string_view{})
        return Step::Succeed;
    m_url.set_scheme(m_buffer);
    // Done after the scheme is changed, because the port is compared with the new default: an http
    // URL on port 443 loses its port when it becomes https.
    if (m_url.port() && m_url.port() == default_port(new_type))
        m_url.set_port(std::nullopt);
    return Step::Succeed;
}

// Runs with the pointer at the colon and chooses how the rest is read: as a file URL, relative to
// a base of the same special scheme, as an authority, as a path or as an opaque path.
Parser::Step Parser::scheme_end()
{
    text() += m_buffer;
    text() += ':';
    auto& o = offsets();
    // scheme_end is the offset of the colon, so for "http:" it is 4 while the length is 5.
    o.scheme_end = length() - 1;
    o.scheme_type = scheme_type_from(m_buffer);
    // An authority that is not there is marked by offsets that all point at the same place.
    o.username_end = o.host_start = o.host_end = o.path_start = length();
    if (o.scheme_type == SchemeType::File) {
        m_state = ParserState::File;
        return Step::Advance;
    }
    if (is_special()) {
        // With an http base, "http:x" is read relative to that base. With any other base or none,
        // it takes the branch below and x is the host.
        if (m_base && m_base->scheme() == std::string_view(m_buffer)) {
            if (!m_base->is_special())
                ak::panic("assertion failed: base_url.is_special()");
            m_state = ParserState::SpecialRelativeOrAuthority;
            return Step::Advance;
        }
        // The authority follows at once, past whatever slashes there are.
        m_pointer = m_input.skip_ascii(m_pointer + 1, [](char ch) { return ch != '/' && ch != '\\'; });
        enter_authority();
        // Called directly, since the pointer already stands at the first code point of the
        // authority.
        return authority();
    }
    if (after_current() == U'/') {
        m_state = ParserState::PathOrAuthority;
        // Passes over the colon and the slash, one unit each, so the next state sees what follows
        // the first slash.
        m_pointer += 2;
        return Step::Reread;
    }
    o.has_opaque_path = true;
    m_state = ParserState::OpaquePath;
    return Step::Advance;
}

// The text has no scheme and takes it from the base. Without a base that is a failure, and a base
// with an opaque path can do no more than receive a fragment.
Parser::Step Parser::no_scheme(std::optional<char32_t> c)
{
    if (!m_base || (m_base->has_opaque_path() && c != U'#'))
        return Step::Fail;
    if (m_base->has_opaque_path()) {
        text().assign(m_base->serialize(true));
        offsets() = m_base->offsets();
        offsets().fragment_start = no_offset;
        open_fragment();
        m_state = ParserState::Fragment;
        return Step::Advance;
    }
    m_state = m_base->scheme_type() == SchemeType::File ? ParserState::File : ParserState::Relative;
    return Step::Reread;
}

// The states that call this are entered when there is a base. Should that ever fail, the process
// stops with the message instead of reading an empty optional.
URLView const& Parser::base(char const* missing_message) const
{
    if (!m_base)
        ak::panic(missing_message);
    return *m_base;
}

Parser::Step Parser::relative(std::optional<char32_t> c)
{
    auto const& base = this->base("relative state requires a base URL");
    if (base.scheme_type() == SchemeType::File)
        ak::panic("assertion failed: base_url.scheme_type() != SchemeType::File");
    auto& o = offsets();
    // Keeps the scheme with its colon, hence the one added to scheme_end. The rest of the base
    // follows below, once it is clear how much of it is kept.
    text().assign(base.slice(0, std::uint64_t{base.offsets().scheme_end} + 1));
    o.scheme_end = base.offsets().scheme_end;
    o.scheme_type = base.scheme_type();
    o.username_end = o.host_start = o.host_end = o.path_start = length();
    if (is_slash(c)) {
        m_state = ParserState::RelativeSlash;
        return Step::Advance;
    }
    // This replaces the text written above with the base up to the end of its authority, so it has
    // to come before the path is added.
    copy_base_authority(base);
    copy_base_path(base);
    if (c == U'?') {
        open_query();
        m_state = ParserState::Query;
        return Step::Advance;
    }
    if (c == U'#') {
        copy_base_query(base);
        open_fragment();
        m_state = ParserState::Fragment;
        return Step::Advance;
    }
    // An empty reference gives the base without its fragment.
    if (!c) {
        copy_base_query(base);
        return Step::Succeed;
    }
    // The base's last segment makes way for the new one: "c" against "/a/b" gives "/a/c". path()
    // writes the slash before it.
    m_url.shorten_path();
    m_state = ParserState::Path;
    return Step::Reread;
}

// The reference began with one slash. A second one brings a new authority; otherwise the base's
// authority stays and the path is replaced as a whole.
Parser::Step Parser::relative_slash(std::optional<char32_t> c)
{
    auto const& base = this->base("relative slash state requires a base URL");
    if (is_special() && (c == U'/' || c == U'\\')) {
        m_state = ParserState::SpecialAuthorityIgnoreSlashes;
        return Step::Advance;
    }
    if (c == U'/') {
        enter_authority();
        return Step::Advance;
    }
    copy_base_authority(base);
    m_state = ParserState::Path;
    return Step::Reread;
}

// Writes the slashes and marks an empty host right after them. The host state recognises this by
// offsets that equal the length and parses the host into place.
void Parser::enter_authority()
{
    text() += "//";
    auto& o = offsets();
    o.username_end = o.host_start = o.host_end = o.path_start = length();
    o.host_kind = HostKind::Domain;
    m_state = ParserState::Authority;
}

// Credentials are written straight into the serialization; the host state
// then reads the code points after the last "@".
Parser::Step Parser::authority()
{
    auto const special = is_special();
    // Finds the next "@" or the end of the authority. Each "@" takes one round through this
    // method, because it is not known to be the last until no other follows.
    auto const end = m_input.find_ascii_from(m_pointer, [special](char c) { return c == '@' || c == '/' || c == '?' || c == '#' || (special && c == '\\'); });
    auto& o = offsets();
    if (at(end) == U'@') {
        if (m_at_sign_seen) {
            // The "@" before turned out to belong to the credentials, so it is added in encoded
            // form. With "u:p@q@h" the first round writes "u:p", the second "%40q", and h is left
            // for the host.
            text() += "%40";
            if (!m_password_token_seen)
                o.username_end = length();
        }
        m_at_sign_seen = true;
        auto const userinfo = m_input.substring(m_pointer, end);
        if (m_password_token_seen) {
            utf8_percent_encode(userinfo, PercentEncodeSet::Userinfo, false, text());
        } else {
            // The first colon parts the username from the password. Without one, the whole piece
            // belongs to the username and username_end moves along with it.
            auto const colon = userinfo.find(':');
            utf8_percent_encode(userinfo.substring(0, colon.value_or(userinfo.length())), PercentEncodeSet::Userinfo, false, text());
            o.username_end = length();
            if (colon) {
                m_password_token_seen = true;
                text() += ':';
                utf8_percent_encode(userinfo.substring(*colon + 1), PercentEncodeSet::Userinfo, false, text());
            }
        }
        m_pointer = end + 1;
        return Step::Reread;
    }
    if (m_at_sign_seen && end == m_pointer)
        return Step::Fail;
    // A length one past username_end means that nothing followed the colon. An empty password is
    // dropped with its colon, so "u:@h" becomes "u@h".
    if (m_password_token_seen && length() == o.username_end + 1)
        text().pop_back();
    if (length() > o.scheme_end + 3)
        text() += '@';
    o.host_start = o.host_end = o.path_start = length();
    m_state = ParserState::Host;
    return host();
}

Parser::Step Parser::host()
{
    // A file URL's host has rules of its own, such as the one for localhost, so an override run is
    // sent to that state.
    if (has_override() && m_url.scheme_type() == SchemeType::File) {
        m_state = ParserState::FileHost;
        return Step::Reread;
    }
    auto const special = is_special();
    bool inside_brackets = false;
    std::size_t end = m_pointer;
    // A colon between brackets belongs to an IPv6 address and does not end the host. The increment
    // steps over a character that was found but did not end it, which is one unit wide.
    for (;; ++end) {
        end = m_input.find_ascii_from(end, [](char c) { return c == ':' || c == '/' || c == '?' || c == '#' || c == '\\' || c == '[' || c == ']'; });
        auto const c = at(end);
        if (!c || *c == '/' || *c == '?' || *c == '#' || (special && *c == '\\') || (*c == ':' && !inside_brackets))
            break;
        if (*c == '[')
            inside_brackets = true;
        else if (*c == ']')
            inside_brackets = false;
    }
    auto const buffer = m_input.substring(m_pointer, end);
    bool const ended_by_colon = at(end) == U':';
    if (ended_by_colon) {
        // A port needs a host before it, and a run that may change the hostname alone must not
        // take a port.
        if (buffer.is_empty() || m_state_override == ParserState::Hostname)
            return Step::Fail;
    } else {
        if (special && buffer.is_empty())
            return Step::Fail;
        // The host of an existing URL cannot be emptied while credentials or a port depend on it.
        if (has_override() && buffer.is_empty() && (m_url.view().has_credentials() || m_url.port()))
            return Step::Fail;
    }
    auto& o = offsets();
    // has_host is needed as well, because a URL without an authority may have equal offsets too,
    // and its text lacks the slashes that a host must follow.
    if (m_url.has_host() && o.host_start == length() && o.path_start == length()) {
        // An empty host at the end, as the authority state leaves it: the
        // host is parsed right into place.
        auto const kind = parse_host(buffer, !special, text());
        if (!kind)
            return Step::Fail;
        o.host_end = o.path_start = length();
        o.host_kind = *kind;
    } else {
        // Here other text surrounds the host, so the new one is built aside and then put in by
        // set_host. If it does not parse, the URL has not been touched.
        ak::String host;
        auto const kind = parse_host(buffer, !special, host);
        if (!kind)
            return Step::Fail;
        m_url.set_host(*kind, host);
    }
    m_pointer = end;
    // This holds for an override of the host too, so "h:81" can set host and port in one run.
    if (ended_by_colon) {
        m_state = ParserState::Port;
        ++m_pointer;
        return Step::Reread;
    }
    if (has_override())
        return Step::Succeed;
    m_state = ParserState::PathStart;
    return path_start(at(m_pointer));
}

Parser::Step Parser::port()
{
    auto const digits_end = m_input.skip_ascii(m_pointer, [](char c) { return !is_ascii_digit(static_cast<unsigned char>(c)); });
    auto const c = at(digits_end);
    if (!(!c || is_slash(c) || c == U'?' || c == U'#' || has_override()))
        return Step::Fail;
    auto const digits = m_input.substring(m_pointer, digits_end);
    m_pointer = digits_end;
    if (digits.is_empty()) {
        if (has_override())
            return Step::Fail;
        m_state = ParserState::PathStart;
        return Step::Reread;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits.length(); ++i) {
        value = value * 10 + static_cast<std::uint32_t>(*digits.code_point_at(i) - '0');
        // Tested after each digit, so value stays small however many digits there are, and leading
        // zeros do no harm.
        if (value > 65535)
            return Step::Fail;
    }
    auto const port = static_cast<std::uint16_t>(value);
    // Only a state override reaches this on a URL without host, which can
    // have no port.
    if (!m_url.has_host())
        return Step::Fail;
    m_url.set_port(port == default_port(m_url.scheme_type()) ? std::nullopt : std::optional(port));
    if (has_override())
        return Step::Succeed;
    m_state = ParserState::PathStart;
    return Step::Reread;
}

// Looks ahead without moving the pointer. The letter and its ":" or "|" must be followed by a
// separator or the end: "C:/x" and "C|" count, "C:x" does not.
bool Parser::remaining_starts_with_windows_drive_letter() const
{
    auto const first = at(m_pointer);
    if (!first)
        return false;
    auto const second_offset = m_pointer + m_input.decode_at(m_pointer).units;
    auto const second = at(second_offset);
    if (!is_windows_drive_letter(first, second))
        return false;
    auto const third = at(second_offset + 1);
    return !third || *third == '/' || *third == '\\' || *third == '?' || *third == '#';
}

// Entered from "file:" and from a reference without scheme on a file base alike, so it starts the
// text and the offsets anew and does not rely on what was there.
Parser::Step Parser::file(std::optional<char32_t> c)
{
    text().assign("file:");
    auto& o = offsets();
    o = {};
    o.scheme_end = 4;
    o.scheme_type = SchemeType::File;
    o.username_end = o.host_start = o.host_end = o.path_start = length();
    // A file URL has a host even when it is empty, so one is set before the path is looked at.
    m_url.set_host(HostKind::Domain, {});
    if (c == U'/' || c == U'\\') {
        m_state = ParserState::FileSlash;
        return Step::Advance;
    }
    m_state = ParserState::Path;
    // Without a file base there is nothing to inherit, and what remains is read as a path.
    if (!m_base || m_base->scheme_type() != SchemeType::File) {
        o.path_start = length();
        return Step::Reread;
    }
    copy_base_authority(*m_base);
    copy_base_path(*m_base);
    if (!c) {
        copy_base_query(*m_base);
        return Step::Succeed;
    }
    if (c == U'?') {
        open_query();
        m_state = ParserState::Query;
        return Step::Advance;
    }
    if (c == U'#') {
        copy_base_query(*m_base);
        open_fragment();
        m_state = ParserState::Fragment;
        return Step::Advance;
    }
    // A drive letter replaces the base's whole path. Any other reference takes the place of its
    // last segment.
    if (remaining_starts_with_windows_drive_letter())
        text().resize(o.path_start);
    else
        m_url.shorten_path();
    return Step::Reread;
}

Parser::Step Parser::file_slash(std::optional<char32_t> c)
{
    if (c == U'/' || c == U'\\') {
        m_state = ParserState::FileHost;
        return Step::Advance;
    }
    m_state = ParserState::Path;
    // A single slash keeps the host of the base, as in the relative states, though the path is
    // replaced.
    if (m_base && m_base->scheme_type() == SchemeType::File) {
        if (auto const host = m_base->host())
            m_url.set_host(m_base->host_kind(), *host);
    }
    // Set after the host, whose length decides where the path begins.
    offsets().path_start = length();
    if (m_base && m_base->scheme_type() == SchemeType::File) {
        auto const base_path = m_base->path();
        bool const base_starts_with_drive = base_path.size() >= 3 && is_ascii_alpha(static_cast<unsigned char>(base_path[1])) && base_path[2] == ':' && (base_path.size() == 3 || base_path[3] == '/');
        if (!remaining_starts_with_windows_drive_letter() && base_starts_with_drive)
            text() += base_path.substr(0, 3);
    }
    return Step::Reread;
}

Parser::Step Parser::file_host()
{
    auto const end = m_input.find_ascii_from(m_pointer, [](char c) { return c == '/' || c == '\\' || c == '?' || c == '#'; });
    auto const buffer = m_input.substring(m_pointer, end);
    m_pointer = end;
    if (!has_override() && buffer.length() == 2 && is_windows_drive_letter(buffer.code_point_at(0), buffer.code_point_at(1))) {
        offsets().path_start = length();
        m_segment_slash = length();
        text() += '/';
        buffer.append_ascii(text(), 0, 2);
        // The slash and the letter are written but the segment stays open, so path() adds no
        // second slash and end_segment still turns "|" into ":".
        m_segment_open = true;
        m_state = ParserState::Path;
        return Step::Reread;
    }
    ak::String host;
    auto kind = HostKind::Domain;
    if (!buffer.is_empty()) {
        auto const parsed = parse_host(buffer, false, host);
        if (!parsed)
            return Step::Fail;
        kind = *parsed;
        // localhost is the same as no host in a file URL, so it is stored as an empty one.
        if (kind == HostKind::Domain && host == "localhost")
            host.clear();
    }
    m_url.set_host(kind, host);
    if (has_override())
        return Step::Succeed;
    m_state = ParserState::PathStart;
    return Step::Reread;
}

Parser::Step Parser::path_start(std::optional<char32_t> c)
{
    // An override run keeps the path_start that the URL came with.
    if (!has_override())
        offsets().path_start = length();
    if (is_special()) {
        m_state = ParserState::Path;
        if (c == U'/' || c == U'\\')
            ++m_pointer;
        return path();
    }
    if (!has_override() && c == U'?') {
        open_query();
        m_state = ParserState::Query;
        return Step::Advance;
    }
    if (!has_override() && c == U'#') {
        open_fragment();
        m_state = ParserState::Fragment;
        return Step::Advance;
    }
    if (c) {
        m_state = ParserState::Path;
        // The slash in the input is passed over for the same reason: path() writes its own.
        return c == U'/' ? Step::Advance : Step::Reread;
    }
    // An empty path given to a URL without a host becomes "/".
    if (has_override() && !m_url.has_host())
        text() += '/';
    return Step::Succeed;
}

// Settles the segment just written, before the next slash is added: dot segments are taken out of
// the text again, and a drive letter gets its colon. c is what ended the segment and decides
// whether a trailing slash has to remain.
inline void Parser::end_segment(std::optional<char32_t> c)
{
    m_segment_open = false;
    bool const ended_at_slash = is_slash(c);
    std::string_view const segment = std::string_view(text()).substr(m_segment_slash + 1);
    // A quick test that spares most segments the comparisons below.
    if (!may_be_dot_segment(segment)) {
        // Applies to the first segment of a file URL: in "/C|" the bar stands two places after the
        // slash and becomes ":".
        if (m_url.scheme_type() == SchemeType::File && m_segment_slash == offsets().path_start && segment.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(segment[0])) && (segment[1] == ':' || segment[1] == '|'))
            text()[m_segment_slash + 2] = ':';
    } else if (is_double_dot_segment(segment)) {
        // Removes the segment with its slash, then the one before it. "/a/b/.." is cut to "/a/b",
        // shortened to "/a" and, with no slash to follow, ends as "/a/".
        text().resize(m_segment_slash);
        m_url.shorten_path();
        if (!ended_at_slash)
            text() += '/';
    } else if (is_single_dot_segment(segment)) {
        // "/a/." keeps the slash and gives "/a/". In "/a/./b" the slash goes too, because path()
        // writes a new one before b.
        text().resize(ended_at_slash ? m_segment_slash : m_segment_slash + 1);
    }
}

// The query or fragment that ends a path follows at once.
Parser::Step Parser::after_path(std::optional<char32_t> c)
{
    if (!c)
        return Step::Succeed;
    ++m_pointer;
    if (c == U'?') {
        open_query();
        m_state = ParserState::Query;
        return query();
    }
    open_fragment();
    m_state = ParserState::Fragment;
    return fragment();
}

// Segment after segment, until the path ends.
Parser::Step Parser::path()
{
    auto const special = is_special();
    auto const override = has_override();
    auto const ends_segment = [special, override](std::optional<char32_t> c) {
        // In an override run "?" and "#" are part of the path and do not end it.
        return !c || c == U'/' || (special && c == U'\\') || (!override && (c == U'?' || c == U'#'));
    };
    for (;;) {
        // Segments are measured by offsets of 32 bits.
        if (text().size() >= max_serialization_length)
            return Step::Fail;
        // The slash is written when a segment begins, whatever the input had there, so a backslash
        // in a special URL comes out as "/".
        if (!m_segment_open) {
            m_segment_slash = length();
            text() += '/';
            m_segment_open = true;
        }
        auto const run_end = m_input.skip_ascii(m_pointer, [](char c) { return !is_path_safe(c); });
        m_input.append_ascii(text(), m_pointer, run_end);
        m_pointer = run_end;
        auto const c = at(m_pointer);
        if (ends_segment(c)) {
            // Must come before the next round, which writes a slash after whatever this leaves of
            // the text.
            end_segment(c);
            if (!is_slash(c))
                return after_path(c);
            ++m_pointer;
            continue;
        }
        // c is present here, since the end of input ends a segment and has been handled above.
        if (is_in_percent_encode_set(*c, PercentEncodeSet::Path))
            percent_encode_code_point(text(), *c);
        else
            text() += static_cast<char>(*c);
        m_pointer += m_input.decode_at(m_pointer).units;
    }
}

Parser::Step Parser::opaque_path()
{
    for (;;) {
        // Stops at a space as well as at the ends of the path, because a space needs to know what
        // follows it.
        auto const run_end = m_input.skip_ascii(m_pointer, [](char c) { return c < 0x21 || c > 0x7E || c == '#' || c == '?'; });
        m_input.append_ascii(text(), m_pointer, run_end);
        m_pointer = run_end;
        auto const c = at(m_pointer);
        if (!c)
            return Step::Succeed;
        if (*c == '?') {
            open_query();
            m_state = ParserState::Query;
            return Step::Advance;
        }
        if (*c == '#') {
            open_fragment();
            m_state = ParserState::Fragment;
            return Step::Advance;
        }
        if (*c == ' ') {
            // A space is one unit wide, so the next offset is the next code point. Of two spaces
            // before "?", the first stays and the second becomes "%20".
            auto const next = at(m_pointer + 1);
            text() += next == U'?' || next == U'#' ? "%20" : " ";
        } else if (is_in_percent_encode_set(*c, PercentEncodeSet::C0Control)) {
            percent_encode_code_point(text(), *c);
        } else {
            text() += static_cast<char>(*c);
        }
        m_pointer += m_input.decode_at(m_pointer).units;
    }
}

Parser::Step Parser::query()
{
    auto const type = m_url.scheme_type();
    // The caller's encoding matters for these four schemes. Queries of all others are written as
    // UTF-8.
    bool const keeps_encoding = type == SchemeType::Ftp || type == SchemeType::File || type == SchemeType::Http || type == SchemeType::Https;
    auto const encoding = keeps_encoding ? m_encoding : utf8_encoding_name;
    // When a query is set on its own, "#" is data and gets no special treatment, so the whole
    // input is the query.
    auto const end = has_override() ? m_input.length() : m_input.find_ascii_from(m_pointer, [](char c) { return c == '#'; });
    percent_encode_after_encoding(encoding, m_input.substring(m_pointer, end), is_special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query, false, text());
    m_pointer = end;
    if (end == m_input.length())
        return Step::Succeed;
    open_fragment();
    m_state = ParserState::Fragment;
    return Step::Advance;
}

Parser::Step Parser::fragment()
{
    utf8_percent_encode(m_input.substring(m_pointer), PercentEncodeSet::Fragment, false, text());
    return Step::Succeed;
}

void Parser::open_query()
{
    // Taken before the mark is written, so query_start points at the "?" itself. open_fragment
    // does the same with "#".
    offsets().query_start = length();
    text() += '?';
}

void Parser::open_fragment()
{
    offsets().fragment_start = length();
    text() += '#';
}

// The authority, credentials, host and port, without the "/." marker of a
// base without host.
void Parser::copy_base_authority(URLView const& base)
{
    auto const end = base.authority_end();
    text().assign(base.slice(0, end));
    auto& o = offsets();
    // All offsets are taken over and those past the authority are then reset, because the text
    // ends there. The path begins right at that point, even if the base had a marker in between.
    o = base.offsets();
    o.path_start = end;
    o.query_start = o.fragment_start = no_offset;
    o.has_opaque_path = false;
}

void Parser::copy_base_path(URLView const& base)
{
    text() += base.path();
}

void Parser::copy_base_query(URLView const& base)
{
    // A base with an empty query still gives a "?", since the test is whether there is a query and
    // not whether it has text.
    if (auto const query = base.query()) {
        open_query();
        text() += *query;
    }
}

bool basic_url_parse(InputView input, URL& url, std::optional<URLView> base, std::optional<std::string_view> encoding, std::optional<ParserState> state_override)
{
    // Spaces around a whole URL mean nothing, but in a value set through an override they are part
    // of it and stay.
    if (!state_override)
        input = input.trimmed();
    // input may point into this vector after the next line, so it must live until the parser is
    // done.
    ak::Vector<char16_t> stripped;
    input = strip_tab_and_newline(input, stripped);
    auto output_encoding = utf8_encoding_name;
    if (encoding) {
        // The encoding must be a known label. An unknown one is a mistake of the caller and stops
        // the process instead of failing the parse.
        auto const resolved = output_encoding_for_label(*encoding);
        if (!resolved)
            ak::panic("URL encoding should be a valid encoding label");
        output_encoding = *resolved;
    }
    return Parser(input, url, base, output_encoding, state_override).run();
}

std::optional<URL> URL::parse(InputView input, std::optional<URLView> base, std::optional<std::string_view> encoding)
{
    URL url;
    url.m_serialization.reserve(input.length() + (base ? base->serialize().size() : 0));
    // The length is tested once more because the last step may have gone past the limit after
    // run() had looked.
    if (!basic_url_parse(input, url, base, encoding, std::nullopt) || url.m_serialization.size() >= max_serialization_length)
        return std::nullopt;
    url.update_path_marker();
    return url;
}

std::optional<URL> URL::parse(std::string_view utf8_input, std::optional<URLView> base, std::optional<std::string_view> encoding)
{
    return parse(InputView(utf8_input), base, encoding);
}

std::optional<URL> URL::parse(std::string_view utf8_input, ParseArguments const& arguments)
{
    return parse(InputView(utf8_input), arguments.base, arguments.encoding);
}

std::optional<URL> URL::parse(URLView input, ParseArguments const& arguments)
{
    return parse(InputView(input.serialize()), arguments.base, arguments.encoding);
}

// The states that build an authority or a file URL's host and path from the
// start write them at the end of the serialization, where a URL that has
// them already would get a second one; the relative states need a base,
// which a state-override run never has; the path states cannot shorten an
// opaque path; a host put before an opaque path runs into it, so that the
// text reads back with another host; and an opaque path written after a
// list path joins its last segment. The URL Standard never runs them so,
// and they change nothing here.
static bool runs_as_override(ParserState state, URL const& url)
{
    switch (state) {
    case ParserState::SpecialRelativeOrAuthority:
    case ParserState::Relative:
    case ParserState::RelativeSlash:
    case ParserState::PathOrAuthority:
    case ParserState::SpecialAuthoritySlashes:
    case ParserState::SpecialAuthorityIgnoreSlashes:
    case ParserState::Authority:
    case ParserState::FileSlash:
        return false;
    case ParserState::Host:
    case ParserState::Hostname:
    case ParserState::FileHost:
    case ParserState::PathStart:
    case ParserState::Path:
        return !url.has_opaque_path();
    case ParserState::OpaquePath:
        return url.has_opaque_path();
    default:
        return true;
    }
}

// Works on a copy and moves it into place at the end, so url is unchanged when the state may not
// run or the text grows too long.
bool URL::set_with_state_override(URL& url, InputView value, std::uint8_t state, std::optional<std::string_view> encoding)
{
    // state comes in as a plain number and has to be checked before it is turned into the
    // enumeration.
    if (state > static_cast<std::uint8_t>(ParserState::Fragment))
        ak::panic("assertion failed: a parser state names a state");
    auto const parser_state = static_cast<ParserState>(state);
    if (!runs_as_override(parser_state, url))
        return false;
    URL copy = url;
    std::optional<ak::String> tail;
    bool result;
    switch (parser_state) {
    case ParserState::PathStart:
    case ParserState::Path:
    case ParserState::OpaquePath:
        // The path states write at the end of the text, so the query and fragment have to be taken
        // off first and put back afterwards.
        tail = copy.take_query_and_fragment();
        result = basic_url_parse(value, copy, std::nullopt, encoding, parser_state);
        break;
    case ParserState::Query:
        tail = copy.take_fragment();
        // query() writes what comes after the mark, so the "?" and its offset must be there before
        // it runs.
        if (copy.m_offsets.query_start == no_offset) {
            copy.m_offsets.query_start = static_cast<std::uint32_t>(copy.m_serialization.size());
            copy.m_serialization += '?';
        }
        result = basic_url_parse(value, copy, std::nullopt, encoding, parser_state);
        break;
    case ParserState::Fragment:
        // Again the mark has to be there first. Nothing needs to be taken off, since the fragment
        // is the last part.
        if (copy.m_offsets.fragment_start == no_offset) {
            copy.m_offsets.fragment_start = static_cast<std::uint32_t>(copy.m_serialization.size());
            copy.m_serialization += '#';
        }
        result = basic_url_parse(value, copy, std::nullopt, encoding, parser_state);
        break;
    default:
        result = basic_url_parse(value, copy, std::nullopt, encoding, parser_state);
        break;
    }
    // The tail counts as well, since it is about to be added and its offsets must fit too.
    if (copy.m_serialization.size() + (tail ? tail->size() : 0) >= max_serialization_length)
        return false;
    // Putting the tail back also brings the path marker up to date.
    if (tail)
        copy.reappend_query_and_fragment(*tail);
    // The copy is taken over even when the run failed: for the host value "h:" the host is set
    // before the port state fails for want of digits, and that change is kept while false is
    // returned.
    url = std::move(copy);
    return result;
}

}
