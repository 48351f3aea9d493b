/*
 * Moves a codec and its optional parameters across IPC. A message is the codec, a presence flag
 * and, if the flag is set, the fields of that codec's parameter struct with no tag of their own.
 * Encoding picks the field writer from the type held in the variant, while decoding has only the
 * codec to go by and picks the reader from that. The two agree because a ParsedCodec cannot be
 * built with parameters of another codec. Each writer and its reader must list the same fields in
 * the same order and with the same types.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/CodecParameters.h>

namespace Media {

CodecID CodecParameters::codec() const
{
    // There is one lambda for each type in the variant, so adding a parameter struct to it does
    // not compile until its codec is named here.
    return m_parameters.visit(
        [](VP9Parameters const&) { return CodecID::VP9; },
        [](H264Parameters const&) { return CodecID::H264; },
        [](H265Parameters const&) { return CodecID::H265; },
        [](AACParameters const&) { return CodecID::AAC; },
        [](AV1Parameters const&) { return CodecID::AV1; });
}

ParsedCodec::ParsedCodec(CodecID codec, CodecParameters parameters)
    : m_codec(codec)
    , m_parameters(move(parameters))
{
    // Asks the member, since the argument has been moved from by now. A mismatch would make
    // encode() write one codec's fields under another codec's identifier, and the receiver would
    // misread them, so it stops the program here.
    VERIFY(m_parameters->codec() == m_codec);
}

static ErrorOr<void> encode_parameters(IPC::Encoder& encoder, VP9Parameters const& parameters)
{
    TRY(encoder.encode(parameters.profile));
    TRY(encoder.encode(parameters.level));
    TRY(encoder.encode(parameters.bit_depth));
    TRY(encoder.encode(parameters.subsampling_x));
    TRY(encoder.encode(parameters.subsampling_y));
    // The colour goes last and takes four bytes, written by CICP itself.
    return parameters.color.encode(encoder);
}

static ErrorOr<VP9Parameters> decode_vp9_parameters(IPC::Decoder& decoder)
{
    VP9Parameters parameters;
    parameters.profile = TRY(decoder.decode<u8>());
    parameters.level = TRY(decoder.decode<u8>());
    parameters.bit_depth = TRY(decoder.decode<u8>());
    parameters.subsampling_x = TRY(decoder.decode<bool>());
    parameters.subsampling_y = TRY(decoder.decode<bool>());
    // An invalid colour fails the whole decode, so no VP9Parameters with a refused CICP comes out
    // of here.
    parameters.color = TRY(CICP::decode(decoder));
    return parameters;
}

static ErrorOr<void> encode_parameters(IPC::Encoder& encoder, H264Parameters const& parameters)
{
    TRY(encoder.encode(parameters.profile_idc));
    TRY(encoder.encode(parameters.constraint_set_flags));
    return encoder.encode(parameters.level_idc);
}

static ErrorOr<H264Parameters> decode_h264_parameters(IPC::Decoder& decoder)
{
    H264Parameters parameters;
    parameters.profile_idc = TRY(decoder.decode<u8>());
    parameters.constraint_set_flags = TRY(decoder.decode<u8>());
    parameters.level_idc = TRY(decoder.decode<u8>());
    return parameters;
}

static ErrorOr<void> encode_parameters(IPC::Encoder& encoder, H265Parameters const& parameters)
{
    auto const& flags = parameters.general_constraint_indicator_flags;
    // The six flag bytes go out raw with no length in front, which works because the array size is
    // fixed at compile time and the reader fills an array of the same size.
    TRY(encoder.append(flags.data(), flags.size()));
    TRY(encoder.encode(parameters.general_profile_compatibility_flags));
    TRY(encoder.encode(parameters.general_profile_space));
    TRY(encoder.encode(parameters.general_profile_idc));
    TRY(encoder.encode(parameters.general_level_idc));
    return encoder.encode(parameters.general_tier_flag);
}

static ErrorOr<H265Parameters> decode_h265_parameters(IPC::Decoder& decoder)
{
    H265Parameters parameters;
    // Takes as many bytes as the span is long, which is six and must stay equal to what the writer
    // appends.
    TRY(decoder.read(parameters.general_constraint_indicator_flags.span()));
    parameters.general_profile_compatibility_flags = TRY(decoder.decode<u32>());
    parameters.general_profile_space = TRY(decoder.decode<u8>());
    parameters.general_profile_idc = TRY(decoder.decode<u8>());
    parameters.general_level_idc = TRY(decoder.decode<u8>());
    parameters.general_tier_flag = TRY(decoder.decode<bool>());
    return parameters;
}

static ErrorOr<void> encode_parameters(IPC::Encoder& encoder, AACParameters const& parameters)
{
    TRY(encoder.encode(parameters.object_type_indication));
    return encoder.encode(parameters.audio_object_type);
}

static ErrorOr<AACParameters> decode_aac_parameters(IPC::Decoder& decoder)
{
    AACParameters parameters;
    parameters.object_type_indication = TRY(decoder.decode<u8>());
    // The Optional travels as such, so an absent audio_object_type stays distinct from one of 0.
    parameters.audio_object_type = TRY(decoder.decode<Optional<u32>>());
    return parameters;
}

static ErrorOr<void> encode_parameters(IPC::Encoder& encoder, AV1Parameters const& parameters)
{
    TRY(encoder.encode(parameters.seq_profile));
    TRY(encoder.encode(parameters.seq_level_idx));
    TRY(encoder.encode(parameters.seq_tier));
    TRY(encoder.encode(parameters.bit_depth));
    TRY(encoder.encode(parameters.mono_chrome));
    TRY(encoder.encode(parameters.subsampling_x));
    TRY(encoder.encode(parameters.subsampling_y));
    TRY(encoder.encode(parameters.chroma_sample_position));
    return parameters.color.encode(encoder);
}

static ErrorOr<AV1Parameters> decode_av1_parameters(IPC::Decoder& decoder)
{
    AV1Parameters parameters;
    parameters.seq_profile = TRY(decoder.decode<u8>());
    parameters.seq_level_idx = TRY(decoder.decode<u8>());
    parameters.seq_tier = TRY(decoder.decode<u8>());
    parameters.bit_depth = TRY(decoder.decode<u8>());
    parameters.mono_chrome = TRY(decoder.decode<bool>());
    parameters.subsampling_x = TRY(decoder.decode<bool>());
    parameters.subsampling_y = TRY(decoder.decode<bool>());
    parameters.chroma_sample_position = TRY(decoder.decode<u8>());
    parameters.color = TRY(CICP::decode(decoder));
    return parameters;
}

// Wraps the result of the matching reader in the variant, so the codec() of what is returned
// equals the codec passed in. A codec that gains a parameter struct needs a case here too; without
// it, its messages encode but are refused on receipt.
static ErrorOr<CodecParameters> decode_parameters(IPC::Decoder& decoder, CodecID codec)
{
    switch (codec) {
    case CodecID::VP9:
        return CodecParameters{TRY(decode_vp9_parameters(decoder))};
    case CodecID::H264:
        return CodecParameters{TRY(decode_h264_parameters(decoder))};
    case CodecID::H265:
        return CodecParameters{TRY(decode_h265_parameters(decoder))};
    case CodecID::AAC:
        return CodecParameters{TRY(decode_aac_parameters(decoder))};
    case CodecID::AV1:
        return CodecParameters{TRY(decode_av1_parameters(decoder))};
    default:
        // Reached when the presence flag was set for a codec such as VP8 or Opus, or for a byte
        // that names no codec.
        return Error::from_string_literal("Codec parameters for a codec that has none"sv);
    }
}

ErrorOr<void> ParsedCodec::encode(IPC::Encoder& encoder) const
{
    TRY(encoder.encode(m_codec));
    TRY(encoder.encode(m_parameters.has_value()));
    if (!m_parameters.has_value())
        return {};
    // The generic lambda is instantiated once for each parameter struct, and overload resolution
    // then selects the encode_parameters for that type.
    return m_parameters->visit([&](auto const& parameters) { return encode_parameters(encoder, parameters); });
}

ErrorOr<ParsedCodec> ParsedCodec::decode(IPC::Decoder& decoder)
{
    auto const codec = TRY(decoder.decode<CodecID>());
    // A clear flag ends the message for any codec, including one that could have parameters, such
    // as VP9.
    if (!TRY(decoder.decode<bool>()))
        return ParsedCodec{codec};
    // The check in the constructor cannot fail on received data, because decode_parameters chose
    // the struct from this same codec.
    return ParsedCodec{codec, TRY(decode_parameters(decoder, codec))};
}

}
