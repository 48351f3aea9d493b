/*
 * Percent-encodes text after converting it to a chosen encoding, and builds form encoding, form
 * decoding and data: URLs around that. UTF-8 output takes a direct path; other encodings go
 * through the text codec, which hands its results to callbacks through an untyped context pointer.
 * Labels must be resolved to canonical names before encoding, and output is appended to the
 * caller's string.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <LibURL/SecondHalf/textcodec.h>

namespace url {

namespace {

    // Lives on the caller's stack for one codec call and refers to the caller's output string.
    struct EncodeContext {
        PercentEncodeSet set;
        bool space_as_plus;
        ak::String& out;
    };

    void encode_chunk(void* context, uint8_t const* bytes, size_t length)
    {
        auto& state = *static_cast<EncodeContext*>(context);
        for (size_t i = 0; i < length; ++i)
            percent_encode_byte(state.set, state.space_as_plus, state.out, {bytes[i], {}});
    }

    // The byte is a placeholder here; percent_encode_byte looks at the code point first.
    void encode_unmappable(void* context, uint32_t code_point)
    {
        auto& state = *static_cast<EncodeContext*>(context);
        percent_encode_byte(state.set, state.space_as_plus, state.out, {0, code_point});
    }

    void append_bytes(void* context, uint8_t const* bytes, size_t length)
    {
        static_cast<ak::String*>(context)->append(reinterpret_cast<char const*>(bytes), length);
    }

}

std::optional<std::string_view> output_encoding_for_label(std::string_view label)
{
    char const* name = nullptr;
    size_t name_length = 0;
    if (label.empty() || !textcodec_get_encoding_name(label.data(), label.size(), &name, &name_length))
        return std::nullopt;
    // A view of the name the codec handed out, not a copy.
    std::string_view const canonical{name, name_length};
    if (canonical == "UTF-16BE" || canonical == "UTF-16LE" || canonical == "replacement")
        return utf8_encoding_name;
    return canonical;
}

void percent_encode_byte(PercentEncodeSet set, bool space_as_plus, ak::String& out, EncodedUnit unit)
{
    if (unit.unmappable) {
        // The reference is written already percent-encoded, "&#" before the number and ";" after
        // it: U+2603 becomes %26%239731%3B.
        out += "%26%23";
        append_decimal(out, *unit.unmappable);
        out += "%3B";
    } else if (space_as_plus && unit.byte == ' ') {
        out += '+';
    } else if (is_in_percent_encode_set(unit.byte, set)) {
        percent_encode_octet(out, unit.byte);
    } else {
        out += static_cast<char>(unit.byte);
    }
}

void percent_encode_after_encoding(std::string_view encoding, InputView view, PercentEncodeSet set, bool space_as_plus, ak::String& out)
{
    if (encoding == utf8_encoding_name) {
        utf8_percent_encode(view, set, space_as_plus, out);
        return;
    }
    // The converter reads UTF-8; ill-formed input has become U+FFFD on the
    // way there, as it reads everywhere else.
    ak::String utf8;
    view.append_utf8(utf8);
    if (utf8.empty())
        return;
    EncodeContext context{set, space_as_plus, out};
    if (!textcodec_encode(encoding.data(), encoding.size(), utf8.data(), utf8.size(), &context, encode_chunk, encode_unmappable))
        ak::panic("assertion failed: the text codec encodes well-formed text in a known encoding");
}

ak::String serialize_form_urlencoded(std::string_view encoding, std::span<std::pair<InputView, InputView> const> pairs)
{
    // Resolved once for all pairs. An unknown label stops the program, so callers must pass a
    // valid one.
    auto const output_encoding = output_encoding_for_label(encoding);
    if (!output_encoding)
        ak::panic("URL encoding should be a valid encoding label");
    ak::String out;
    for (auto const& [name, value] : pairs) {
        // The equals sign is written even for an empty pair, so out is non-empty after the first
        // one; two empty pairs give "=&=".
        if (!out.empty())
            out += '&';
        percent_encode_after_encoding(*output_encoding, name, PercentEncodeSet::FormUrlencoded, true, out);
        out += '=';
        percent_encode_after_encoding(*output_encoding, value, PercentEncodeSet::FormUrlencoded, true, out);
    }
    return out;
}

ak::String decode_form_urlencoded_value(std::string_view bytes)
{
    // Plus signs are replaced before percent-decoding, so that an encoded plus survives: "a+b%2Bc"
    // gives "a b+c".
    ak::String plus_as_space{bytes};
    for (auto& c : plus_as_space) {
        if (c == '+')
            c = ' ';
    }
    auto const decoded = percent_decode_bytes(plus_as_space);
    ak::String out;
    static constexpr char label[] = "utf-8";
    if (!textcodec_decode_to_utf8(label, sizeof(label) - 1, reinterpret_cast<uint8_t const*>(decoded.data()), decoded.size(), 0, &out, append_bytes))
        ak::panic("assertion failed: the text codec knows UTF-8");
    return out;
}

// The flag only adds the ";base64" marker; the body is not converted, so the caller passes it in
// base64 already.
URL create_data_url(std::string_view mime_type, std::string_view body, bool is_base64)
{
    ak::String text{mime_type};
    if (is_base64)
        text += ";base64";
    text += ',';
    text += body;
    // The scheme is kept out of the encoded text and put in front of it.
    ak::String input{"data:"};
    utf8_percent_encode(InputView(text), PercentEncodeSet::Path, false, input);
    auto url = URL::parse(input);
    if (!url)
        ak::panic("a data: URL parses");
    return std::move(*url);
}

}
