/*
 * Builds the ordered list of decoders from which the service chooses.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVideoDecoder.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <Services/Orvendel/DecoderRegistrations.h>

namespace Orvendel {

ErrorOr<Vector<Media::VideoDecoderRegistration>> decoder_registrations(bool host_software_decoders)
{
    Vector<Media::VideoDecoderRegistration> registrations;
    // Both functions are stored without being called, so the GPU decoder is listed whether or not
    // it is supported. A failed append returns its error instead of a partial list.
    TRY(registrations.try_append({Media::FFmpeg::FFmpegVulkanVideoDecoder::is_supported, Media::FFmpeg::FFmpegVulkanVideoDecoder::try_create}));
    if (host_software_decoders)
        TRY(registrations.try_append(Media::FFmpeg::FFmpegVideoDecoder::registration()));
    return registrations;
}

}
