#pragma once

#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <LibTextCodec/Encoding.h>

namespace TextCodec {

enum class EncodeStatus : u8 {
    InputEmpty,
    OutputFull,
    // The encoding has no bytes for a code point; read counts it.
    Unmappable,
};

struct EncodeProgress {
    EncodeStatus status{EncodeStatus::InputEmpty};
    size_t read{0};
    size_t written{0};
    u32 unmappable{0};
};

// A streaming encoder of UTF-8 text into an encoding's output encoding (see
// Encoding::output_encoding). It writes no replacement of its own: it stops at
// each code point that the encoding cannot represent and reports it.
class Encoder {
public:
    static NonnullOwnPtr<Encoder> create(Encoding const&);
    virtual ~Encoder() = default;

    // The output encoding.
    Encoding const& encoding() const { return m_encoding; }

    // The most bytes that byte_count bytes of UTF-8 can make, nothing when
    // that does not fit in a size_t.
    virtual Optional<size_t> max_length_from_utf8(size_t byte_count) const = 0;

    // Encodes text, which must be valid UTF-8, until it is consumed, output is
    // full or a code point cannot be encoded. With last, the text is the end
    // of the stream: stateful encodings return to their initial state.
    virtual EncodeProgress encode_from_utf8(StringView text, Span<u8> output, bool last) = 0;

protected:
    explicit Encoder(Encoding const& encoding)
        : m_encoding(encoding)
    {
    }

private:
    Encoding const& m_encoding;
};

// Encodes all of text (valid UTF-8) into the encoding's output encoding
// through buffer: on_chunk(ReadonlyBytes) receives the bytes each time the
// buffer fills or the text ends, on_unmappable(u32) each code point the
// encoding cannot represent, in order. Empty text calls neither.
template<typename OnChunk, typename OnUnmappable>
void encode(Encoder& encoder, StringView text, Span<u8> buffer, OnChunk&& on_chunk, OnUnmappable&& on_unmappable)
{
    while (true) {
        auto const progress = encoder.encode_from_utf8(text, buffer, true);
        if (progress.written != 0)
            on_chunk(ReadonlyBytes{buffer.data(), progress.written});
        text = text.substring_view(progress.read);
        switch (progress.status) {
        case EncodeStatus::OutputFull:
            continue;
        case EncodeStatus::Unmappable:
            on_unmappable(progress.unmappable);
            continue;
        case EncodeStatus::InputEmpty:
            return;
        }
    }
}

}
