#pragma once

#include <AK/Span.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

struct CodedFrame;

// Follows the HDR metadata of one stream through its coded frames: what the
// SEI messages, Dolby Vision RPUs and AV1 metadata OBUs carry, and what the
// client sends with each frame. A decoder feeds it every coded frame in
// submission order and attaches the result to the pictures of that frame.
//
// Mastering display and content light level persist until replaced, until
// the codec initialisation data changes, or (H.264 and H.265) until a key
// picture that does not repeat them; the scene peak is decided anew for each
// frame.
class CodedFrameMetadataTracker {
public:
    CodedFrameMetadataTracker(CodecID, ReadonlyBytes codec_initialization_data);

    // Empty data changes nothing. Otherwise the metadata starts over, and an
    // acceptable H.264 or H.265 configuration record sets the NAL length size.
    void set_codec_initialization_data(ReadonlyBytes);
    void reset();

    // Valid until the next call; the caller copies it.
    ColorMetadata const& metadata_for_coded_frame(CodedFrame const&);

    u8 nal_length_size() const { return m_nal_length_size; }

private:
    void handle_h264_nal_unit(ReadonlyBytes);
    void handle_h265_nal_unit(ReadonlyBytes);
    void store(ColorMetadata const& found);
    void apply_key_picture_rule();

    CodecID m_codec;
    u8 m_nal_length_size{4};
    ColorMetadata m_metadata;
    bool m_mastering_display_seen_in_frame{false};
    bool m_content_light_level_seen_in_frame{false};
    bool m_after_end_of_sequence{false};
};

}
