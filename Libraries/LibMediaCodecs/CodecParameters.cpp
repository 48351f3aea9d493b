#include <LibMediaCodecs/CodecParameters.h>

namespace Media {

bool CodecParameters::codec_has_parameters(CodecID codec)
{
    switch (codec) {
    case CodecID::VP9:
    case CodecID::H264:
    case CodecID::H265:
    case CodecID::AAC:
    case CodecID::AV1:
        return true;
    default:
        return false;
    }
}

CodecID CodecParameters::codec() const
{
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
    VERIFY(m_parameters->codec() == m_codec);
}

}
