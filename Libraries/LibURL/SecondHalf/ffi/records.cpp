/*
 * Turns flat records into URL, host and origin types and back. On the way in, lengths, enum bytes
 * and boolean bytes are range checked and strict text is validated, and a failed check panics
 * instead of returning an error. On the way out, the flat records point into the objects they were
 * made from, so those have to stay alive and unchanged while the record is in use. Text views are
 * the exception to the checking: they are passed on with their encoding and not validated here.
 */
#include <AK/FFI/Utf8.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/ffi/records.h>
#include <LibURL/SecondHalf/url/host.h>

namespace url::ffi {

namespace {

    void verify_utf8(std::string_view text)
    {
        if (!is_valid_utf8(text))
            ak::panic("URL strings should be valid UTF-8");
    }

    bool boolean_from_byte(uint8_t byte)
    {
        if (byte > 1)
            ak::panic("assertion failed: a boolean byte is 0 or 1");
        return byte == 1;
    }

    // Takes Wss as the highest valid value, so a scheme type added after it would be refused until
    // this bound moves.
    SchemeType scheme_type_from_byte(uint8_t byte)
    {
        if (byte > static_cast<uint8_t>(SchemeType::Wss))
            ak::panic("assertion failed: a scheme type byte names a scheme type");
        return static_cast<SchemeType>(byte);
    }

    // The length is checked before any byte of the text is read.
    std::string_view serialization_of(URLRecordFFI const& record)
    {
        if (record.serialization_length >= max_serialization_length)
            ak::panic("assertion failed: a URL serialization stays below 2^32 bytes");
        return utf8_from_raw(record.serialization, record.serialization_length);
    }

    // The values go by position, in the same order in which to_ffi writes them for a URL. Three of
    // the bytes pass a range check, so a bad one panics before a view or URL is built from it.
    URLOffsets offsets_of(URLRecordFFI const& record)
    {
        return {
            record.scheme_end,
            record.username_end,
            record.host_start,
            record.host_end,
            record.path_start,
            record.query_start,
            record.fragment_start,
            record.port,
            boolean_from_byte(record.has_port),
            host_kind_from_byte(record.host_kind),
            scheme_type_from_byte(record.scheme_type),
            boolean_from_byte(record.has_opaque_path),
        };
    }

    uint8_t const* bytes_of(std::string_view text) { return reinterpret_cast<uint8_t const*>(text.data()); }

}

bool is_valid_utf8(std::string_view text) { return ak_utf8_validate(text.data(), text.size()); }

// Well-formed sequences are copied as they are and the others replaced. The bytes 61 FF 62 become
// a, U+FFFD and b, which is five bytes from three, so the reserved size is a starting point and
// not a limit.
ak::String lenient_utf8_from_raw(uint8_t const* text, size_t length)
{
    if (!text || length == 0)
        return {};
    auto const bytes = ak::slice_from_raw_parts(reinterpret_cast<char const*>(text), length);
    std::string_view const view{bytes.data(), bytes.size()};
    ak::String result;
    result.reserve(view.size());
    for (std::size_t offset = 0; offset < view.size();) {
        auto const sequence = ak::decode_utf8_lenient(view, offset);
        if (sequence.well_formed)
            result.append(view.substr(offset, sequence.length));
        else
            ak::append_utf8(result, sequence.code_point);
        // Skips what the decoder consumed, for ill-formed input too; the loop ends because that is
        // at least one byte.
        offset += sequence.length;
    }
    return result;
}

// The result is a view of the caller's bytes, so it lasts no longer than they do.
std::string_view utf8_from_raw(uint8_t const* text, size_t length)
{
    if (length == 0)
        return {};
    auto const bytes = ak::slice_from_raw_parts(reinterpret_cast<char const*>(text), length);
    std::string_view const view{bytes.data(), bytes.size()};
    verify_utf8(view);
    return view;
}

// A non-null pointer with length 0 is an empty text, not none. The query and fragment setters rely
// on that difference.
std::optional<std::string_view> optional_utf8_from_raw(uint8_t const* text, size_t length)
{
    if (!text)
        return std::nullopt;
    return utf8_from_raw(text, length);
}

// The first pointer that is set decides the encoding: UTF-16, then Latin-1, then UTF-8. With
// length 0 no pointer is looked at, and the view is empty.
InputView to_input_view(TextViewFFI const& text)
{
    if (text.length == 0)
        return InputView(std::string_view{});
    if (text.utf16)
        return {InputEncoding::Utf16, text.utf16, text.length};
    if (text.latin1)
        return {InputEncoding::Latin1, text.latin1, text.length};
    auto const bytes = ak::slice_from_raw_parts(text.utf8, text.length);
    return {InputEncoding::Utf8, bytes.data(), bytes.size()};
}

URLRecordFFI const& record_from_raw(URLRecordFFI const* record)
{
    if (!record)
        ak::panic("assertion failed: a URL record pointer is not null");
    return *record;
}

// Opaque is taken as the highest valid kind, so a kind added after it would be refused here.
HostKind host_kind_from_byte(uint8_t byte)
{
    if (byte > static_cast<uint8_t>(HostKind::Opaque))
        ak::panic("assertion failed: a host kind byte names a host kind");
    return static_cast<HostKind>(byte);
}

URLView to_view(URLRecordFFI const& record)
{
    return URLView(serialization_of(record), offsets_of(record));
}

URL to_url(URLRecordFFI const& record)
{
    auto url = URL::from_parts(serialization_of(record), offsets_of(record));
    url.set_blob_url_entry(record.blob_url_entry);
    return url;
}

// The fields go by position, so their order must follow the record's declaration. Changing the URL
// afterwards can leave the text pointer and the offsets out of date.
URLRecordFFI to_ffi(URL const& url)
{
    auto const text = url.serialize();
    auto const& o = url.offsets();
    return {
        bytes_of(text),
        text.size(),
        o.scheme_end,
        o.username_end,
        o.host_start,
        o.host_end,
        o.path_start,
        o.query_start,
        o.fragment_start,
        o.port,
        o.has_port,
        static_cast<uint8_t>(o.host_kind),
        static_cast<uint8_t>(o.scheme_type),
        o.has_opaque_path,
        url.blob_url_entry(),
    };
}

// Takes text that is already in serialized form and fills in the address bytes for the two address
// kinds. Other kinds keep zeroed address bytes. The text itself is borrowed.
HostFFI host_from_serialized(HostKind kind, std::string_view text)
{
    HostFFI host{};
    host.kind = static_cast<uint8_t>(kind);
    host.text = bytes_of(text);
    host.text_length = text.size();
    if (kind == HostKind::Ipv4) {
        auto const address = parse_ipv4(text);
        ak::String serialized;
        if (address)
            serialize_ipv4(*address, serialized);
        // Serializing the parsed address again catches text that parses but is not spelled the way
        // serialize_ipv4 writes it; that panics too.
        if (!address || std::string_view(serialized) != text)
            ak::panic("serialized IPv4 address should parse");
        for (int i = 0; i < 4; ++i)
            host.ipv4[i] = static_cast<uint8_t>(*address >> (24 - 8 * i));
    } else if (kind == HostKind::Ipv6) {
        std::optional<std::array<std::uint16_t, 8>> pieces;
        // The brackets belong to the serialized form and parse_ipv6 gets the text without them.
        // Text lacking either bracket leaves pieces empty and panics below.
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
            pieces = parse_ipv6(text.substr(1, text.size() - 2));
        if (!pieces)
            ak::panic("serialized IPv6 address should parse");
        // Each piece is split high byte first, so [::1] gives zeros up to ipv6[14] and 1 in
        // ipv6[15].
        for (int i = 0; i < 8; ++i) {
            host.ipv6[2 * i] = static_cast<uint8_t>((*pieces)[i] >> 8);
            host.ipv6[2 * i + 1] = static_cast<uint8_t>((*pieces)[i]);
        }
    }
    return host;
}

OriginFFI to_ffi(Origin const& origin)
{
    // A static byte gives texts of length 0 a pointer that is not null and outlives the call.
    static constexpr uint8_t empty = 0;
    OriginFFI result{};
    result.host.text = &empty;
    result.domain.text = &empty;
    if (origin.is_opaque()) {
        result.opaque = 1;
        result.from_file_url = origin.opaque().from_file_url;
        std::copy(origin.opaque().identifier.begin(), origin.opaque().identifier.end(), result.identifier);
        result.scheme = &empty;
        return result;
    }
    auto const& tuple = origin.tuple();
    result.scheme = bytes_of(tuple.scheme);
    result.scheme_length = tuple.scheme.size();
    result.host = host_from_serialized(tuple.host.kind, tuple.host.text);
    result.has_port = tuple.port.has_value();
    // The port reads 0 when there is none, so has_port has to be checked to tell that from a real
    // port 0.
    result.port = tuple.port.value_or(0);
    if (tuple.domain)
        result.domain = host_from_serialized(tuple.domain->kind, tuple.domain->text);
    return result;
}

Origin to_origin(OriginFFI const& origin)
{
    // The opaque flag picks the half of the record that is read; for an opaque origin the scheme,
    // hosts and port are neither checked nor used.
    if (boolean_from_byte(origin.opaque)) {
        OpaqueOrigin opaque{boolean_from_byte(origin.from_file_url), {}};
        std::copy(std::begin(origin.identifier), std::end(origin.identifier), opaque.identifier.begin());
        return Origin::from_parts(opaque);
    }
    auto const host_of = [](HostFFI const& host) { return OriginHost{host_kind_from_byte(host.kind), ak::String(utf8_from_raw(host.text, host.text_length))}; };
    TupleOrigin tuple{ak::String(utf8_from_raw(origin.scheme, origin.scheme_length)), host_of(origin.host), std::nullopt, std::nullopt};
    // A domain of kind Null means none, and its text is then left unread.
    if (origin.domain.kind != static_cast<uint8_t>(HostKind::Null))
        tuple.domain = host_of(origin.domain);
    if (boolean_from_byte(origin.has_port))
        tuple.port = origin.port;
    return Origin::from_parts(std::move(tuple));
}

}
