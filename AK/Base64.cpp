/*
 * Converts between bytes and Base64 text in the standard and URL alphabets; the public functions
 * pick the alphabet and pass on to shared code. One Decoder template reads 8-bit or 16-bit units,
 * writes into the caller's buffer, shrinks the caller's span to the bytes written, and returns
 * either the number of units consumed or an error with a position. It can stop at a full buffer
 * and report where to resume. Encoding computes the exact length first, then fills a short stack
 * buffer or the storage of a longer string.
 */
#include <AK/Base64.h>
#include <AK/Checked.h>
#include <AK/Utf16StringData.h>

namespace AK {

namespace {

    enum class Alphabet : u8 {
        Standard,
        Url,
    };

    constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

    // Real sextets run from 0 to 63, so this value cannot collide with one.
    constexpr u8 invalid_sextet = 0xff;

    // Inverts an alphabet at compile time: 'A' gives 0 and 'a' gives 26 in both tables, while 62
    // belongs to '+' in one and '-' in the other. The 128 entries cover ASCII, so larger units
    // must be ruled out before the lookup.
    constexpr auto make_decode_table(char const* alphabet)
    {
        struct Table {
            u8 values[128];
        } table{};
        for (auto& value : table.values)
            value = invalid_sextet;
        for (u8 i = 0; i < 64; ++i)
            table.values[static_cast<u8>(alphabet[i])] = i;
        return table;
    }

    constexpr auto standard_decode_table = make_decode_table(standard_alphabet);
    constexpr auto url_decode_table = make_decode_table(url_alphabet);

    constexpr bool is_ascii_whitespace(u32 unit)
    {
        return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\f' || unit == '\r';
    }

    Base64DecodeError make_error(Base64DecodeError::Reason reason, size_t position)
    {
        StringView message;
        switch (reason) {
        case Base64DecodeError::Reason::ExtraBits:
            message = "Extra bits found at end of chunk"sv;
            break;
        case Base64DecodeError::Reason::TrailingData:
            message = "Invalid trailing data"sv;
            break;
        case Base64DecodeError::Reason::InvalidCharacter:
            message = "Invalid base64 character"sv;
            break;
        case Base64DecodeError::Reason::Other:
            message = "Invalid base64-encoded data"sv;
            break;
        }
        return {reason, Error::from_string_literal(message), position};
    }

    // Decodes chunks of up to four sextets straight into the output. The caller
    // checks the room before a chunk grows past what the output can take.
    template<typename Unit>
    class Decoder {
    public:
        Decoder(Unit const* input, size_t length, Bytes& output, Alphabet alphabet, LastChunkHandling last_chunk_handling)
            : m_input(input)
            , m_length(length)
            , m_output(output)
            , m_table(alphabet == Alphabet::Url ? url_decode_table.values : standard_decode_table.values)
            , m_last_chunk_handling(last_chunk_handling)
        {
        }

        // Handles one character per pass, with whitespace allowed between any two. m_index is
        // where reading goes on, while m_read marks the end of the last full chunk. An early stop
        // returns m_read, so the caller can resume at a chunk boundary.
        ErrorOr<size_t, Base64DecodeError> run()
        {
            using enum Base64DecodeError::Reason;
            for (;;) {
                skip_whitespace();
                if (m_index == m_length)
                    return finish_at_end();

                size_t const position = m_index;
                u32 const unit = m_input[m_index++];
                if (unit == '=')
                    return finish_at_padding(position);
                u8 const sextet = unit < 128 ? m_table[unit] : invalid_sextet;
                if (sextet == invalid_sextet)
                    return fail_at_character(position);

                // A chunk of n characters decodes to n - 1 bytes; stop before one
                // that cannot fit, so that the consumed count stays exact.
                size_t const room = m_output.size() - m_written;
                // With room for two bytes, "AAAA" stops at its fourth character with nothing read
                // or written, while "AAA=" fits and writes two. The test comes after those for
                // padding and bad characters, so both are still handled when the buffer is full.
                // It also means that write_chunk() needs no bounds check.
                if (room == 0 || (room == 1 && m_chunk_length == 2) || (room == 2 && m_chunk_length == 3))
                    return succeed(m_read);

                m_chunk[m_chunk_length++] = sextet;
                if (m_chunk_length == 4) {
                    write_chunk();
                    m_read = m_index;
                    // Stops at once when the output is full, so whitespace or further characters
                    // after this chunk are not counted as consumed.
                    if (m_written == m_output.size())
                        return succeed(m_read);
                }
            }
        }

    private:
        void skip_whitespace()
        {
            while (m_index < m_length && is_ascii_whitespace(m_input[m_index]))
                ++m_index;
        }

        // Writes one byte fewer than the chunk has characters, which must be at least 2. "TWE"
        // holds sextets 19, 22 and 4, giving the bytes 0x4d and 0x61. Missing sextets must read as
        // 0, hence the reset for the next chunk.
        void write_chunk()
        {
            u32 const bits = m_chunk[0] << 18 | m_chunk[1] << 12 | m_chunk[2] << 6 | m_chunk[3];
            size_t const byte_count = m_chunk_length - 1;
            for (size_t i = 0; i < byte_count; ++i)
                m_output[m_written++] = static_cast<u8>(bits >> (16 - 8 * i));
            m_chunk[0] = m_chunk[1] = m_chunk[2] = m_chunk[3] = 0;
            m_chunk_length = 0;
        }

        // Meant for chunks of two or three. Two characters carry 12 bits for one byte, leaving 4
        // over; three carry 18 for two bytes, leaving 2. "TQ==" has none set, but "TR==" does, as
        // R is 17.
        bool chunk_has_extra_bits() const
        {
            if (m_chunk_length == 2)
                return m_chunk[1] & 0x0f;
            return m_chunk[2] & 0x03;
        }

        ErrorOr<size_t, Base64DecodeError> succeed(size_t consumed)
        {
            m_output = m_output.trim(m_written);
            return consumed;
        }

        ErrorOr<size_t, Base64DecodeError> fail(Base64DecodeError::Reason reason, size_t position)
        {
            m_output = m_output.trim(m_written);
            return make_error(reason, position);
        }

        // What came before the bad character is still decoded.
        ErrorOr<size_t, Base64DecodeError> fail_at_character(size_t position)
        {
            // A lone character carries only 6 bits, less than a byte, so it is dropped.
            if (m_chunk_length >= 2)
                write_chunk();
            return fail(Base64DecodeError::Reason::InvalidCharacter, position);
        }

        // Input ended without padding. "TWE" gives two bytes in Loose mode, is an error in Strict,
        // and is left unread for a later call in StopBeforePartial. A single leftover character is
        // an error in Loose too. Success with no partial chunk counts trailing whitespace as
        // consumed.
        ErrorOr<size_t, Base64DecodeError> finish_at_end()
        {
            using enum Base64DecodeError::Reason;
            if (m_chunk_length == 0)
                return succeed(m_length);
            if (m_last_chunk_handling == LastChunkHandling::StopBeforePartial)
                return succeed(m_read);
            if (m_chunk_length == 1 || m_last_chunk_handling == LastChunkHandling::Strict)
                return fail(TrailingData, m_read);
            write_chunk();
            return succeed(m_length);
        }

        // Padding completes a chunk of two characters with "==" or of three with
        // "="; only whitespace may follow it.
        ErrorOr<size_t, Base64DecodeError> finish_at_padding(size_t padding_position)
        {
            using enum Base64DecodeError::Reason;
            if (m_chunk_length < 2)
                return fail_at_character(padding_position);
            skip_whitespace();
            if (m_chunk_length == 2) {
                // "TQ=" lacks its second "=". StopBeforePartial treats it as a chunk still to be
                // completed and leaves it unread; the other modes report the first "=", though the
                // byte from "TQ" is still written.
                if (m_index == m_length) {
                    if (m_last_chunk_handling == LastChunkHandling::StopBeforePartial)
                        return succeed(m_read);
                    return fail_at_character(padding_position);
                }
                if (m_input[m_index] == '=') {
                    ++m_index;
                    skip_whitespace();
                }
            }
            // Catches a missing second "=" followed by other text, as well as anything after
            // complete padding. The position reported is that of the first "=".
            if (m_index < m_length)
                return fail_at_character(padding_position);
            // Only Strict objects to leftover bits, and then the chunk is not written; the other
            // modes discard them.
            if (m_last_chunk_handling == LastChunkHandling::Strict && chunk_has_extra_bits())
                return fail(ExtraBits, m_read);
            write_chunk();
            return succeed(m_length);
        }

        Unit const* m_input;
        size_t m_length;
        // A reference to the caller's span, because succeed() and fail() shorten it to what was
        // written.
        Bytes& m_output;
        u8 const* m_table;
        LastChunkHandling m_last_chunk_handling;

        size_t m_index{0};
        size_t m_read{0};
        size_t m_written{0};
        u8 m_chunk[4]{};
        size_t m_chunk_length{0};
    };

    // An enumeration can hold a value outside its named ones through a cast; such a mode ends the
    // process before any decoding.
    void verify_last_chunk_handling(LastChunkHandling last_chunk_handling)
    {
        switch (last_chunk_handling) {
        case LastChunkHandling::Loose:
        case LastChunkHandling::Strict:
        case LastChunkHandling::StopBeforePartial:
            return;
        }
        VERIFY_NOT_REACHED();
    }

    template<typename Unit>
    ErrorOr<size_t, Base64DecodeError> decode(Unit const* input, size_t length, Bytes& output, Alphabet alphabet, LastChunkHandling last_chunk_handling)
    {
        verify_last_chunk_handling(last_chunk_handling);
        Decoder<Unit> decoder{input, length, output, alphabet, last_chunk_handling};
        return decoder.run();
    }

    // Picks the Decoder by how the view stores its text. Either way the length is in code units,
    // and so are the consumed count and error positions.
    ErrorOr<size_t, Base64DecodeError> decode(Utf16View const& input, Bytes& output, Alphabet alphabet, LastChunkHandling last_chunk_handling)
    {
        if (input.has_utf16_storage())
            return decode(input.units().data(), input.length_in_code_units(), output, alphabet, last_chunk_handling);
        return decode(input.bytes().data(), input.length_in_code_units(), output, alphabet, last_chunk_handling);
    }

    // An upper bound found without reading the text: whitespace and bad characters count as data,
    // and at most two final "=" are taken off. "TWE=" leaves 3 characters, so 0 full chunks and 3
    // - 1 = 2 bytes.
    template<typename Unit>
    size_t max_decoded_length(Unit const* input, size_t length)
    {
        size_t padding = 0;
        if (length > 0 && input[length - 1] == '=') {
            ++padding;
            if (length > 1 && input[length - 2] == '=')
                ++padding;
        }
        size_t const characters = length - padding;
        size_t const remainder = characters % 4;
        return characters / 4 * 3 + (remainder == 0 ? 0 : remainder - 1);
    }

    Utf16String encode(ReadonlyBytes input, Alphabet alphabet, OmitPadding omit_padding)
    {
        size_t const size = input.size();
        if (size == 0)
            return {};

        // Five bytes make one full group, 4 characters, plus a rest of two: 4 more with padding,
        // or 2 + 1 = 3 without, for 8 or 7 in all.
        Checked<size_t> output_length = size / 3;
        output_length *= 4;
        if (size % 3 != 0)
            output_length += omit_padding == OmitPadding::Yes ? size % 3 + 1 : 4;
        VERIFY(!output_length.has_overflow());

        u8 short_output[Utf16String::max_short_length];
        Bytes output{short_output, output_length.value()};
        Optional<Utf16String> long_string;
        // For a longer result, create_ascii() is handed the span so that it covers the new
        // string's storage. The write pointer must therefore be taken from output only after this
        // step.
        if (output_length.value() > Utf16String::max_short_length)
            long_string = Utf16String::from_data(Utf16StringData::create_ascii(output_length.value(), output));

        char const* characters = alphabet == Alphabet::Url ? url_alphabet : standard_alphabet;
        u8 const* in = input.data();
        u8* out = output.data();
        size_t i = 0;
        for (; i + 3 <= size; i += 3) {
            u32 const bits = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
            *out++ = characters[bits >> 18];
            *out++ = characters[(bits >> 12) & 0x3f];
            *out++ = characters[(bits >> 6) & 0x3f];
            *out++ = characters[bits & 0x3f];
        }
        // One byte left gives two characters and "==", two give three and "=": 0x4d becomes
        // "TQ==". The bits with no input behind them are 0, so the result passes the Strict check
        // in chunk_has_extra_bits().
        if (size_t const remainder = size - i; remainder != 0) {
            u32 const bits = in[i] << 16 | (remainder == 2 ? in[i + 1] << 8 : 0);
            *out++ = characters[bits >> 18];
            *out++ = characters[(bits >> 12) & 0x3f];
            if (remainder == 2)
                *out++ = characters[(bits >> 6) & 0x3f];
            if (omit_padding == OmitPadding::No) {
                *out++ = '=';
                if (remainder == 1)
                    *out++ = '=';
            }
        }

        if (long_string.has_value())
            return long_string.release_value();
        return Utf16String::from_short_ascii(output);
    }

}

ErrorOr<size_t, Base64DecodeError> decode_base64_into(StringView input, Bytes& output, LastChunkHandling last_chunk_handling)
{
    return decode(input.bytes(), input.length(), output, Alphabet::Standard, last_chunk_handling);
}

ErrorOr<size_t, Base64DecodeError> decode_base64_into(Utf16View const& input, Bytes& output, LastChunkHandling last_chunk_handling)
{
    return decode(input, output, Alphabet::Standard, last_chunk_handling);
}

ErrorOr<size_t, Base64DecodeError> decode_base64url_into(StringView input, Bytes& output, LastChunkHandling last_chunk_handling)
{
    return decode(input.bytes(), input.length(), output, Alphabet::Url, last_chunk_handling);
}

ErrorOr<size_t, Base64DecodeError> decode_base64url_into(Utf16View const& input, Bytes& output, LastChunkHandling last_chunk_handling)
{
    return decode(input, output, Alphabet::Url, last_chunk_handling);
}

size_t base64_max_decoded_length(StringView input)
{
    return max_decoded_length(input.bytes(), input.length());
}

size_t base64_max_decoded_length(Utf16View const& input)
{
    if (input.has_utf16_storage())
        return max_decoded_length(input.units().data(), input.length_in_code_units());
    return max_decoded_length(input.bytes().data(), input.length_in_code_units());
}

ErrorOr<Utf16String> encode_base64(ReadonlyBytes input, OmitPadding omit_padding)
{
    return encode(input, Alphabet::Standard, omit_padding);
}

ErrorOr<Utf16String> encode_base64url(ReadonlyBytes input, OmitPadding omit_padding)
{
    return encode(input, Alphabet::Url, omit_padding);
}

}
