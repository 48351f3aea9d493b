#pragma once

#include <AK/Format.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace Media {

// Travels as one byte that nobody range-checks on receipt, so a value may lie
// outside the named ones.
enum class CodecID : u8 {
    Unknown = 0,
    VP8 = 1,
    VP9 = 2,
    H264 = 3,
    H265 = 4,
    MP3 = 5,
    AAC = 6,
    AV1 = 7,
    Theora = 8,
    Vorbis = 9,
    Opus = 10,
    FLAC = 11,
    PCM_U8 = 12,
    PCM_S16LE = 13,
    PCM_S24LE = 14,
    PCM_S32LE = 15,
    PCM_F32LE = 16,
    PCM_ALAW = 17,
    PCM_MULAW = 18,
};

enum class CodecKind : u8 {
    None,
    Video,
    Audio,
};

// "Unknown" for any value without a name.
StringView codec_name(CodecID);
CodecKind codec_kind(CodecID);

}

template<>
struct AK::Formatter<Media::CodecID> : AK::Formatter<AK::StringView> {
    ErrorOr<void> format(FormatBuilder& builder, Media::CodecID codec)
    {
        return Formatter<StringView>::format(builder, Media::codec_name(codec));
    }
};
