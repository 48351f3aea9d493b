#include <AK/Assertions.h>
#include <LibMediaCodecs/Codecs/AV1Metadata.h>
#include <LibMediaCodecs/Codecs/H264DecoderConfigurationRecord.h>
#include <LibMediaCodecs/Codecs/H265DecoderConfigurationRecord.h>
#include <LibMediaCodecs/Codecs/H265MetadataNAL.h>
#include <LibMediaCodecs/Codecs/SEIMessages.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/CodedFrameMetadataTracker.h>
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <LibMediaCodecs/HDR10PlusMetadata.h>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace Media;

namespace {

void verify_scene_peak(Optional<float> scene_peak)
{
    if (scene_peak.has_value())
        VERIFY(std::isfinite(*scene_peak) && *scene_peak > 0);
}

void verify_nal_length_size(Optional<u8> size)
{
    if (size.has_value())
        VERIFY(*size == 1 || *size == 2 || *size == 4);
}

}

// Coded video is untrusted: every reader must refuse what it cannot read and
// never read past the end of its bytes. The input's first byte picks the
// codec of a tracker; the next says how many of the following bytes are the
// codec initialisation data; the rest is a coded frame. Every record and
// payload reader also reads everything after the first byte.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    ReadonlyBytes const input{data, size};
    auto const rest = input.slice(1);

    verify_nal_length_size(parse_avc_decoder_configuration_record(rest));
    verify_nal_length_size(parse_hevc_decoder_configuration_record(rest));
    verify_scene_peak(parse_sei_rbsp(rest).maximum_scene_luminance);
    verify_scene_peak(parse_h265_metadata_nal(rest).maximum_scene_luminance);
    verify_scene_peak(parse_av1_metadata(rest).maximum_scene_luminance);
    verify_scene_peak(hdr10plus_scene_peak(rest));
    verify_scene_peak(dolby_vision_rpu_scene_peak(rest));
    verify_scene_peak(dolby_vision_t35_scene_peak(rest));

    static constexpr CodecID codecs[] = {CodecID::H264, CodecID::H265, CodecID::AV1};
    CodecID const codec = codecs[data[0] % 3];
    size_t const initialization_size = data[1] < size - 2 ? data[1] : size - 2;
    auto const initialization_data = input.slice(2, initialization_size);
    CodedFrame frame;
    frame.data = input.slice(2 + initialization_size);

    CodedFrameMetadataTracker tracker(codec, initialization_data);
    verify_nal_length_size(tracker.nal_length_size());
    verify_scene_peak(tracker.metadata_for_coded_frame(frame).maximum_scene_luminance);
    // Once more with state from the first frame, then after a new record.
    verify_scene_peak(tracker.metadata_for_coded_frame(frame).maximum_scene_luminance);
    frame.has_new_codec_initialization_data = true;
    frame.new_codec_initialization_data = initialization_data;
    verify_scene_peak(tracker.metadata_for_coded_frame(frame).maximum_scene_luminance);
    return 0;
}
