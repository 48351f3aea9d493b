#pragma once

#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Vector.h>
#include <LibTextCodec/Decoder.h>
#include <variant>

namespace textcodec {

// The state behind a TextCodecStreamingDecoder handle.
class StreamingDecoder {
public:
    // Fills place, which has room and alignment for a StreamingDecoder.
    static StreamingDecoder* construct(void* place, TextCodec::Encoding const&, bool fatal, bool ignore_bom);

    // The units of one more piece of the stream; nothing on failure: input
    // that is ill-formed in fatal mode, or an output that cannot be made.
    Optional<Vector<u16>> decode_chunk_to_utf16(ReadonlyBytes input, bool last);

private:
    StreamingDecoder(TextCodec::Encoding const&, bool fatal, bool ignore_bom);

    Optional<Vector<u16>> decode_chunk(ReadonlyBytes input, bool last);
    void restart() { m_decoder = TextCodec::Decoder::create(m_encoding); }
    bool drops_leading_bom() const;

    NonnullOwnPtr<TextCodec::Decoder> m_decoder;
    TextCodec::Encoding const& m_encoding;
    bool m_fatal;
    bool m_ignore_bom;
    // Whether the stream has produced its first unit.
    bool m_bom_seen{false};
};

// A label that may be missing, or come as UTF-16.
using LabelText = std::variant<std::monostate, ReadonlyBytes, Span<u16 const>>;

// Units above 0xFF, or bytes that are not ASCII, name no encoding.
TextCodec::Encoding const* encoding_for_utf16_label(LabelText const&);

}
