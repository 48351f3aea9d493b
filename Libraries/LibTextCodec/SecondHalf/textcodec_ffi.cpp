/*
 * Implements the flat entry points over the decoders and encoders. Raw pointers and lengths become
 * spans, labels become encodings, and converted text goes out through callbacks; bad pointers,
 * unknown labels and failed decodes come back as false or null. A streaming handle is storage with
 * a StreamingDecoder inside: create builds it, decode calls feed it pieces in stream order, and
 * destroy ends it, after which the handle must not be used.
 */
#include <AK/Format.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/String.h>
#include <AK/Utf8Validator.h>
#include <LibTextCodec/Encoder.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <LibTextCodec/SecondHalf/streaming_decoder.h>
#include <new>

// Raw bytes with the size and alignment of a StreamingDecoder. Allocating this struct constructs
// no decoder: construct must fill the storage before record_of is used, and the destructor must be
// called by hand.
struct TextCodecStreamingDecoder {
    alignas(textcodec::StreamingDecoder) unsigned char storage[sizeof(textcodec::StreamingDecoder)];
};

namespace {

// Where empty input points: never null, which text views refuse.
constexpr u8 s_empty[1]{};

// A pointer and length from the other side; null with a length is refused
// with a message, which fails the entry.
template<typename T>
Optional<Span<T const>> bytes_from_raw(T const* data, size_t length)
{
    // The pointer is ignored at length 0, so null is accepted here and gives an empty span,
    // distinct from the empty Optional that means failure.
    if (length == 0)
        return Span<T const>{reinterpret_cast<T const*>(s_empty), 0};
    if (!data) {
        warnln("bytes_from_raw: null pointer with non-zero length {}", length);
        return {};
    }
    return Span<T const>{data, length};
}

// Null stands for a refused pointer as well as an unknown label; callers fail the same way for
// both.
TextCodec::Encoding const* encoding_for(char const* label, size_t label_length)
{
    auto const bytes = bytes_from_raw(label, label_length);
    if (!bytes.has_value())
        return nullptr;
    return TextCodec::Encoding::for_label(StringView{bytes->data(), bytes->size()});
}

textcodec::StreamingDecoder& record_of(TextCodecStreamingDecoder* decoder)
{
    // The object was made by placement new inside a byte array, so std::launder is needed to reach
    // it from the array's address.
    return *std::launder(reinterpret_cast<textcodec::StreamingDecoder*>(decoder->storage));
}

// A decoder record that lives for one entry.
class DecoderOnStack {
public:
    // Fixes replacement mode (fatal is false) and keeps a leading byte order mark (ignore_bom is
    // true).
    explicit DecoderOnStack(TextCodec::Encoding const& encoding)
        : m_decoder(textcodec::StreamingDecoder::construct(m_record.storage, encoding, false, true))
    {
    }
    ~DecoderOnStack() { m_decoder->~StreamingDecoder(); }
    // m_decoder points into this object's own m_record, so a copy would point at the storage of
    // the original.
    DecoderOnStack(DecoderOnStack const&) = delete;
    DecoderOnStack& operator=(DecoderOnStack const&) = delete;

    textcodec::StreamingDecoder* operator->() const { return m_decoder; }

private:
    TextCodecStreamingDecoder m_record;
    textcodec::StreamingDecoder* m_decoder;
};

// Valid storage for callbacks that get nothing to read.
constexpr u16 s_no_units[1]{};

}

extern "C" bool textcodec_decode_to_utf16(char const* label, size_t label_length, uint8_t const* input, size_t input_length, void* context, TextCodecUtf16Callback callback)
{
    return ak::guard_entry_point([&] {
        auto const* encoding = encoding_for(label, label_length);
        if (!encoding)
            return false;
        auto const bytes = bytes_from_raw(input, input_length);
        if (!bytes.has_value())
            return false;
        DecoderOnStack const decoder{*encoding};
        auto const units = decoder->decode_chunk_to_utf16(*bytes, true);
        if (!units.has_value())
            return false;
        callback(context, units->is_empty() ? s_no_units : units->data(), units->size());
        return true;
    });
}

extern "C" bool textcodec_decode_to_utf8(char const* label, size_t label_length, uint8_t const* input, size_t input_length, uint8_t fatal, void* context, TextCodecBytesCallback callback)
{
    return ak::guard_entry_point([&] {
        auto const* encoding = encoding_for(label, label_length);
        if (!encoding)
            return false;
        auto const bytes = bytes_from_raw(input, input_length);
        if (!bytes.has_value())
            return false;
        auto decoded = TextCodec::decode_without_bom_handling(*encoding, *bytes);
        // fatal is consulted only after the whole input has been decoded, so refused input never
        // reaches the callback, not even in part.
        if (decoded.is_error() || (fatal && decoded.value().malformed))
            return false;
        auto const text = decoded.value().text.bytes();
        callback(context, text.is_empty() ? s_empty : text.data(), text.size());
        return true;
    });
}

extern "C" bool textcodec_encode(char const* label, size_t label_length, char const* text, size_t text_length, void* context, TextCodecBytesCallback on_chunk, TextCodecUnmappableCallback on_unmappable)
{
    return ak::guard_entry_point([&] {
        auto const utf8 = bytes_from_raw(text, text_length);
        if (!utf8.has_value())
            return false;
        ReadonlyBytes const utf8_bytes{reinterpret_cast<u8 const*>(utf8->data()), utf8->size()};
        // Must come before encoding: the ICU encoder expects scalar values and fails a VERIFY on a
        // fault other than an unmappable code point.
        if (validate_utf8_with_errors(utf8_bytes).error != Utf8Error::None)
            return false;
        auto const* encoding = encoding_for(label, label_length);
        if (!encoding)
            return false;
        auto encoder = TextCodec::Encoder::create(*encoding);
        u8 buffer[4096]{};
        TextCodec::encode(
            *encoder, StringView{utf8->data(), utf8->size()}, Span<u8>{buffer},
            [&](ReadonlyBytes chunk) { on_chunk(context, chunk.data(), chunk.size()); },
            [&](u32 code_point) { on_unmappable(context, code_point); });
        return true;
    });
}

extern "C" bool textcodec_get_encoding_name(char const* label, size_t label_length, char const** out_name, size_t* out_name_length)
{
    return ak::guard_entry_point([&] {
        auto const* encoding = encoding_for(label, label_length);
        if (!encoding)
            return false;
        // Both pointers are checked before either is written, so a failed call leaves the outputs
        // untouched.
        if (!out_name || !out_name_length) {
            warnln("set_static_string: null output pointer");
            return false;
        }
        *out_name = encoding->name().characters_without_null_termination();
        *out_name_length = encoding->name().length();
        return true;
    });
}

extern "C" TextCodecStreamingDecoder* textcodec_streaming_decoder_create(char const* label, size_t label_length, uint8_t fatal, uint8_t ignore_bom)
{
    return ak::guard_entry_point([&]() -> TextCodecStreamingDecoder* {
        auto const* encoding = encoding_for(label, label_length);
        if (!encoding)
            return nullptr;
        auto* decoder = new TextCodecStreamingDecoder;
        textcodec::StreamingDecoder::construct(decoder->storage, *encoding, fatal != 0, ignore_bom != 0);
        return decoder;
    });
}

extern "C" bool textcodec_streaming_decoder_decode_to_utf16(TextCodecStreamingDecoder* decoder, uint8_t const* input, size_t input_length, uint8_t last, void* context, TextCodecUtf16Callback callback)
{
    return ak::guard_entry_point([&] {
        if (!decoder) {
            warnln("textcodec_streaming_decoder_decode_to_utf16: null decoder pointer");
            return false;
        }
        auto const bytes = bytes_from_raw(input, input_length);
        if (!bytes.has_value())
            return false;
        auto const units = record_of(decoder).decode_chunk_to_utf16(*bytes, last != 0);
        // A failed piece leaves the handle usable: decode_chunk_to_utf16 has already renewed the
        // decoder where the encoding calls for it.
        if (!units.has_value())
            return false;
        // A piece can succeed with no units, as when it ends inside a character or holds just a
        // dropped mark; the call then returns true without calling back.
        if (!units->is_empty())
            callback(context, units->data(), units->size());
        return true;
    });
}

extern "C" void textcodec_streaming_decoder_destroy(TextCodecStreamingDecoder* decoder)
{
    ak::guard_entry_point([&] {
        if (!decoder)
            return;
        // delete alone would free the bytes without running the StreamingDecoder destructor,
        // leaking the decoder it owns, so the explicit call comes first.
        record_of(decoder).~StreamingDecoder();
        delete decoder;
    });
}
