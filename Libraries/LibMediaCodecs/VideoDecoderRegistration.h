#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/VideoDecoder.h>

namespace Media {

// A registration's yes; the service passes it to the client unread.
struct DecoderSupport {
    bool smooth{false};
    bool power_efficient{false};

    ErrorOr<void> encode(IPC::Encoder&) const;
    static ErrorOr<DecoderSupport> decode(IPC::Decoder&);

    bool operator==(DecoderSupport const&) const = default;
};

// How the service finds and makes decoders: two plain functions without
// state, callable from any thread.
struct VideoDecoderRegistration {
    // Must not create decoders, devices or codec contexts. Empty when this
    // registration cannot decode the codec here.
    Optional<DecoderSupport> (*is_supported)(ParsedCodec const&);
    // NotSupported means "try the next registration".
    ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> (*create)(CodecID, ReadonlyBytes codec_initialization_data);
};

// The first registration's answer, in list order; empty for anything that is
// not a video codec, without asking any registration.
Optional<DecoderSupport> query_decoder_support(Span<VideoDecoderRegistration const>, ParsedCodec const&);

// The first decoder a registration makes, in list order. Any error other than
// NotSupported ends the search, even when a later registration could have
// decoded the codec.
ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> create_video_decoder(Span<VideoDecoderRegistration const>, CodecID, ReadonlyBytes codec_initialization_data);

}
