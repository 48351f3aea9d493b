/*
 * Owns a URL's text and edits it in place. Most edits go through replace_range, which swaps a
 * range and moves the offsets at or behind its end; as an empty component shares its offset with
 * its neighbours, setters then restore or recompute those that should have stayed. To shorten a
 * path, first take off the query and fragment, call shorten_path, then reappend them, since
 * shorten_path treats everything from path_start on as path. Setting a host or path ends in
 * update_path_marker, because a hostless path starting with "//" would otherwise read as an
 * authority. Only set_username and set_password percent-encode what they are given.
 */
#include <AK/FFI/Utf8.h>
#include <AK/SecondHalf/Panic.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <LibURL/SecondHalf/url/types.h>
#include <utility>

namespace url {

URL::URL(URL const& other)
    : m_serialization(other.m_serialization)
    , m_offsets(other.m_offsets)
{
    // Goes through the setter so that the copy counts its own reference. The member is still null
    // here, so nothing is released.
    set_blob_url_entry(other.m_blob_url_entry);
}

// Takes over the source's reference without touching the count, and leaves null behind so that the
// source's destructor releases nothing. The source keeps its old offsets without their text, so it
// should only be destroyed or assigned to.
URL::URL(URL&& other) noexcept
    : m_serialization(std::move(other.m_serialization))
    , m_blob_url_entry(std::exchange(other.m_blob_url_entry, nullptr))
    , m_offsets(other.m_offsets)
{
}

URL& URL::operator=(URL const& other)
{
    // Self-assignment must be skipped: the next step would release and clear the very entry that
    // is to be taken over.
    if (this != &other) {
        m_serialization = other.m_serialization;
        m_offsets = other.m_offsets;
        set_blob_url_entry(other.m_blob_url_entry);
    }
    return *this;
}

URL& URL::operator=(URL&& other) noexcept
{
    if (this != &other) {
        set_blob_url_entry(nullptr);
        m_serialization = std::move(other.m_serialization);
        m_offsets = other.m_offsets;
        m_blob_url_entry = std::exchange(other.m_blob_url_entry, nullptr);
    }
    return *this;
}

URL::~URL() { set_blob_url_entry(nullptr); }

void URL::set_blob_url_entry(BlobUrlEntry* entry)
{
    // The new entry is referenced before the old one is released, so setting the same entry again
    // cannot drop its count to zero in between.
    if (entry)
        url_ref_counted_ref(entry);
    if (m_blob_url_entry)
        url_ref_counted_unref(m_blob_url_entry);
    m_blob_url_entry = entry;
}

// Stores text and offsets as given, without checking that they match; is_consistent on the view
// does that. The result holds no blob URL entry.
URL URL::from_parts(std::string_view serialization, URLOffsets const& offsets)
{
    URL url;
    url.m_serialization.assign(serialization);
    url.m_offsets = offsets;
    return url;
}

void URL::replace_range(std::uint64_t start, std::uint64_t end, std::string_view text)
{
    // The view's slice stops the process for a range that is reversed,
    // reaches past the text or cuts a character.
    auto const removed = view().slice(start, end).size();
    // Checked before the text is touched, so an offset never has to hold a value beyond 32 bits.
    auto const new_length = std::uint64_t{m_serialization.size()} - removed + text.size();
    if (new_length >= max_serialization_length)
        ak::panic("assertion failed: a URL serialization stays below 2^32 bytes");
    m_serialization.replace(static_cast<std::size_t>(start), removed, text);
    auto const delta = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(removed);
    for (auto* offset : {&m_offsets.scheme_end, &m_offsets.username_end, &m_offsets.host_start, &m_offsets.host_end, &m_offsets.path_start, &m_offsets.query_start, &m_offsets.fragment_start}) {
        // The no_offset value is larger than any end in range, so without this test an absent
        // query or fragment would be moved and look present.
        if (*offset != no_offset && *offset >= end)
            *offset = static_cast<std::uint32_t>(*offset + delta);
    }
}

void URL::insert_behind_path(std::uint64_t position, std::string_view text)
{
    // With an empty path, path_start and even the host offsets can equal position, and
    // replace_range would push them behind the inserted text. Query and fragment offsets are not
    // restored: a fragment at position has to move when a query goes in before it.
    auto const saved = m_offsets;
    replace_range(position, position, text);
    m_offsets.scheme_end = saved.scheme_end;
    m_offsets.username_end = saved.username_end;
    m_offsets.host_start = saved.host_start;
    m_offsets.host_end = saved.host_end;
    m_offsets.path_start = saved.path_start;
}

void URL::set_scheme(std::string_view scheme)
{
    // Only the name is replaced; the ":" at scheme_end stays and moves along with everything after
    // it.
    replace_range(0, m_offsets.scheme_end, scheme);
    m_offsets.scheme_type = scheme_type_from(scheme);
}

void URL::set_credentials(std::string_view username, std::string_view password)
{
    if (!has_host()) {
        if (!username.empty() || !password.empty())
            ak::panic("assertion failed: username.is_empty() && password.is_empty()");
        return;
    }
    // Built in full before the edit. The "@" is written only if there is something before it, so
    // two empty arguments remove the userinfo together with its delimiters.
    ak::String userinfo{username};
    if (!password.empty()) {
        userinfo += ':';
        userinfo += password;
    }
    if (!userinfo.empty())
        userinfo += '@';
    replace_range(std::uint64_t{m_offsets.scheme_end} + 3, m_offsets.host_start, userinfo);
    m_offsets.username_end = m_offsets.scheme_end + 3 + static_cast<std::uint32_t>(username.size());
}

void URL::set_username(InputView value)
{
    ak::String username;
    utf8_percent_encode(value, PercentEncodeSet::Userinfo, false, username);
    // The stored password is already encoded, so it passes on unchanged; encoding it again would
    // turn its "%" signs into "%25" wherever the set holds "%".
    ak::String const password{this->password()};
    set_credentials(username, password);
}

void URL::set_username(std::string_view utf8) { set_username(InputView(utf8)); }

void URL::set_password(InputView value)
{
    ak::String password;
    utf8_percent_encode(value, PercentEncodeSet::Userinfo, false, password);
    ak::String const username{this->username()};
    set_credentials(username, password);
}

void URL::set_password(std::string_view utf8) { set_password(InputView(utf8)); }

void URL::set_host(HostKind kind, std::string_view text)
{
    if (kind == HostKind::Null)
        ak::panic("assertion failed: kind != HostKind::Null");
    if (has_host()) {
        // With an empty host, username_end and host_start equal the end of the range and would be
        // moved behind the new text.
        auto const username_end = m_offsets.username_end;
        auto const host_start = m_offsets.host_start;
        replace_range(host_start, m_offsets.host_end, text);
        m_offsets.username_end = username_end;
        m_offsets.host_start = host_start;
    } else {
        // The "//" goes in right after the scheme's ":", in front of any "/." marker, which
        // update_path_marker then removes as no longer needed.
        ak::String authority{"//"};
        authority += text;
        replace_range(std::uint64_t{m_offsets.scheme_end} + 1, std::uint64_t{m_offsets.scheme_end} + 1, authority);
        m_offsets.username_end = m_offsets.host_start = m_offsets.scheme_end + 3;
    }
    m_offsets.host_end = m_offsets.host_start + static_cast<std::uint32_t>(text.size());
    m_offsets.host_kind = kind;
    update_path_marker();
}

void URL::set_host_from(URLView view)
{
    if (auto const host = view.host()) {
        // Copied first, since the view may borrow this record's own text, which set_host rewrites.
        ak::String const text{*host};
        set_host(view.host_kind(), text);
        return;
    }
    // Removes everything between the scheme's ":" and the path: slashes, userinfo, host, port or
    // marker. The path may now begin with "//" and need a marker of its own.
    replace_range(std::uint64_t{m_offsets.scheme_end} + 1, m_offsets.path_start, {});
    m_offsets.username_end = m_offsets.host_start = m_offsets.host_end = m_offsets.path_start = m_offsets.scheme_end + 1;
    m_offsets.port = 0;
    m_offsets.has_port = false;
    m_offsets.host_kind = HostKind::Null;
    update_path_marker();
}

void URL::set_port(std::optional<std::uint16_t> port)
{
    if (!has_host()) {
        if (port)
            ak::panic("assertion failed: !port.has_value() || url.has_host()");
        return;
    }
    ak::String text;
    if (port) {
        text += ':';
        append_decimal(text, *port);
    }
    auto const saved = m_offsets;
    replace_range(m_offsets.host_end, m_offsets.path_start, text);
    m_offsets.username_end = saved.username_end;
    m_offsets.host_start = saved.host_start;
    m_offsets.host_end = saved.host_end;
    m_offsets.path_start = saved.host_end + static_cast<std::uint32_t>(text.size());
    m_offsets.port = port.value_or(0);
    m_offsets.has_port = port.has_value();
}

// The text comes without its "?". Nullopt removes the query, while an empty text leaves a bare
// "?".
void URL::set_query(std::optional<std::string_view> query)
{
    if (m_offsets.query_start != no_offset) {
        auto const end = m_offsets.fragment_start != no_offset ? m_offsets.fragment_start : static_cast<std::uint32_t>(m_serialization.size());
        auto const start = m_offsets.query_start;
        m_offsets.query_start = no_offset;
        replace_range(start, end, {});
    }
    if (!query)
        return;
    auto const position = m_offsets.fragment_start != no_offset ? m_offsets.fragment_start : static_cast<std::uint32_t>(m_serialization.size());
    ak::String text{"?"};
    text += *query;
    insert_behind_path(position, text);
    m_offsets.query_start = position;
}

// The old fragment runs to the end of the text, so it is cut off whole and the new one appended.
// As with the query, nullopt and empty text differ.
void URL::set_fragment(std::optional<std::string_view> fragment)
{
    if (m_offsets.fragment_start != no_offset) {
        auto const start = m_offsets.fragment_start;
        m_offsets.fragment_start = no_offset;
        replace_range(start, static_cast<std::uint32_t>(m_serialization.size()), {});
    }
    if (!fragment)
        return;
    auto const position = static_cast<std::uint32_t>(m_serialization.size());
    ak::String text{"#"};
    text += *fragment;
    insert_behind_path(position, text);
    m_offsets.fragment_start = position;
}

void URL::set_path(std::string_view text, bool opaque)
{
    // If the old path was empty, path_start equals the range's end and would move behind the new
    // path, possibly with the host offsets; the query and fragment have to move.
    auto const saved = m_offsets;
    replace_range(m_offsets.path_start, view().path_end(), text);
    m_offsets.username_end = saved.username_end;
    m_offsets.host_start = saved.host_start;
    m_offsets.host_end = saved.host_end;
    m_offsets.path_start = saved.path_start;
    m_offsets.has_opaque_path = opaque;
    update_path_marker();
}

// Each segment brings its own slash, and a null pointer stands for an empty one: "a", null, "b"
// become "/a//b". No segments give an empty path. A "/" inside a segment is not encoded and would
// split it.
void URL::set_path_segments(std::span<std::pair<char const*, std::size_t> const> segments)
{
    ak::String path;
    for (auto const& [data, length] : segments) {
        path += '/';
        if (!data)
            continue;
        std::string_view const segment{data, length};
        if (!ak_utf8_validate(segment.data(), segment.size()))
            ak::panic("URL strings should be valid UTF-8");
        path += segment;
    }
    set_path(path, false);
}

ak::String URL::take_query_and_fragment()
{
    // A query precedes the fragment, so its offset alone marks where the tail starts. The tail
    // keeps its leading "?" or "#", which reappend_query_and_fragment relies on.
    auto const start = m_offsets.query_start != no_offset ? m_offsets.query_start : m_offsets.fragment_start;
    if (start == no_offset)
        return {};
    ak::String tail{view().slice_from(start)};
    // Both are marked absent before the cut, so that no offset points at removed text.
    m_offsets.query_start = m_offsets.fragment_start = no_offset;
    replace_range(start, static_cast<std::uint32_t>(m_serialization.size()), {});
    return tail;
}

ak::String URL::take_fragment()
{
    auto const start = m_offsets.fragment_start;
    if (start == no_offset)
        return {};
    ak::String tail{view().slice_from(start)};
    m_offsets.fragment_start = no_offset;
    replace_range(start, static_cast<std::uint32_t>(m_serialization.size()), {});
    return tail;
}

void URL::reappend_query_and_fragment(std::string_view tail)
{
    auto const hash = tail.find('#');
    auto const query = tail.substr(0, hash);
    ak::String fragment{hash == std::string_view::npos ? std::string_view{} : tail.substr(hash)};
    // A fragment the URL already has is taken off first, so that the query can be appended in
    // front of it. With "#new" on the URL, the tail "?q#old" ends up as "?q#new".
    if (m_offsets.fragment_start != no_offset)
        fragment = take_fragment();
    auto const append = [this](std::string_view text, std::uint32_t& offset) {
        auto const position = static_cast<std::uint32_t>(m_serialization.size());
        insert_behind_path(position, text);
        offset = position;
    };
    if (!query.empty() && m_offsets.query_start == no_offset)
        append(query, m_offsets.query_start);
    if (!fragment.empty())
        append(fragment, m_offsets.fragment_start);
    // shorten_path cuts the text without looking at the marker, so this is where a marker the path
    // no longer needs goes away.
    update_path_marker();
}

// Drops the last slash and what follows: "/a/b" becomes "/a", and "/a" becomes empty. A file URL's
// path that is just a drive letter, such as "/C:", is kept, so ".." cannot climb above the drive.
void URL::shorten_path()
{
    if (has_opaque_path())
        ak::panic("assertion failed: !url.has_opaque_path()");
    std::string_view const path = view().slice_from(m_offsets.path_start);
    if (scheme_type() == SchemeType::File && path.size() == 3 && path[0] == '/' && is_ascii_alpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
        return;
    auto const slash = path.rfind('/');
    if (slash != std::string_view::npos)
        m_serialization.resize(m_offsets.path_start + slash);
}

void URL::update_path_marker()
{
    auto const& o = m_offsets;
    bool const has_marker = view().slice(o.host_end, o.path_start) == "/.";
    bool const path_needs_marker = !has_host() && !has_opaque_path() && view().path().starts_with("//");
    if (has_marker && !path_needs_marker) {
        replace_range(o.host_end, o.path_start, {});
    } else if (!has_marker && path_needs_marker && o.host_end == o.path_start) {
        auto const saved = m_offsets;
        replace_range(o.path_start, o.path_start, "/.");
        m_offsets.username_end = saved.username_end;
        m_offsets.host_start = saved.host_start;
        m_offsets.host_end = saved.host_end;
    }
}

}
