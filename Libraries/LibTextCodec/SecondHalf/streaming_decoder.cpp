/*
 * Turns the pieces of a byte stream into UTF-16 units, with a decoder object that carries partial
 * sequences from one piece to the next. The public call wraps decode_chunk, which sizes the
 * output, decodes and handles the leading mark, and then decides whether the decoder is replaced.
 * A separate lookup maps a byte or UTF-16 label to its encoding.
 */
#include <LibTextCodec/SecondHalf/streaming_decoder.h>
#include <new>

namespace textcodec {

StreamingDecoder::StreamingDecoder(TextCodec::Encoding const& encoding, bool fatal, bool ignore_bom)
    : m_decoder(TextCodec::Decoder::create(encoding))
    , m_encoding(encoding)
    , m_fatal(fatal)
    , m_ignore_bom(ignore_bom)
{
}

StreamingDecoder* StreamingDecoder::construct(void* place, TextCodec::Encoding const& encoding, bool fatal, bool ignore_bom)
{
    return new (place) StreamingDecoder(encoding, fatal, ignore_bom);
}

bool StreamingDecoder::drops_leading_bom() const
{
    if (m_ignore_bom)
        return false;
    auto const id = m_encoding.id();
    return id == TextCodec::EncodingId::Utf8 || id == TextCodec::EncodingId::Utf16Be || id == TextCodec::EncodingId::Utf16Le;
}

Optional<Vector<u16>> StreamingDecoder::decode_chunk_to_utf16(ReadonlyBytes input, bool last)
{
    auto result = decode_chunk(input, last);
    // ISO-2022-JP keeps its shift state across a failure.
    if (!result.has_value() && m_encoding.id() != TextCodec::EncodingId::Iso2022Jp)
        restart();
    // The next stream starts with a fresh decoder and may drop a mark again; a failure alone
    // leaves m_bom_seen as it is.
    if (last) {
        restart();
        m_bom_seen = false;
    }
    return result;
}

Optional<Vector<u16>> StreamingDecoder::decode_chunk(ReadonlyBytes input, bool last)
{
    auto const capacity = m_decoder->max_utf16_length(input.size());
    Vector<u16> units;
    if (!capacity.has_value() || units.try_resize(capacity.value()).is_error())
        return {};
    auto const mode = m_fatal ? TextCodec::ErrorMode::Fatal : TextCodec::ErrorMode::Replacement;
    auto const decoded = m_decoder->decode(input, units.span(), last, mode);
    units.shrink(min(decoded.written, units.size()));

    // The test waits for the first unit, not the first call: UTF-8 bytes EF BB produce nothing
    // yet, and BF in the next piece then yields the 0xFEFF to drop.
    if (!m_bom_seen && !units.is_empty()) {
        m_bom_seen = true;
        if (drops_leading_bom() && units[0] == 0xfeff)
            units.remove(0);
    }
    // Units made before a fault are discarded with the failing piece.
    if (decoded.output_full || (m_fatal && decoded.malformed))
        return {};
    return units;
}

TextCodec::Encoding const* encoding_for_utf16_label(LabelText const& label)
{
    if (auto const* bytes = std::get_if<ReadonlyBytes>(&label))
        return TextCodec::Encoding::for_label(StringView{bytes->data(), bytes->size()});
    auto const* units = std::get_if<Span<u16 const>>(&label);
    if (!units)
        return nullptr;
    // A unit above 0x7F is no byte, or a byte that is not ASCII.
    Vector<char> narrowed;
    if (narrowed.try_ensure_capacity(units->size()).is_error())
        return nullptr;
    for (u16 const unit : *units) {
        // Must precede the cast, which would turn 0x0141 into 0x41, the letter A.
        if (unit >= 0x80)
            return nullptr;
        narrowed.unchecked_append(static_cast<char>(unit));
    }
    return TextCodec::Encoding::for_label(StringView{narrowed.data(), narrowed.size()});
}

}
