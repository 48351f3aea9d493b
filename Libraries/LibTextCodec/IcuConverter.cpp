#include <AK/Checked.h>
#include <AK/Utf8View.h>
#include <AK/Vector.h>
#include <LibTextCodec/IcuConverter.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace TextCodec {

namespace {

    // Which of ICU's converters stands for an encoding, and the one lone byte
    // that ICU refuses where the web reads a character.
    struct IcuSetup {
        char const* decoder_name;
        char const* encoder_name;
        int lone_byte{-1};
        u16 lone_byte_code_point{0};
        // ICU's Shift_JIS table comes from IBM, which swaps three control
        // characters: it reads 0x1A as U+001C, 0x1C as U+007F and 0x7F as U+001A.
        // None of them is ever part of a two-byte character.
        bool swaps_control_bytes{false};
        // Code page 949 maps 0x80 to U+0080 and its user-defined areas (0xFF
        // among them) to private use, where the web's EUC-KR reads nothing.
        bool refuses_private_use{false};
    };

    // The byte that ICU reads or writes for the character that a control byte is
    // on the web.
    u8 swapped_for_icu(u8 byte)
    {
        switch (byte) {
        case 0x1a:
            return 0x7f;
        case 0x1c:
            return 0x1a;
        case 0x7f:
            return 0x1c;
        default:
            return byte;
        }
    }

    bool has_swapped_control_byte(ReadonlyBytes input)
    {
        bool found = false;
        for (u8 const byte : input)
            found |= byte == 0x1a || byte == 0x1c || byte == 0x7f;
        return found;
    }

    u8 swapped_from_icu(u8 byte)
    {
        switch (byte) {
        case 0x7f:
            return 0x1a;
        case 0x1a:
            return 0x1c;
        case 0x1c:
            return 0x7f;
        default:
            return byte;
        }
    }

    IcuSetup setup_for(EncodingId id)
    {
        switch (id) {
        case EncodingId::Gbk:
            // GBK reads as gb18030, whose four-byte sequences it never writes.
            return {"gb18030", "GBK", 0x80, 0x20ac};
        case EncodingId::Gb18030:
            return {"gb18030", "gb18030", 0x80, 0x20ac};
        case EncodingId::Big5:
            // Big5 with the Hong Kong supplement, as the web reads it.
            return {"Big5-HKSCS", "Big5-HKSCS"};
        case EncodingId::EucJp:
            return {"EUC-JP", "EUC-JP"};
        case EncodingId::Iso2022Jp:
            return {"ISO-2022-JP", "ISO-2022-JP"};
        case EncodingId::ShiftJis:
            return {"Shift_JIS", "Shift_JIS", 0x80, 0x80, true};
        case EncodingId::EucKr:
            // The web's EUC-KR is Windows' code page 949, with the extended
            // Hangul that plain EUC-KR lacks.
            return {"windows-949", "windows-949", -1, 0, false, true};
        default:
            VERIFY_NOT_REACHED();
        }
    }

    bool is_fault(UConverterCallbackReason reason)
    {
        return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
    }

    class Converter {
    public:
        explicit Converter(char const* name)
        {
            UErrorCode status = U_ZERO_ERROR;
            m_converter = ucnv_open(name, &status);
            VERIFY(U_SUCCESS(status) && m_converter);
        }
        ~Converter() { ucnv_close(m_converter); }
        Converter(Converter const&) = delete;
        Converter& operator=(Converter const&) = delete;

        UConverter* get() const { return m_converter; }

    private:
        UConverter* m_converter{nullptr};
    };

    class IcuDecoder final : public Decoder {
    public:
        explicit IcuDecoder(Encoding const& encoding)
            : Decoder(encoding)
            , m_encoding_id(encoding.id())
            , m_setup(setup_for(encoding.id()))
            , m_converter(m_setup.decoder_name)
        {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_setToUCallBack(m_converter.get(), on_fault, this, nullptr, nullptr, &status);
            VERIFY(U_SUCCESS(status));
        }

        // Every sequence of one or more bytes makes at most one unit per byte,
        // and the few bytes ICU holds from before may each become U+FFFD.
        Optional<size_t> max_utf16_length(size_t byte_count) const override
        {
            if (Checked<size_t>::addition_would_overflow(byte_count, held_byte_allowance))
                return {};
            return byte_count + held_byte_allowance;
        }

    private:
        static constexpr size_t held_byte_allowance = 16;

        DecodeResult decode_into(ReadonlyBytes input, Span<u16> output, bool last, ErrorMode mode) override
        {
            m_mode = mode;
            m_malformed = false;
            if (m_setup.swaps_control_bytes && has_swapped_control_byte(input)) {
                if (m_swapped_input.try_resize(input.size()).is_error())
                    return {0, false, true};
                for (size_t i = 0; i < input.size(); ++i)
                    m_swapped_input[i] = swapped_for_icu(input[i]);
                input = m_swapped_input.span();
            }
            auto const* source = reinterpret_cast<char const*>(input.data());
            auto const* source_end = source + input.size();
            auto* const target_start = reinterpret_cast<UChar*>(output.data());
            UChar* target = target_start;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(m_converter.get(), &target, target_start + output.size(), &source, source_end, nullptr, last, &status);
            DecodeResult result{static_cast<size_t>(target - target_start), m_malformed};
            result.output_full = status == U_BUFFER_OVERFLOW_ERROR;
            if (m_setup.refuses_private_use)
                refuse_private_use(output, result, mode);
            if (last)
                ucnv_resetToUnicode(m_converter.get());
            return result;
        }

        static void refuse_private_use(Span<u16> output, DecodeResult& result, ErrorMode mode)
        {
            for (size_t i = 0; i < result.written; ++i) {
                u16 const unit = output[i];
                if (unit != 0x80 && (unit < 0xe000 || unit > 0xf8ff))
                    continue;
                result.malformed = true;
                if (mode == ErrorMode::Fatal) {
                    result.written = i;
                    return;
                }
                output[i] = 0xfffd;
            }
        }

        static void on_fault(void const* context, UConverterToUnicodeArgs* arguments, char const* bytes, int32_t length, UConverterCallbackReason reason, UErrorCode* status)
        {
            if (!is_fault(reason))
                return;
            auto& self = *static_cast<IcuDecoder*>(const_cast<void*>(context));
            if (length == 1 && static_cast<u8>(bytes[0]) == self.m_setup.lone_byte) {
                *status = U_ZERO_ERROR;
                ucnv_cbToUWriteUChars(arguments, reinterpret_cast<UChar const*>(&self.m_setup.lone_byte_code_point), 1, 0, status);
                return;
            }
            self.m_malformed = true;
            // A fatal decode leaves the error in place, which stops ICU.
            if (self.m_mode == ErrorMode::Fatal)
                return;
            *status = U_ZERO_ERROR;
            // The web reads an ASCII byte that cannot end a two-byte character
            // again on its own; ICU takes it into the fault. Outside a two-byte
            // character it is always itself.
            u8 const trail = length == 2 ? static_cast<u8>(bytes[1]) : 0xff;
            bool const ascii_trail = trail < 0x80 && self.m_encoding_id != EncodingId::Iso2022Jp;
            UChar const replacement[2]{0xfffd, self.m_setup.swaps_control_bytes ? swapped_from_icu(trail) : trail};
            ucnv_cbToUWriteUChars(arguments, replacement, ascii_trail ? 2 : 1, 0, status);
        }

        EncodingId m_encoding_id;
        IcuSetup m_setup;
        Converter m_converter;
        Vector<u8> m_swapped_input;
        ErrorMode m_mode{ErrorMode::Replacement};
        bool m_malformed{false};
    };

    class IcuEncoder final : public Encoder {
    public:
        explicit IcuEncoder(Encoding const& encoding)
            : Encoder(encoding)
            , m_setup(setup_for(encoding.id()))
            , m_converter(m_setup.encoder_name)
        {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_setFromUCallBack(m_converter.get(), on_fault, this, nullptr, nullptr, &status);
            VERIFY(U_SUCCESS(status));
        }

        // A code point takes at least one byte of UTF-8 and at most ICU's
        // longest character, with room for the escapes of a stateful encoding.
        Optional<size_t> max_length_from_utf8(size_t byte_count) const override
        {
            auto const longest = static_cast<size_t>(ucnv_getMaxCharSize(m_converter.get()));
            Checked<size_t> length = byte_count;
            length += 10;
            length *= longest;
            if (length.has_overflow())
                return {};
            return length.value();
        }

        EncodeProgress encode_from_utf8(StringView text, Span<u8> output, bool last) override
        {
            EncodeProgress progress;
            while (true) {
                auto const piece = next_piece(text.substring_view(progress.read));
                bool const piece_ends_text = progress.read + piece.byte_count == text.length();
                UChar const* source = m_units;
                auto* const target_start = reinterpret_cast<char*>(output.data());
                char* target = target_start + progress.written;
                UErrorCode status = U_ZERO_ERROR;
                m_has_unmappable = false;
                ucnv_fromUnicode(m_converter.get(), &target, target_start + output.size(), &source, m_units + piece.unit_count, nullptr, last && piece_ends_text, &status);
                auto const consumed_units = static_cast<size_t>(source - m_units);
                auto const written_before = progress.written;
                progress.written = static_cast<size_t>(target - target_start);
                if (m_setup.swaps_control_bytes) {
                    for (size_t i = written_before; i < progress.written; ++i)
                        output[i] = swapped_from_icu(output[i]);
                }
                progress.read += consumed_units == piece.unit_count ? piece.byte_count : m_unit_offsets[consumed_units];

                if (status == U_BUFFER_OVERFLOW_ERROR) {
                    progress.status = EncodeStatus::OutputFull;
                    return progress;
                }
                if (m_has_unmappable) {
                    progress.status = EncodeStatus::Unmappable;
                    progress.unmappable = m_unmappable;
                    return progress;
                }
                // Text of scalar values meets no other fault.
                VERIFY(U_SUCCESS(status));
                if (piece_ends_text) {
                    if (last)
                        ucnv_resetFromUnicode(m_converter.get());
                    progress.status = EncodeStatus::InputEmpty;
                    return progress;
                }
            }
        }

    private:
        static constexpr size_t piece_code_points = 512;

        struct Piece {
            size_t byte_count{0};
            size_t unit_count{0};
        };

        // Converts the next code points of text into m_units, noting for each
        // unit the byte offset of its code point's end.
        Piece next_piece(StringView text)
        {
            Piece piece;
            for (size_t code_points = 0; code_points < piece_code_points && piece.byte_count < text.length(); ++code_points) {
                u32 code_point = Utf8View::decode_at(text, piece.byte_count);
                if (code_point >= 0x10000) {
                    code_point -= 0x10000;
                    m_units[piece.unit_count] = static_cast<UChar>(0xd800 | (code_point >> 10));
                    m_unit_offsets[++piece.unit_count] = piece.byte_count;
                    code_point = 0xdc00 | (code_point & 0x3ff);
                }
                m_units[piece.unit_count] = static_cast<UChar>(code_point);
                m_unit_offsets[++piece.unit_count] = piece.byte_count;
            }
            return piece;
        }

        static void on_fault(void const* context, UConverterFromUnicodeArgs*, UChar const*, int32_t, UChar32 code_point, UConverterCallbackReason reason, UErrorCode*)
        {
            if (!is_fault(reason))
                return;
            // The error stays in place, which stops ICU after the code point.
            auto& self = *static_cast<IcuEncoder*>(const_cast<void*>(context));
            self.m_has_unmappable = true;
            self.m_unmappable = static_cast<u32>(code_point);
        }

        IcuSetup m_setup;
        Converter m_converter;
        UChar m_units[piece_code_points * 2];
        // m_unit_offsets[n]: the bytes read once n units are consumed.
        size_t m_unit_offsets[piece_code_points * 2 + 1]{};
        bool m_has_unmappable{false};
        u32 m_unmappable{0};
    };

}

NonnullOwnPtr<Decoder> create_icu_decoder(Encoding const& encoding)
{
    return make<IcuDecoder>(encoding);
}

NonnullOwnPtr<Encoder> create_icu_encoder(Encoding const& encoding)
{
    return make<IcuEncoder>(encoding);
}

}
