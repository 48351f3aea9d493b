/*
 * Maps a codec identifier to a display name and to a video or audio kind through two separate
 * switches. Neither has a default label, so a compiler that warns about unhandled enumerators
 * points at both when a codec is added. A byte outside the named values, such as 200, matches no
 * case and reaches the return after the switch, as Unknown does through its break.
 */
#include <LibMediaCodecs/CodecID.h>

namespace Media {

StringView codec_name(CodecID codec)
{
    switch (codec) {
    case CodecID::Unknown:
        break;
    case CodecID::VP8:
        return "VP8"sv;
    case CodecID::VP9:
        return "VP9"sv;
    case CodecID::H264:
        return "H.264"sv;
    case CodecID::H265:
        return "H.265"sv;
    case CodecID::MP3:
        return "MP3"sv;
    case CodecID::AAC:
        return "AAC"sv;
    case CodecID::AV1:
        return "AV1"sv;
    case CodecID::Theora:
        return "Theora"sv;
    case CodecID::Vorbis:
        return "Vorbis"sv;
    case CodecID::Opus:
        return "Opus"sv;
    case CodecID::FLAC:
        return "FLAC"sv;
    case CodecID::PCM_U8:
        return "unsigned 8-bit PCM"sv;
    // The names of the PCM formats leave out the byte order that the enumerators carry.
    case CodecID::PCM_S16LE:
        return "signed 16-bit PCM"sv;
    case CodecID::PCM_S24LE:
        return "signed 24-bit PCM"sv;
    case CodecID::PCM_S32LE:
        return "signed 32-bit PCM"sv;
    case CodecID::PCM_F32LE:
        return "32-bit float PCM"sv;
    case CodecID::PCM_ALAW:
        return "A-law PCM"sv;
    case CodecID::PCM_MULAW:
        return "μ-law PCM"sv;
    }
    return "Unknown"sv;
}

CodecKind codec_kind(CodecID codec)
{
    switch (codec) {
    case CodecID::VP8:
    case CodecID::VP9:
    case CodecID::H264:
    case CodecID::H265:
    case CodecID::AV1:
    case CodecID::Theora:
        return CodecKind::Video;
    case CodecID::MP3:
    case CodecID::AAC:
    case CodecID::Vorbis:
    case CodecID::Opus:
    case CodecID::FLAC:
    case CodecID::PCM_U8:
    case CodecID::PCM_S16LE:
    case CodecID::PCM_S24LE:
    case CodecID::PCM_S32LE:
    case CodecID::PCM_F32LE:
    case CodecID::PCM_ALAW:
    case CodecID::PCM_MULAW:
        return CodecKind::Audio;
    case CodecID::Unknown:
        break;
    }
    // Unknown and unnamed values end here, so a kind other than Video does not imply Audio.
    return CodecKind::None;
}

}
