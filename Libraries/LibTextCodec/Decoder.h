#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/String.h>
#include <LibTextCodec/Encoding.h>

namespace TextCodec {

enum class ErrorMode : u8 {
    // Each ill-formed sequence becomes U+FFFD.
    Replacement,
    // Decoding stops at the first ill-formed sequence.
    Fatal,
};

struct DecodeResult {
    size_t written{0};
    // Whether ill-formed input was met: replaced, or where a fatal decode
    // stopped.
    bool malformed{false};
    // The decoder needed more room than it announced: the call failed.
    bool output_full{false};
};

// A streaming decoder of one encoding into UTF-16. The encoding alone decides
// how bytes are read: a leading byte order mark decodes as U+FEFF like any
// other character. Bytes that end a call in the middle of a sequence wait
// for the next call.
class Decoder {
public:
    // Never null: every encoding has a decoder.
    static NonnullOwnPtr<Decoder> create(Encoding const&);
    virtual ~Decoder() = default;

    Encoding const& encoding() const { return m_encoding; }

    // The most UTF-16 units that byte_count more bytes can make, counting
    // what the decoder holds from earlier calls; nothing when that does not
    // fit in a size_t.
    virtual Optional<size_t> max_utf16_length(size_t byte_count) const = 0;

    // Decodes all of input into output, which holds at least
    // max_utf16_length(input.size()) units. With last the stream ends: a
    // sequence left open is ill-formed, and the decoder starts afresh. After
    // a fatal stop, what the decoder holds is undefined: make a new one.
    DecodeResult decode(ReadonlyBytes input, Span<u16> output, bool last, ErrorMode);

protected:
    explicit Decoder(Encoding const& encoding)
        : m_encoding(encoding)
    {
    }

    // output holds max_utf16_length(input.size()) units or more.
    virtual DecodeResult decode_into(ReadonlyBytes input, Span<u16> output, bool last, ErrorMode) = 0;

private:
    Encoding const& m_encoding;
};

struct DecodedText {
    String text;
    bool malformed{false};
};

// The whole input at once, with replacement; a leading byte order mark stays
// as U+FEFF. Fails only when memory runs out or the text would pass the
// length of a String.
ErrorOr<DecodedText> decode_without_bom_handling(Encoding const&, ReadonlyBytes);

}
