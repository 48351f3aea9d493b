#include <AK/SecondHalf/Panic.h>
#include <LibURL/SecondHalf/url/types.h>
#include <charconv>

namespace url {

// The comparison is exact, so the scheme must already be lowercase: "HTTP" would come out as
// NotSpecial.
SchemeType scheme_type_from(std::string_view scheme)
{
    if (scheme == "ftp")
        return SchemeType::Ftp;
    if (scheme == "file")
        return SchemeType::File;
    if (scheme == "http")
        return SchemeType::Http;
    if (scheme == "https")
        return SchemeType::Https;
    if (scheme == "ws")
        return SchemeType::Ws;
    if (scheme == "wss")
        return SchemeType::Wss;
    return SchemeType::NotSpecial;
}

// A file URL is special and still has no default port, so nullopt does not imply NotSpecial.
std::optional<std::uint16_t> default_port(SchemeType type)
{
    switch (type) {
    case SchemeType::Ftp:
        return 21;
    case SchemeType::Http:
    case SchemeType::Ws:
        return 80;
    case SchemeType::Https:
    case SchemeType::Wss:
        return 443;
    case SchemeType::NotSpecial:
    case SchemeType::File:
        break;
    }
    return std::nullopt;
}

void append_decimal(ak::String& out, std::uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room. It writes no terminator; the end pointer bounds the text.
    char digits[20];
    auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

std::uint32_t URLView::path_end() const
{
    if (m_offsets.query_start != no_offset)
        return m_offsets.query_start;
    if (m_offsets.fragment_start != no_offset)
        return m_offsets.fragment_start;
    return static_cast<std::uint32_t>(m_serialization.size());
}

std::uint32_t URLView::authority_end() const
{
    // With a host, the range up to path_start takes in a port. Without one, "x:/.//p" has host_end
    // 2 and path_start 4, and the two bytes between belong to neither authority nor path.
    return has_host() ? m_offsets.path_start : m_offsets.host_end;
}

std::string_view URLView::slice(std::uint64_t start, std::uint64_t end) const
{
    // A byte of the form 10xxxxxx continues a UTF-8 character, so no cut may fall before it. The
    // range tests below run first, which keeps this index inside the text.
    auto const is_boundary = [this](std::uint64_t offset) { return offset == m_serialization.size() || (static_cast<unsigned char>(m_serialization[offset]) & 0xC0) != 0x80; };
    if (start > end || end > m_serialization.size() || !is_boundary(start) || !is_boundary(end))
        ak::panic("assertion failed: a URL offset lies on a character boundary inside its serialization");
    return m_serialization.substr(start, end - start);
}

std::string_view URLView::serialize(bool exclude_fragment) const
{
    if (exclude_fragment && m_offsets.fragment_start != no_offset)
        return slice(0, m_offsets.fragment_start);
    return m_serialization;
}

std::string_view URLView::scheme() const
{
    return slice(0, m_offsets.scheme_end);
}

std::string_view URLView::username() const
{
    if (!has_host())
        return {};
    // Widened to 64 bits before adding: in 32 bits an offset of 0xFFFFFFFE plus 3 would wrap to 1
    // and slip past the range check.
    return slice(std::uint64_t{m_offsets.scheme_end} + 3, m_offsets.username_end);
}

std::string_view URLView::password() const
{
    // Without credentials username_end equals host_start, and in "u@h" it lies one before it. Both
    // read as an empty password; only a longer gap holds ":" and "@" with text between them.
    if (!has_host() || std::uint64_t{m_offsets.username_end} + 1 >= m_offsets.host_start)
        return {};
    return slice(std::uint64_t{m_offsets.username_end} + 1, m_offsets.host_start - 1);
}

std::optional<std::string_view> URLView::host() const
{
    // Presence comes from host_kind, not from the length of the range, so an empty host is
    // returned as an empty view.
    if (!has_host())
        return std::nullopt;
    return slice(m_offsets.host_start, m_offsets.host_end);
}

std::optional<std::uint16_t> URLView::port() const
{
    if (!m_offsets.has_port)
        return std::nullopt;
    return m_offsets.port;
}

std::string_view URLView::path() const
{
    return slice(m_offsets.path_start, path_end());
}

std::optional<std::string_view> URLView::query() const
{
    if (m_offsets.query_start == no_offset)
        return std::nullopt;
    auto const end = m_offsets.fragment_start != no_offset ? m_offsets.fragment_start : m_serialization.size();
    return slice(std::uint64_t{m_offsets.query_start} + 1, end);
}

std::optional<std::string_view> URLView::fragment() const
{
    if (m_offsets.fragment_start == no_offset)
        return std::nullopt;
    return slice_from(std::uint64_t{m_offsets.fragment_start} + 1);
}

// "/a//b/" gives "a", "", "b" and "", an empty path gives no segments, and an opaque path is a
// single segment even when empty.
ak::Vector<std::string_view> URLView::path_segments() const
{
    auto const text = path();
    ak::Vector<std::string_view> segments;
    if (has_opaque_path()) {
        segments.push_back(text);
        return segments;
    }
    if (text.empty())
        return segments;
    // Starts behind the leading slash. After a trailing slash start equals the text's length,
    // which substr still accepts, and the last segment is empty.
    for (std::size_t start = 1;;) {
        auto const slash = text.find('/', start);
        segments.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return segments;
        start = slash + 1;
    }
}

bool URLView::is_consistent() const
{
    auto const& o = m_offsets;
    auto const length = m_serialization.size();
    if (length >= max_serialization_length || o.scheme_end >= length || m_serialization[o.scheme_end] != ':')
        return false;
    // scheme() can be sliced here because scheme_end has just been found to lie on a ":" inside
    // the text.
    if (scheme_type_from(scheme()) != o.scheme_type || static_cast<std::uint8_t>(o.host_kind) > static_cast<std::uint8_t>(HostKind::Opaque))
        return false;
    if (!(o.username_end <= o.host_start && o.host_start <= o.host_end && o.host_end <= o.path_start && o.path_start <= path_end()))
        return false;
    if (o.query_start != no_offset && (o.query_start >= length || m_serialization[o.query_start] != '?' || o.query_start < o.path_start))
        return false;
    if (o.fragment_start != no_offset && (o.fragment_start >= length || m_serialization[o.fragment_start] != '#' || o.fragment_start < o.path_start || (o.query_start != no_offset && o.fragment_start < o.query_start)))
        return false;
    // The checks above have put path_start and path_end inside the text; before them substr and
    // path() could fail instead of returning false.
    auto const between_host_and_path = m_serialization.substr(o.host_end, o.path_start - o.host_end);
    auto const path_text = path();
    if (!has_host()) {
        // Without a host, the three authority offsets all collapse onto the byte after the
        // scheme's ":".
        if (o.username_end != o.scheme_end + 1 || o.host_start != o.scheme_end + 1 || o.host_end != o.scheme_end + 1 || o.has_port)
            return false;
        // The marker is required when the path needs it and refused when it does not.
        bool const wants_marker = !o.has_opaque_path && path_text.starts_with("//");
        return between_host_and_path == (wants_marker ? "/." : "");
    }
    if (m_serialization.substr(o.scheme_end, 3) != "://" || o.username_end < o.scheme_end + 3)
        return false;
    if (o.host_start > o.scheme_end + 3 && m_serialization[o.host_start - 1] != '@')
        return false;
    if (o.username_end + 1 < o.host_start && m_serialization[o.username_end] != ':')
        return false;
    if (o.has_port != !between_host_and_path.empty())
        return false;
    if (o.has_port) {
        // The port text must be the number's shortest decimal form: for port 80, ":080" is
        // refused.
        ak::String expected = ":";
        append_decimal(expected, o.port);
        if (between_host_and_path != std::string_view(expected))
            return false;
    }
    return o.has_opaque_path || path_text.empty() || path_text.front() == '/';
}

}
