#pragma once

#include <AK/Array.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <LibMediaCodecs/CICP.h>
#include <LibMediaCodecs/CodecID.h>

namespace Media {

// The fields follow each codec's published codec-string and configuration
// record fields.

struct VP9Parameters {
    u8 profile{0};
    u8 level{0};
    u8 bit_depth{8};
    bool subsampling_x{false};
    bool subsampling_y{false};
    CICP color;

    bool operator==(VP9Parameters const&) const = default;
};

struct H264Parameters {
    u8 profile_idc{0};
    u8 constraint_set_flags{0};
    u8 level_idc{0};

    bool operator==(H264Parameters const&) const = default;
};

struct H265Parameters {
    Array<u8, 6> general_constraint_indicator_flags{};
    u32 general_profile_compatibility_flags{0};
    u8 general_profile_space{0};
    u8 general_profile_idc{0};
    u8 general_level_idc{0};
    bool general_tier_flag{false};

    bool operator==(H265Parameters const&) const = default;
};

// Carried for completeness of the codec string; no decoder reads them.
struct AACParameters {
    u8 object_type_indication{0};
    Optional<u32> audio_object_type;

    bool operator==(AACParameters const&) const = default;
};

struct AV1Parameters {
    u8 seq_profile{0};
    u8 seq_level_idx{0};
    u8 seq_tier{0};
    u8 bit_depth{8};
    bool mono_chrome{false};
    bool subsampling_x{false};
    bool subsampling_y{false};
    u8 chroma_sample_position{0};
    CICP color;

    bool operator==(AV1Parameters const&) const = default;
};

// The parameters of exactly one codec; asking for another codec's is a bug.
class CodecParameters {
public:
    CodecParameters(VP9Parameters parameters)
        : m_parameters(parameters)
    {
    }
    CodecParameters(H264Parameters parameters)
        : m_parameters(parameters)
    {
    }
    CodecParameters(H265Parameters parameters)
        : m_parameters(parameters)
    {
    }
    CodecParameters(AACParameters parameters)
        : m_parameters(move(parameters))
    {
    }
    CodecParameters(AV1Parameters parameters)
        : m_parameters(parameters)
    {
    }

    CodecID codec() const;

    template<typename Visitor>
    decltype(auto) visit(Visitor&& visitor) const
    {
        return m_parameters.visit(forward<Visitor>(visitor));
    }

    VP9Parameters const& vp9() const { return m_parameters.get<VP9Parameters>(); }
    H264Parameters const& h264() const { return m_parameters.get<H264Parameters>(); }
    H265Parameters const& h265() const { return m_parameters.get<H265Parameters>(); }
    AACParameters const& aac() const { return m_parameters.get<AACParameters>(); }
    AV1Parameters const& av1() const { return m_parameters.get<AV1Parameters>(); }

    bool operator==(CodecParameters const&) const = default;

private:
    Variant<VP9Parameters, H264Parameters, H265Parameters, AACParameters, AV1Parameters> m_parameters;
};

// How a client describes a stream when it asks whether it can be decoded.
class ParsedCodec {
public:
    explicit ParsedCodec(CodecID codec)
        : m_codec(codec)
    {
    }
    // The parameters must be those of the codec.
    ParsedCodec(CodecID, CodecParameters);

    CodecID codec() const { return m_codec; }
    Optional<CodecParameters> const& parameters() const { return m_parameters; }

    ErrorOr<void> encode(IPC::Encoder&) const;
    // Any codec byte is accepted; parameters only for a codec that has them.
    static ErrorOr<ParsedCodec> decode(IPC::Decoder&);

    bool operator==(ParsedCodec const&) const = default;

private:
    CodecID m_codec;
    Optional<CodecParameters> m_parameters;
};

}
