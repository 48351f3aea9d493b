/*
 * Turns UTF-8 text into the bytes of an encoding's output encoding. Encoder::create picks the
 * subclass, and each encode_from_utf8 call reports how much it read and wrote, so the caller can
 * resume with the rest of the text after a full output or an unmappable code point. The two
 * encoders here keep no state between calls and ignore last.
 */
#include <AK/Utf8View.h>
#include <LibTextCodec/Encoder.h>
#include <LibTextCodec/IcuConverter.h>
#include <LibTextCodec/SingleByteIndex.h>

namespace TextCodec {

namespace {

    class Utf8Encoder final : public Encoder {
    public:
        explicit Utf8Encoder(Encoding const& encoding)
            : Encoder(encoding)
        {
        }

        Optional<size_t> max_length_from_utf8(size_t byte_count) const override { return byte_count; }

        // Copies whole code points: a chunk never ends inside one.
        EncodeProgress encode_from_utf8(StringView text, Span<u8> output, bool) override
        {
            size_t length = min(text.length(), output.size());
            if (length < text.length()) {
                // The byte at length is the first one left out; a continuation byte there means
                // the cut splits a code point. For 61 E2 82 AC and room for 3, length falls from 3
                // to 1. Room shorter than the next code point gives OutputFull with nothing read,
                // so it takes four bytes to be sure of progress.
                while (length > 0 && (text.bytes()[length] & 0xc0) == 0x80)
                    --length;
            }
            __builtin_memcpy(output.data(), text.bytes(), length);
            return {length == text.length() ? EncodeStatus::InputEmpty : EncodeStatus::OutputFull, length, length};
        }
    };

    class SingleByteEncoder final : public Encoder {
    public:
        explicit SingleByteEncoder(Encoding const& encoding)
            : Encoder(encoding)
            , m_index(SingleByteIndex::for_encoding(encoding.id()))
        {
        }

        Optional<size_t> max_length_from_utf8(size_t byte_count) const override { return byte_count; }

        EncodeProgress encode_from_utf8(StringView text, Span<u8> output, bool) override
        {
            u8 const* bytes = text.bytes();
            size_t const length = text.length();
            u8* const out = output.data();
            size_t const room = output.size();
            size_t read = 0;
            size_t written = 0;
            while (read < length) {
                if (written == room)
                    return {EncodeStatus::OutputFull, read, written};
                u8 const lead = bytes[read];
                // ASCII is copied without asking the index, which assumes that each indexed
                // encoding keeps it unchanged.
                if (lead < 0x80) {
                    out[written++] = lead;
                    ++read;
                    continue;
                }
                size_t next = read;
                u32 const code_point = Utf8View::decode_at(text, next);
                auto const byte = m_index.byte_for(code_point);
                if (!byte.has_value())
                    return {EncodeStatus::Unmappable, next, written, code_point};
                out[written++] = byte.value();
                read = next;
            }
            return {EncodeStatus::InputEmpty, read, written};
        }

    private:
        SingleByteIndex const& m_index;
    };

}

NonnullOwnPtr<Encoder> Encoder::create(Encoding const& encoding)
{
    // For UTF-16 this is UTF-8, so the tests below look at the output encoding, not the one passed
    // in.
    auto const& output_encoding = encoding.output_encoding();
    if (output_encoding.id() == EncodingId::Utf8)
        return make<Utf8Encoder>(output_encoding);
    if (SingleByteIndex::has_index(output_encoding.id()))
        return make<SingleByteEncoder>(output_encoding);
    return create_icu_encoder(output_encoding);
}

}
