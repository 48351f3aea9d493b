#pragma once

// The URL record: one owned text, the URL's serialization, and the offsets
// at which its components begin and end inside it. Getters are slices of the
// text; setters rewrite a range and move the offsets behind it.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/FFI/URL.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace url {

class InputView;

enum class SchemeType : std::uint8_t {
    NotSpecial = 0,
    Ftp = 1,
    File = 2,
    Http = 3,
    Https = 4,
    Ws = 5,
    Wss = 6,
};

enum class HostKind : std::uint8_t {
    Null = 0,
    Domain = 1,
    Ipv4 = 2,
    Ipv6 = 3,
    Opaque = 4,
};

// How an absent query or fragment offset is stored.
inline constexpr std::uint32_t no_offset = 0xFFFFFFFF;

// Serializations must stay below this so that every offset fits 32 bits.
inline constexpr std::uint64_t max_serialization_length = std::uint64_t{1} << 32;

SchemeType scheme_type_from(std::string_view scheme);
std::optional<std::uint16_t> default_port(SchemeType);
void append_decimal(ak::String&, std::uint64_t);

// The blob URL entry lives in the library's first half; this half carries
// the pointer and counts its references through the first half's entries.
using BlobUrlEntry = ::URLBlobUrlEntry;

// The stored fields of a record, without its text.
struct URLOffsets {
    std::uint32_t scheme_end{0};
    std::uint32_t username_end{0};
    std::uint32_t host_start{0};
    std::uint32_t host_end{0};
    std::uint32_t path_start{0};
    std::uint32_t query_start{no_offset};
    std::uint32_t fragment_start{no_offset};
    std::uint16_t port{0};
    bool has_port{false};
    HostKind host_kind{HostKind::Null};
    SchemeType scheme_type{SchemeType::NotSpecial};
    bool has_opaque_path{false};

    bool operator==(URLOffsets const&) const = default;
};

// A borrowed, read-only URL: the parser's base and the read side of a record.
class URLView {
public:
    URLView(std::string_view serialization, URLOffsets const& offsets)
        : m_serialization(serialization)
        , m_offsets(offsets)
    {
    }

    std::string_view serialize(bool exclude_fragment = false) const;
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    std::optional<std::string_view> host() const;
    std::optional<std::uint16_t> port() const;
    std::string_view path() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    ak::Vector<std::string_view> path_segments() const;

    SchemeType scheme_type() const { return m_offsets.scheme_type; }
    bool is_special() const { return m_offsets.scheme_type != SchemeType::NotSpecial; }
    HostKind host_kind() const { return m_offsets.host_kind; }
    bool has_host() const { return m_offsets.host_kind != HostKind::Null; }
    bool has_opaque_path() const { return m_offsets.has_opaque_path; }
    // The "@" is written exactly when a username or password is.
    bool has_credentials() const { return has_host() && m_offsets.host_start > m_offsets.scheme_end + 3; }
    URLOffsets const& offsets() const { return m_offsets; }

    // Where the path ends: at the query, else the fragment, else the end.
    std::uint32_t path_end() const;
    // Where the authority ends: the path's start, less the "/." marker of a
    // URL without host.
    std::uint32_t authority_end() const;

    // [start, end) of the serialization. Offsets may come from the other
    // half unchecked: a range that is reversed, reaches past the text or
    // cuts a character stops the process.
    std::string_view slice(std::uint64_t start, std::uint64_t end) const;
    std::string_view slice_from(std::uint64_t start) const { return slice(start, m_serialization.size()); }

    // Whether the offsets describe a well-formed serialization of this
    // library's making: every range ordered and inside the text, the
    // delimiters in place, the marker exactly where it belongs.
    bool is_consistent() const;

private:
    std::string_view m_serialization;
    URLOffsets m_offsets;
};

// The base and the encoding label of a parse, given as one argument.
struct ParseArguments {
    std::optional<URLView> base{};
    // None is UTF-8.
    std::optional<std::string_view> encoding{};
};

class URL {
public:
    URL() = default;
    // A copy holds a reference of its own on the blob URL entry.
    URL(URL const&);
    URL(URL&&)
    noexcept;
    URL& operator=(URL const&);
    URL& operator=(URL&&) noexcept;
    ~URL();

    // Takes a reference on the entry, which may be null.
    void set_blob_url_entry(BlobUrlEntry*);

    static URL from_parts(std::string_view serialization, URLOffsets const& offsets);

    // Parses input against an optional base; the encoding label (none for
    // UTF-8) decides how special non-WebSocket queries are encoded.
    static std::optional<URL> parse(InputView input, std::optional<URLView> base = {}, std::optional<std::string_view> encoding = {});
    static std::optional<URL> parse(std::string_view utf8_input, std::optional<URLView> base = {}, std::optional<std::string_view> encoding = {});
    static std::optional<URL> parse(std::string_view utf8_input, ParseArguments const&);
    // Parses another URL's serialization anew.
    static std::optional<URL> parse(URLView input, ParseArguments const&);

    URLView view() const { return URLView(m_serialization, m_offsets); }
    operator URLView() const { return view(); }

    std::string_view serialize(bool exclude_fragment = false) const { return view().serialize(exclude_fragment); }
    std::string_view scheme() const { return view().scheme(); }
    std::string_view username() const { return view().username(); }
    std::string_view password() const { return view().password(); }
    std::optional<std::string_view> host() const { return view().host(); }
    std::optional<std::uint16_t> port() const { return view().port(); }
    std::string_view path() const { return view().path(); }
    std::optional<std::string_view> query() const { return view().query(); }
    std::optional<std::string_view> fragment() const { return view().fragment(); }
    ak::Vector<std::string_view> path_segments() const { return view().path_segments(); }
    SchemeType scheme_type() const { return m_offsets.scheme_type; }
    bool is_special() const { return view().is_special(); }
    HostKind host_kind() const { return m_offsets.host_kind; }
    bool has_host() const { return view().has_host(); }
    bool has_opaque_path() const { return m_offsets.has_opaque_path; }
    URLOffsets const& offsets() const { return m_offsets; }
    BlobUrlEntry* blob_url_entry() const { return m_blob_url_entry; }

    // Editing primitives; each keeps the offsets consistent.
    // Both ends are checked: inside the text, on character boundaries.
    void replace_range(std::uint64_t start, std::uint64_t end, std::string_view text);
    void set_scheme(std::string_view);
    void set_credentials(std::string_view username, std::string_view password);
    void set_username(InputView);
    void set_username(std::string_view utf8);
    void set_password(InputView);
    void set_password(std::string_view utf8);
    void set_host(HostKind, std::string_view text);
    void set_host_from(URLView);
    void set_port(std::optional<std::uint16_t>);
    void set_query(std::optional<std::string_view>);
    void set_fragment(std::optional<std::string_view>);
    void set_path(std::string_view text, bool opaque);
    void set_opaque_path(std::string_view text) { set_path(text, true); }
    void clear_path() { set_path({}, false); }
    void set_path_segments(std::span<std::pair<char const*, std::size_t> const>);
    // Split off the tail of the serialization from the "?" (or the "#"),
    // and put such a tail back: a fragment the URL gained meanwhile wins
    // over the tail's, and the tail's query returns only to a URL without
    // one.
    ak::String take_query_and_fragment();
    ak::String take_fragment();
    void reappend_query_and_fragment(std::string_view tail);
    void shorten_path();
    void update_path_marker();

    // Runs the parser from the given state over value on a copy of the
    // record, which replaces the record afterwards.
    static bool set_with_state_override(URL&, InputView value, std::uint8_t state, std::optional<std::string_view> encoding = {});

private:
    friend class Parser;

    // Inserts text where a query or fragment begins or at the end: the
    // components before it stay where they are even when they end there.
    void insert_behind_path(std::uint64_t position, std::string_view text);

    ak::String m_serialization;
    BlobUrlEntry* m_blob_url_entry{nullptr};
    URLOffsets m_offsets;
};

}
