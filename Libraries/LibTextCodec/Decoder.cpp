/*
 * Turns the bytes of an encoding into UTF-16. Decoder::create picks a subclass by encoding id, and
 * callers go through Decoder::decode, which checks the output size against max_utf16_length before
 * decode_into runs; the UTF-8, UTF-16 and single-byte decoders write through raw pointers and rely
 * on that check. A sequence cut off at the end of a call stays in the decoder until the next one,
 * so a decoder serves one stream at a time and must get its bytes in order.
 * decode_without_bom_handling decodes a whole input in one call, except for UTF-8, which it hands
 * directly to String.
 */
#include <AK/Checked.h>
#include <AK/LenientUtf8Decoder.h>
#include <AK/Utf16View.h>
#include <AK/Utf8Validator.h>
#include <AK/Vector.h>
#include <LibTextCodec/Decoder.h>
#include <LibTextCodec/IcuConverter.h>
#include <LibTextCodec/SingleByteIndex.h>
#include <cerrno>

namespace TextCodec {

namespace {

    constexpr u16 replacement_character = 0xfffd;

    Optional<size_t> checked_sum(size_t a, size_t b)
    {
        if (Checked<size_t>::addition_would_overflow(a, b))
            return {};
        return a + b;
    }

    // Returns the position after the one or two units written. U+1F600 less 0x10000 is 0xF600; its
    // top bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
    u16* write_code_point(u16* out, u32 code_point)
    {
        if (code_point < 0x10000) {
            *out++ = static_cast<u16>(code_point);
            return out;
        }
        code_point -= 0x10000;
        *out++ = static_cast<u16>(0xd800 | (code_point >> 10));
        *out++ = static_cast<u16>(0xdc00 | (code_point & 0x3ff));
        return out;
    }

    class Utf8Decoder final : public Decoder {
    public:
        explicit Utf8Decoder(Encoding const& encoding)
            : Decoder(encoding)
        {
        }

        // A byte makes at most one unit (a four-byte sequence makes two), and
        // bytes held from before make at most one U+FFFD.
        Optional<size_t> max_utf16_length(size_t byte_count) const override { return checked_sum(byte_count, 1); }

    private:
        DecodeResult decode_into(ReadonlyBytes input, Span<u16> output_units, bool last, ErrorMode mode) override
        {
            u16* const output = output_units.data();
            u16* out = output;
            bool malformed = false;
            m_decoder.decode(input, last, [&](u32 code_point, bool replaced) {
                // A fatal decode fails as a whole, so what follows the fault is
                // dropped rather than stopped at.
                if (malformed && mode == ErrorMode::Fatal)
                    return;
                malformed |= replaced;
                // In fatal mode the faulty sequence writes nothing, so written counts only the
                // units before it.
                if (!replaced || mode == ErrorMode::Replacement)
                    out = write_code_point(out, code_point);
            });
            return {static_cast<size_t>(out - output), malformed};
        }

        LenientUtf8Decoder m_decoder;
    };

    // Joins bytes into units and units into surrogate pairs, either of which may be split between
    // calls. The lead byte and lead surrogate fields outlive a call; m_out, m_malformed and
    // m_fatal are set anew by each decode_into.
    class Utf16Decoder final : public Decoder {
    public:
        Utf16Decoder(Encoding const& encoding, bool big_endian)
            : Decoder(encoding)
            , m_big_endian(big_endian)
        {
        }

        // Two bytes make one unit; a held byte or lead surrogate may add one
        // unit and one U+FFFD.
        Optional<size_t> max_utf16_length(size_t byte_count) const override { return checked_sum(byte_count / 2, 2); }

    private:
        DecodeResult decode_into(ReadonlyBytes input, Span<u16> output_units, bool last, ErrorMode mode) override
        {
            u16* const output = output_units.data();
            m_out = output;
            m_malformed = false;
            m_fatal = mode == ErrorMode::Fatal;
            u8 const* bytes = input.data();
            size_t const size = input.size();
            size_t offset = 0;
            while (offset < size && !(m_fatal && m_malformed)) {
                // A held byte shifts how the next bytes pair up, and a held surrogate changes what
                // the next unit means, so the fast loop must wait until neither is held.
                if (!m_has_lead_byte && !m_has_lead_surrogate) {
                    // The common case: whole units that are not surrogates.
                    while (offset + 1 < size) {
                        u16 const unit = unit_of(bytes[offset], bytes[offset + 1]);
                        if (unit >= 0xd800 && unit <= 0xdfff)
                            break;
                        *m_out++ = unit;
                        offset += 2;
                    }
                    if (offset == size)
                        break;
                }
                // Reached with something held, at an odd last byte or at the first byte of a
                // surrogate; in the last case the outer loop comes back here for the second byte.
                take_byte(bytes[offset++]);
            }
            if (last) {
                // A held surrogate and a held byte together are one fault: a big-endian stream D8
                // 00 41 ends in a single U+FFFD.
                if (m_has_lead_byte || m_has_lead_surrogate)
                    fault();
                m_has_lead_byte = false;
                m_has_lead_surrogate = false;
            }
            return {static_cast<size_t>(m_out - output), m_malformed};
        }

        // Bytes 20 AC in big-endian and AC 20 in little-endian order both give 0x20AC.
        u16 unit_of(u8 first, u8 second) const { return m_big_endian ? static_cast<u16>(first << 8 | second) : static_cast<u16>(second << 8 | first); }

        void take_byte(u8 byte)
        {
            if (!m_has_lead_byte) {
                m_lead_byte = byte;
                m_has_lead_byte = true;
                return;
            }
            m_has_lead_byte = false;
            take_unit(unit_of(m_lead_byte, byte));
        }

        void take_unit(u16 unit)
        {
            if (m_has_lead_surrogate) {
                m_has_lead_surrogate = false;
                // Big-endian D8 3D DE 00 arrives as 0xD83D, then 0xDE00, and both units are copied
                // out as the pair for U+1F600.
                if (unit >= 0xdc00 && unit <= 0xdfff) {
                    *m_out++ = m_lead_surrogate;
                    *m_out++ = unit;
                    return;
                }
                // The unit after a lone lead surrogate is read afresh.
                fault();
            }
            if (unit >= 0xd800 && unit <= 0xdbff) {
                m_lead_surrogate = unit;
                m_has_lead_surrogate = true;
            } else if (unit >= 0xdc00 && unit <= 0xdfff) {
                fault();
            } else {
                *m_out++ = unit;
            }
        }

        void fault()
        {
            // After a fatal decode has failed, the end-of-stream check may report a second fault,
            // which adds nothing.
            if (m_fatal && m_malformed)
                return;
            m_malformed = true;
            if (!m_fatal)
                *m_out++ = replacement_character;
        }

        bool m_big_endian;
        bool m_has_lead_byte{false};
        u8 m_lead_byte{0};
        bool m_has_lead_surrogate{false};
        u16 m_lead_surrogate{0};
        u16* m_out{nullptr};
        bool m_malformed{false};
        bool m_fatal{false};
    };

    // The encodings that could be misread as ASCII-compatible: anything but an
    // empty stream is one error.
    class ReplacementDecoder final : public Decoder {
    public:
        explicit ReplacementDecoder(Encoding const& encoding)
            : Decoder(encoding)
        {
        }

        Optional<size_t> max_utf16_length(size_t) const override { return 1; }

    private:
        DecodeResult decode_into(ReadonlyBytes input, Span<u16> output, bool last, ErrorMode mode) override
        {
            DecodeResult result;
            // The rest of the stream is swallowed: with the flag set, later calls write nothing
            // and report no error until a call with last has cleared it.
            if (!input.is_empty() && !m_error_returned) {
                m_error_returned = true;
                result.malformed = true;
                if (mode == ErrorMode::Replacement)
                    output[result.written++] = replacement_character;
            }
            if (last)
                m_error_returned = false;
            return result;
        }

        bool m_error_returned{false};
    };

    // Looks each byte up in a table of UTF-16 units. It keeps no state between calls, which is why
    // last is ignored and one unit per byte is enough room.
    class SingleByteDecoder final : public Decoder {
    public:
        explicit SingleByteDecoder(Encoding const& encoding)
            : Decoder(encoding)
            , m_code_points(SingleByteIndex::for_encoding(encoding.id()).code_points())
        {
        }

        Optional<size_t> max_utf16_length(size_t byte_count) const override { return byte_count; }

    private:
        DecodeResult decode_into(ReadonlyBytes input, Span<u16> output_units, bool, ErrorMode mode) override
        {
            u16* const output = output_units.data();
            u8 const* bytes = input.data();
            size_t const size = input.size();
            bool malformed = false;
            u16* out = output;
            for (size_t offset = 0; offset < size; ++offset) {
                u16 const code_point = m_code_points[bytes[offset]];
                if (code_point == SingleByteIndex::unmapped) [[unlikely]] {
                    malformed = true;
                    if (mode == ErrorMode::Fatal)
                        break;
                    *out++ = replacement_character;
                    continue;
                }
                *out++ = code_point;
            }
            return {static_cast<size_t>(out - output), malformed};
        }

        // Borrowed from the SingleByteIndex and indexed by the raw byte value, so it needs an
        // entry for each of the 256 bytes.
        u16 const* m_code_points;
    };

}

NonnullOwnPtr<Decoder> Decoder::create(Encoding const& encoding)
{
    switch (encoding.id()) {
    case EncodingId::Utf8:
        return make<Utf8Decoder>(encoding);
    case EncodingId::Utf16Be:
        return make<Utf16Decoder>(encoding, true);
    case EncodingId::Utf16Le:
        return make<Utf16Decoder>(encoding, false);
    case EncodingId::Replacement:
        return make<ReplacementDecoder>(encoding);
    // Encodings with a single-byte table use it; whatever remains goes to ICU.
    default:
        if (SingleByteIndex::has_index(encoding.id()))
            return make<SingleByteDecoder>(encoding);
        return create_icu_decoder(encoding);
    }
}

DecodeResult Decoder::decode(ReadonlyBytes input, Span<u16> output, bool last, ErrorMode mode)
{
    // Asked before decode_into, since the answer counts held bytes that decoding uses up. An
    // overflow or a short output stops the program before anything is written.
    auto const capacity = max_utf16_length(input.size());
    VERIFY(capacity.has_value() && capacity.value() <= output.size());
    auto const result = decode_into(input, output, last, mode);
    VERIFY(result.written <= output.size());
    return result;
}

ErrorOr<DecodedText> decode_without_bom_handling(Encoding const& encoding, ReadonlyBytes input)
{
    if (encoding.id() == EncodingId::Utf8) {
        // The lenient conversion returns only the text, so a separate validation pass supplies the
        // malformed flag.
        bool const malformed = validate_utf8_with_errors(input).error != Utf8Error::None;
        return DecodedText{TRY(String::from_utf8_lenient(input)), malformed};
    }

    auto decoder = Decoder::create(encoding);
    auto const capacity = decoder->max_utf16_length(input.size());
    if (!capacity.has_value())
        return Error::from_errno(EOVERFLOW);
    Vector<u16> units;
    TRY(units.try_resize(capacity.value()));
    // last is true because the input is the whole stream: a sequence cut off at its end becomes
    // U+FFFD.
    auto const result = decoder->decode(input, units.span(), true, ErrorMode::Replacement);
    if (result.output_full)
        return Error::from_errno(EOVERFLOW);
    // The vector is sized for the worst case; only the units written belong to the text.
    auto text = TRY(String::from_utf16(Utf16View{units.span().slice(0, result.written)}));
    return DecodedText{move(text), result.malformed};
}

}
