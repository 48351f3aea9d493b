/*
 * Keeps the HDR metadata in force for one stream while its coded frames go by. Each frame first
 * applies any new initialization data, then drops the previous scene peak and the per-frame marks,
 * and then has its NAL units or AV1 data read into m_metadata. A key picture removes what its own
 * frame has not sent again, so frames and their units must be taken in stream order.
 */
#include <LibMediaCodecs/Codecs/AV1Metadata.h>
#include <LibMediaCodecs/Codecs/H264DecoderConfigurationRecord.h>
#include <LibMediaCodecs/Codecs/H264NALUnit.h>
#include <LibMediaCodecs/Codecs/H265DecoderConfigurationRecord.h>
#include <LibMediaCodecs/Codecs/H265MetadataNAL.h>
#include <LibMediaCodecs/Codecs/H265NALHeader.h>
#include <LibMediaCodecs/Codecs/LengthPrefixedNALUnits.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/CodedFrameMetadataTracker.h>
#include <LibMediaCodecs/HDRMetadataUpdate.h>

namespace Media {

CodedFrameMetadataTracker::CodedFrameMetadataTracker(CodecID codec, ReadonlyBytes codec_initialization_data)
    : m_codec(codec)
{
    reset();
    set_codec_initialization_data(codec_initialization_data);
}

// Leaves the NAL length size as it is, since the frames that follow may still use it.
void CodedFrameMetadataTracker::reset()
{
    m_metadata = {};
    m_after_end_of_sequence = false;
}

void CodedFrameMetadataTracker::set_codec_initialization_data(ReadonlyBytes data)
{
    if (data.is_empty())
        return;
    reset();

    Optional<u8> nal_length_size;
    if (m_codec == CodecID::H264)
        nal_length_size = parse_avc_decoder_configuration_record(data);
    else if (m_codec == CodecID::H265)
        nal_length_size = parse_hevc_decoder_configuration_record(data);
    // A record that cannot be trusted leaves the frames read as before.
    if (nal_length_size.has_value())
        m_nal_length_size = *nal_length_size;
}

ColorMetadata const& CodedFrameMetadataTracker::metadata_for_coded_frame(CodedFrame const& frame)
{
    if (frame.has_new_codec_initialization_data)
        set_codec_initialization_data(frame.new_codec_initialization_data);

    // The client's peak goes in before the bitstream is read, so one found there can still replace
    // it.
    m_metadata.maximum_scene_luminance.clear();
    if (frame.maximum_scene_luminance > 0)
        m_metadata.maximum_scene_luminance = frame.maximum_scene_luminance;
    m_mastering_display_seen_in_frame = false;
    m_content_light_level_seen_in_frame = false;

    switch (m_codec) {
    case CodecID::H264:
    case CodecID::H265: {
        LengthPrefixedNALUnits units(frame.data, m_nal_length_size);
        while (auto unit = units.next()) {
            if (m_codec == CodecID::H264)
                handle_h264_nal_unit(*unit);
            else
                handle_h265_nal_unit(*unit);
        }
        break;
    }
    case CodecID::AV1:
        // AV1 has no key-picture rule: values stay until replaced.
        replace_present_hdr_metadata(m_metadata, parse_av1_metadata(frame.data));
        break;
    default:
        break;
    }
    return m_metadata;
}

void CodedFrameMetadataTracker::handle_h264_nal_unit(ReadonlyBytes unit)
{
    store(parse_h264_sei_nal(unit));
    // unit[0] exists because the walk never yields an empty unit. An IDR picture with several
    // slices runs the rule for each; the marks stay set, so metadata sent ahead of the slices
    // survives every run.
    if (h264_nal_is_idr(unit[0]))
        apply_key_picture_rule();
}

void CodedFrameMetadataTracker::handle_h265_nal_unit(ReadonlyBytes unit)
{
    auto const header = parse_h265_nal_header(unit);
    if (!header.has_value())
        return;
    if (h265_nal_is_end_of_sequence(*header)) {
        m_after_end_of_sequence = true;
        return;
    }
    store(parse_h265_metadata_nal(unit));

    // Units of other layers return here with m_after_end_of_sequence untouched, so it still
    // applies to the next base layer picture, even in a later frame.
    if (!h265_nal_is_vcl(*header) || header->nuh_layer_id != 0)
        return;
    // The first picture after an end of sequence starts a new coded video
    // sequence whatever its type.
    bool const is_key_picture = h265_nal_is_key_picture(*header) || m_after_end_of_sequence;
    m_after_end_of_sequence = false;
    if (is_key_picture)
        apply_key_picture_rule();
}

void CodedFrameMetadataTracker::store(ColorMetadata const& found)
{
    replace_present_hdr_metadata(m_metadata, found);
    // Uses |= so that a later unit without metadata does not erase the mark of an earlier one.
    m_mastering_display_seen_in_frame |= found.mastering_display.has_value();
    m_content_light_level_seen_in_frame |= found.content_light_level.has_value();
}

// Metadata describes a coded video sequence: a key picture starts a new one,
// and keeps only what was sent for it, earlier in the same frame.
void CodedFrameMetadataTracker::apply_key_picture_rule()
{
    // If a key frame sends only a mastering display, that one is kept and the old light level
    // goes.
    if (!m_mastering_display_seen_in_frame)
        m_metadata.mastering_display.clear();
    if (!m_content_light_level_seen_in_frame)
        m_metadata.content_light_level.clear();
}

}
