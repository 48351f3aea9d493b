// The second half's flat entries: parsing, setters, hosts, origins and form
// encoding over the flat records. Each body runs behind the entry guard.

#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <LibURL/FFI/URL.h>
#include <LibURL/SecondHalf/ffi/records.h>
#include <LibURL/SecondHalf/textcodec.h>
#include <LibURL/SecondHalf/url/host.h>
#include <LibURL/SecondHalf/url/parser.h>

using namespace url;
using namespace url::ffi;

namespace {

// A null label means that no encoding was given. Any other label must be valid UTF-8, or the call
// panics.
std::optional<std::string_view> encoding_label(uint8_t const* label, size_t length)
{
    return optional_utf8_from_raw(label, length);
}

// Converts the record in, edits the copy, hands it to the callback, drops it.
template<typename Edit>
void edit_record(URLRecordFFI const* record, void* context, URLRecordCallback callback, Edit edit)
{
    // Works on a copy, so the caller's record stays as it was and the edited URL reaches it
    // through the callback alone. The copy also holds a reference on the blob URL entry until it
    // is dropped.
    auto url = to_url(record_from_raw(record));
    edit(url);
    // Taken after the edit, because the record points into the URL's text. That text goes away
    // when this function returns, so the callback has to copy what it wants to keep.
    auto const result = to_ffi(url);
    callback(context, &result);
}

// Owns the decoded texts, since decoding can make them differ from the input bytes.
struct FormPair {
    ak::String name;
    ak::String value;
};

}

// The callback runs once either way: with the parsed URL before true is returned, or with null
// before false. The base may be null, and is otherwise borrowed, not copied.
extern "C" bool url_parse(URLRecordFFI const* base, uint8_t const* encoding, size_t encoding_length, void* context, URLRecordCallback callback, TextViewFFI input)
{
    return ak::guard_entry_point([&] {
        std::optional<URLView> base_view;
        if (base)
            base_view = to_view(*base);
        auto const url = URL::parse(to_input_view(input), base_view, encoding_label(encoding, encoding_length));
        if (!url) {
            callback(context, nullptr);
            return false;
        }
        auto const record = to_ffi(*url);
        callback(context, &record);
        return true;
    });
}

// Unlike url_parse, this hands the callback a URL record even when the result is false, so the
// callback alone does not tell whether the input was accepted. The record must not be null.
extern "C" bool url_parse_with_state_override(URLRecordFFI const* record, uint8_t state, uint8_t const* encoding, size_t encoding_length, void* context, URLRecordCallback callback, TextViewFFI input)
{
    return ak::guard_entry_point([&] {
        auto url = to_url(record_from_raw(record));
        auto const result = URL::set_with_state_override(url, to_input_view(input), state, encoding_label(encoding, encoding_length));
        auto const out = to_ffi(url);
        callback(context, &out);
        return result;
    });
}

// The returned host borrows its text from the record's serialization, so it must not outlive that.
// With no host the text is empty and its pointer null.
extern "C" HostFFI url_host(URLRecordFFI const* record)
{
    return ak::guard_entry_point([&] {
        auto const view = to_view(record_from_raw(record));
        return host_from_serialized(view.host_kind(), view.host().value_or(std::string_view{}));
    });
}

// On success the callback gets a host whose text lives in a local string, so it must copy the text
// before returning. On failure it gets null and the call returns false.
extern "C" bool url_parse_host(uint8_t is_opaque, void* context, URLHostCallback callback, TextViewFFI input)
{
    return ak::guard_entry_point([&] {
        ak::String text;
        // Any nonzero byte counts as true here, whereas the flags inside a record must be 0 or 1.
        auto const kind = parse_host(to_input_view(input), is_opaque != 0, text);
        if (!kind) {
            callback(context, nullptr);
            return false;
        }
        auto const host = host_from_serialized(*kind, text);
        callback(context, &host);
        return true;
    });
}

// The scheme has to be valid UTF-8 and is checked before the record is converted. A rejected text
// therefore panics without the callback being run.
extern "C" void url_set_scheme(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const scheme = utf8_from_raw(text, length);
        edit_record(record, context, callback, [&](URL& url) { url.set_scheme(scheme); });
    });
}

extern "C" void url_set_username(URLRecordFFI const* record, void* context, URLRecordCallback callback, TextViewFFI value)
{
    ak::guard_entry_point([&] {
        edit_record(record, context, callback, [&](URL& url) { url.set_username(to_input_view(value)); });
    });
}

extern "C" void url_set_password(URLRecordFFI const* record, void* context, URLRecordCallback callback, TextViewFFI value)
{
    ak::guard_entry_point([&] {
        edit_record(record, context, callback, [&](URL& url) { url.set_password(to_input_view(value)); });
    });
}

// Both the kind byte and the text are checked even if the URL turns out to have an opaque path. In
// that case the callback still runs and receives the URL with its host unchanged.
extern "C" void url_set_host(URLRecordFFI const* record, uint8_t kind, uint8_t const* text, size_t length, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const host_kind = host_kind_from_byte(kind);
        auto const host = utf8_from_raw(text, length);
        edit_record(record, context, callback, [&](URL& url) {
            // A host put before an opaque path runs into it, and the text
            // would read back with another host: such a URL keeps none.
            if (!url.has_opaque_path())
                url.set_host(host_kind, host);
        });
    });
}

// With has_port 0 the port argument is ignored and none is set; any other value sets it, port 0
// included.
extern "C" void url_set_port(URLRecordFFI const* record, uint8_t has_port, uint16_t port, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        edit_record(record, context, callback, [&](URL& url) { url.set_port(has_port ? std::optional(port) : std::nullopt); });
    });
}

// The pairs point straight at the caller's segment texts, which must stay in place until the edit
// is done. No UTF-8 check is made on them here, in contrast to the opaque path.
extern "C" void url_set_path_segments(URLRecordFFI const* record, URLSegmentFFI const* segments, size_t count, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const list = ak::slice_from_raw_parts(segments, count);
        ak::Vector<std::pair<char const*, std::size_t>> pairs;
        pairs.reserve(list.size());
        for (auto const& segment : list) {
            auto const bytes = ak::slice_from_raw_parts(segment.text, segment.length);
            pairs.emplace_back(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        }
        edit_record(record, context, callback, [&](URL& url) { url.set_path_segments(pairs); });
    });
}

extern "C" void url_set_opaque_path(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const path = utf8_from_raw(text, length);
        edit_record(record, context, callback, [&](URL& url) { url.set_opaque_path(path); });
    });
}

// A null pointer sets none, while a non-null pointer with length 0 sets an empty query. Callers
// must keep the two apart.
extern "C" void url_set_query(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const query = optional_utf8_from_raw(text, length);
        edit_record(record, context, callback, [&](URL& url) { url.set_query(query); });
    });
}

// Null and empty differ here as they do for the query.
extern "C" void url_set_fragment(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback)
{
    ak::guard_entry_point([&] {
        auto const fragment = optional_utf8_from_raw(text, length);
        edit_record(record, context, callback, [&](URL& url) { url.set_fragment(fragment); });
    });
}

// The origin is a local and the flat form borrows its texts, so they are good until the callback
// returns.
extern "C" void url_origin(URLRecordFFI const* record, void* context, URLOriginCallback callback)
{
    ak::guard_entry_point([&] {
        auto const origin = origin_of(to_view(record_from_raw(record)));
        callback(context, to_ffi(origin));
    });
}

// Splits at each ampersand and decodes names and values separately, after splitting, so an encoded
// & or = inside a value does not divide it. Null input gives no pairs and no callbacks.
extern "C" void url_parse_form_urlencoded(uint8_t const* input, size_t length, void* context, URLPairCallback callback)
{
    ak::guard_entry_point([&] {
        std::string_view text;
        if (input)
            text = {reinterpret_cast<char const*>(input), length};
        ak::Vector<FormPair> pairs;
        // When no further & is found, amp is the text's size and start moves one past it, which
        // ends the loop. For a=1&&b the pieces are a=1, an empty one that is skipped, and b,
        // giving the pairs a with 1 and b with an empty value.
        for (std::size_t start = 0; start <= text.size();) {
            auto const amp = std::min(text.find('&', start), text.size());
            auto const sequence = text.substr(start, amp - start);
            start = amp + 1;
            if (sequence.empty())
                continue;
            auto const equals = sequence.find('=');
            auto const name = sequence.substr(0, equals);
            // Without an equals sign the value must be set to empty explicitly: npos + 1 wraps to
            // 0, and the substring would repeat the whole name. Just the first sign splits, so
            // a=b=c has the value b=c.
            auto const value = equals == std::string_view::npos ? std::string_view{} : sequence.substr(equals + 1);
            pairs.push_back({decode_form_urlencoded_value(name), decode_form_urlencoded_value(value)});
        }
        // Runs after the whole input has been read, so the callback sees pairs in input order and
        // the input is not touched again. Its pointers stop being good when the entry returns.
        for (auto const& pair : pairs)
            callback(context, reinterpret_cast<uint8_t const*>(pair.name.data()), pair.name.size(), reinterpret_cast<uint8_t const*>(pair.value.data()), pair.value.size());
    });
}

extern "C" void url_serialize_form_urlencoded(URLFormPairFFI const* pairs, size_t count, uint8_t const* encoding, size_t encoding_length, void* context, URLTextCallback callback)
{
    ak::guard_entry_point([&] {
        auto const label = encoding_label(encoding, encoding_length);
        // A missing label, or one with no known output encoding, falls back to UTF-8 and is not
        // reported.
        std::string_view const known_label = label && output_encoding_for_label(*label) ? *label : utf8_encoding_name;
        ak::Vector<std::pair<InputView, InputView>> views;
        // A null list is treated as empty whatever the count says. The callback still runs, once,
        // with the serialized text of no pairs.
        if (pairs) {
            views.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                views.emplace_back(to_input_view(pairs[i].name), to_input_view(pairs[i].value));
        }
        auto const text = serialize_form_urlencoded(known_label, views);
        // The text is a local, so the callback has to copy it to keep it.
        callback(context, reinterpret_cast<uint8_t const*>(text.data()), text.size());
    });
}
