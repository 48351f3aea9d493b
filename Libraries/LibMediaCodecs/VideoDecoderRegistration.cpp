/*
 * Walks the registrations in list order, both to ask about support and to make a decoder, and
 * carries the support answer over IPC. The two walks are independent, so a yes from one
 * registration does not bind creation to it.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>

namespace Media {

Optional<DecoderSupport> query_decoder_support(Span<VideoDecoderRegistration const> registrations, ParsedCodec const& codec)
{
    if (codec_kind(codec.codec()) != CodecKind::Video)
        return {};
    for (auto const& registration : registrations) {
        if (auto support = registration.is_supported(codec); support.has_value())
            return support;
    }
    return {};
}

ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> create_video_decoder(Span<VideoDecoderRegistration const> registrations, CodecID codec, ReadonlyBytes codec_initialization_data)
{
    for (auto const& registration : registrations) {
        auto decoder_or_error = registration.create(codec, codec_initialization_data);
        // Success and real failures both leave here; only NotSupported moves on to the next
        // registration.
        if (!decoder_or_error.is_error() || decoder_or_error.error().category() != DecoderErrorCategory::NotSupported)
            return decoder_or_error;
    }
    return DecoderError::formatted(DecoderErrorCategory::NotSupported, "The Orvendel has no decoder for codec {}", codec);
}

ErrorOr<void> DecoderSupport::encode(IPC::Encoder& encoder) const
{
    // The two flags have the same type, so decode must read them in this order or they would
    // silently swap.
    TRY(encoder.encode(smooth));
    return encoder.encode(power_efficient);
}

ErrorOr<DecoderSupport> DecoderSupport::decode(IPC::Decoder& decoder)
{
    DecoderSupport support;
    support.smooth = TRY(decoder.decode<bool>());
    support.power_efficient = TRY(decoder.decode<bool>());
    return support;
}

}
