#include "HDRMetadataBuilders.h"
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/CodedFrameMetadataTracker.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

// The fixtures are 64x64 10-bit clips of ffmpeg's testsrc2 source, made with
//   ffmpeg -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 6 -pix_fmt yuv420p10le -c:v libx265
//     -x265-params "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400:keyint=3:min-keyint=3:open-gop=1:aud=1:info=0"
//     hdr10-main10.hevc
//   ffmpeg ... -frames:v 4 ... -c:v libx264
//     -x264-params "mastering-display=<the same>:cll=1000,400:keyint=2:min-keyint=2:aud=1" hdr10-high10.h264
//   ffmpeg ... -frames:v 4 ... -c:v libsvtav1
//     -svtav1-params "mastering-display=G(0.265,0.690)B(0.150,0.060)R(0.680,0.320)WP(0.3127,0.3290)L(1000,0.0001):content-light=1000,400"
//     -f obu hdr10-main10.obu

using namespace Media;
using namespace TestSupport;

namespace {

ByteVector read_fixture(char const* name)
{
    std::ifstream file(std::string(MEDIA_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using AccessUnit = std::vector<ByteVector>;

// Splits an Annex B stream into access units of NAL units, starting a new one
// at each access unit delimiter.
std::vector<AccessUnit> access_units(ByteVector const& stream, u8 delimiter_header_byte)
{
    std::vector<AccessUnit> units;
    size_t index = 0;
    auto find_start_code = [&](size_t from) {
        for (size_t at = from; at + 3 <= stream.size(); ++at) {
            if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1)
                return at;
        }
        return stream.size();
    };
    index = find_start_code(0);
    while (index < stream.size()) {
        size_t const begin = index + 3;
        size_t end = find_start_code(begin);
        index = end;
        while (end > begin && stream[end - 1] == 0)
            --end;
        ByteVector nal(stream.begin() + begin, stream.begin() + end);
        if (nal[0] == delimiter_header_byte || units.empty())
            units.emplace_back();
        units.back().push_back(std::move(nal));
    }
    return units;
}

// The MP4 sample form: each unit behind a big-endian length.
ByteVector length_prefixed(AccessUnit const& units, unsigned length_size = 4)
{
    ByteVector frame;
    for (auto const& unit : units) {
        for (unsigned byte = length_size; byte-- > 0;)
            frame.push_back(static_cast<u8>(unit.size() >> (8 * byte)));
        frame = frame + unit;
    }
    return frame;
}

ByteVector avcc(ByteVector const& sps, ByteVector const& pps, unsigned length_size)
{
    return ByteVector{1, sps[1], sps[2], sps[3], static_cast<u8>(0xFC | (length_size - 1)), 0xE1}
    + ByteVector{static_cast<u8>(sps.size() >> 8), static_cast<u8>(sps.size())} + sps
        + ByteVector{1, static_cast<u8>(pps.size() >> 8), static_cast<u8>(pps.size())} + pps;
}

AccessUnit without_sei(AccessUnit units, u8 sei_header_byte)
{
    std::erase_if(units, [&](auto const& unit) { return unit[0] == sei_header_byte; });
    return units;
}

// Borrows the bytes, as a coded frame does.
CodedFrame coded_frame(ByteVector const& data, float maximum_scene_luminance = 0)
{
    CodedFrame frame;
    frame.data = span_of(data);
    frame.maximum_scene_luminance = maximum_scene_luminance;
    return frame;
}

std::vector<ColorMetadata> track(CodedFrameMetadataTracker& tracker, std::vector<ByteVector> const& frames)
{
    std::vector<ColorMetadata> results;
    for (auto const& frame : frames)
        results.push_back(tracker.metadata_for_coded_frame(coded_frame(frame)));
    return results;
}

void expect_clip_metadata(ColorMetadata const& metadata, float tolerance = 1e-6f)
{
    ASSERT_TRUE(metadata.mastering_display.has_value());
    auto const& display = *metadata.mastering_display;
    EXPECT_NEAR(display.red_x, 0.680f, tolerance);
    EXPECT_NEAR(display.red_y, 0.320f, tolerance);
    EXPECT_NEAR(display.green_x, 0.265f, tolerance);
    EXPECT_NEAR(display.green_y, 0.690f, tolerance);
    EXPECT_NEAR(display.blue_x, 0.150f, tolerance);
    EXPECT_NEAR(display.blue_y, 0.060f, tolerance);
    EXPECT_NEAR(display.white_x, 0.3127f, tolerance);
    EXPECT_NEAR(display.white_y, 0.3290f, tolerance);
    EXPECT_FLOAT_EQ(display.maximum_luminance, 1000.0f);
    EXPECT_NEAR(display.minimum_luminance, 0.0001f, tolerance);
    EXPECT_EQ(metadata.content_light_level, (ContentLightLevel{1000, 400}));
    EXPECT_FALSE(metadata.maximum_scene_luminance.has_value());
    EXPECT_EQ(metadata.cicp, CICP{});
}

bool has_static_metadata(ColorMetadata const& metadata)
{
    return metadata.mastering_display.has_value() && metadata.content_light_level.has_value();
}

constexpr u8 h264_delimiter = 0x09;
constexpr u8 h264_sei = 0x06;
constexpr u8 h265_delimiter = 0x46;
constexpr u8 h265_prefix_sei = 0x4E;

}

TEST(CodedFrameMetadataTracker, H264StreamReportsItsMetadataOnEveryFrame)
{
    // IDR with SEI, P, IDR with SEI again, P.
    auto const units = access_units(read_fixture("hdr10-high10.h264"), h264_delimiter);
    ASSERT_EQ(units.size(), 4u);
    auto const& first = units[0];
    auto const record = avcc(first[1], first[2], 2);

    CodedFrameMetadataTracker tracker(CodecID::H264, span_of(record));
    EXPECT_EQ(tracker.nal_length_size(), 2);
    for (auto const& unit : units) {
        auto const frame = length_prefixed(unit, 2);
        expect_clip_metadata(tracker.metadata_for_coded_frame(coded_frame(frame)));
    }

    // An IDR frame that does not repeat the metadata drops it for good.
    CodedFrameMetadataTracker dropping(CodecID::H264, span_of(record));
    auto const results = track(dropping, {length_prefixed(units[0], 2), length_prefixed(units[1], 2), length_prefixed(without_sei(units[2], h264_sei), 2), length_prefixed(units[3], 2)});
    EXPECT_TRUE(has_static_metadata(results[1]));
    EXPECT_EQ(results[2], ColorMetadata{});
    EXPECT_EQ(results[3], ColorMetadata{});
}

TEST(CodedFrameMetadataTracker, H265StreamKeepsMetadataAcrossCRAButNotAcrossEndOfSequence)
{
    // IDR and CRA, each with both SEI messages, then four non-key pictures.
    auto const units = access_units(read_fixture("hdr10-main10.hevc"), h265_delimiter);
    ASSERT_EQ(units.size(), 6u);
    std::vector<ByteVector> frames;
    for (auto const& unit : units)
        frames.push_back(length_prefixed(unit));

    // No configuration record: lengths of 4 bytes.
    CodedFrameMetadataTracker tracker(CodecID::H265, {});
    for (auto const& metadata : track(tracker, frames))
        expect_clip_metadata(metadata);

    auto const without_repeat = frames[0];
    auto cra_without_sei = frames;
    cra_without_sei[1] = length_prefixed(without_sei(units[1], h265_prefix_sei));
    CodedFrameMetadataTracker across_cra(CodecID::H265, {});
    for (auto const& metadata : track(across_cra, cra_without_sei))
        EXPECT_TRUE(has_static_metadata(metadata));

    // The first picture after an end of sequence starts over, whatever its
    // type; the IDR picture without SEI drops the metadata likewise.
    auto after_end = frames;
    auto ended = units[2];
    ended.push_back({0x48, 0x01});
    after_end[2] = length_prefixed(ended);
    CodedFrameMetadataTracker across_end(CodecID::H265, {});
    auto const results = track(across_end, after_end);
    EXPECT_TRUE(has_static_metadata(results[2]));
    EXPECT_EQ(results[3], ColorMetadata{});
    EXPECT_EQ(results[5], ColorMetadata{});

    CodedFrameMetadataTracker idr_without_sei(CodecID::H265, {});
    EXPECT_EQ(idr_without_sei.metadata_for_coded_frame(coded_frame(length_prefixed(without_sei(units[0], h265_prefix_sei)))), ColorMetadata{});
}

TEST(CodedFrameMetadataTracker, H265ConfigurationRecordSetsTheLengthSize)
{
    auto const units = access_units(read_fixture("hdr10-main10.hevc"), h265_delimiter);
    ByteVector record(23, 0);
    record[0] = 1;
    record[21] = 0xFD; // two-byte lengths
    CodedFrameMetadataTracker tracker(CodecID::H265, span_of(record));
    EXPECT_EQ(tracker.nal_length_size(), 2);
    expect_clip_metadata(tracker.metadata_for_coded_frame(coded_frame(length_prefixed(units[0], 2))));
}

TEST(CodedFrameMetadataTracker, AV1MetadataStaysUntilReplaced)
{
    // Split at the temporal delimiters; every OBU of the file has a size.
    auto const stream = read_fixture("hdr10-main10.obu");
    std::vector<ByteVector> temporal_units;
    for (size_t index = 0; index < stream.size();) {
        u8 const header = stream[index];
        size_t size_at = index + 1 + ((header >> 2) & 1);
        size_t size = 0;
        for (unsigned shift = 0;; shift += 7) {
            u8 const byte = stream.at(size_at++);
            size |= size_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        if (((header >> 3) & 0xF) == 2)
            temporal_units.emplace_back();
        temporal_units.back() = temporal_units.back() + ByteVector(stream.begin() + index, stream.begin() + size_at + size);
        index = size_at + size;
    }
    ASSERT_EQ(temporal_units.size(), 4u);

    // Only the first temporal unit carries metadata OBUs.
    CodedFrameMetadataTracker tracker(CodecID::AV1, {});
    for (auto const& metadata : track(tracker, temporal_units))
        expect_clip_metadata(metadata, 1.0f / 16384);
}

TEST(CodedFrameMetadataTracker, ScenePeakIsDecidedForEachFrame)
{
    ByteVector const slice{0x41, 0x9A, 0x02};
    auto const hdr10plus_sei = ByteVector{h264_sei} + with_emulation_prevention(sei_message(4, hdr10plus_payload()) + ByteVector{0x80});
    auto const hdr10plus_frame = length_prefixed({hdr10plus_sei, slice});
    auto const plain_frame = length_prefixed({slice});

    CodedFrameMetadataTracker tracker(CodecID::H264, {});
    struct Step {
        ByteVector const& frame;
        float client_scene_peak;
        Optional<float> reported;
    };
    Step const steps[] = {
        // The stream's value wins over the client's for its frame.
        {hdr10plus_frame, 1000.0f, 400.0f},
        {plain_frame, 1000.0f, 1000.0f},
        {plain_frame, 0.0f, {}},
        {hdr10plus_frame, 0.0f, 400.0f},
        {plain_frame, -5.0f, {}},
    };
    for (auto const& step : steps)
        EXPECT_EQ(tracker.metadata_for_coded_frame(coded_frame(step.frame, step.client_scene_peak)).maximum_scene_luminance, step.reported);

    // Codecs without metadata in their stream report the client's value.
    CodedFrameMetadataTracker vp9(CodecID::VP9, {});
    EXPECT_EQ(vp9.metadata_for_coded_frame(coded_frame(hdr10plus_frame, 250.0f)).maximum_scene_luminance, 250.0f);
}

TEST(CodedFrameMetadataTracker, NewCodecInitializationDataStartsOver)
{
    auto const units = access_units(read_fixture("hdr10-high10.h264"), h264_delimiter);
    auto const record = avcc(units[0][1], units[0][2], 2);
    auto unacceptable_record = record;
    unacceptable_record[4] = 0xFE; // three-byte lengths

    // A new stream keeps four-byte lengths until a record it can trust.
    EXPECT_EQ(CodedFrameMetadataTracker(CodecID::H264, span_of(unacceptable_record)).nal_length_size(), 4);

    CodedFrameMetadataTracker tracker(CodecID::H264, span_of(record));
    EXPECT_TRUE(has_static_metadata(tracker.metadata_for_coded_frame(coded_frame(length_prefixed(units[0], 2)))));

    // Empty data changes nothing.
    auto const p_frame_data = length_prefixed(units[1], 2);
    auto p_frame = coded_frame(p_frame_data);
    p_frame.has_new_codec_initialization_data = true;
    EXPECT_TRUE(has_static_metadata(tracker.metadata_for_coded_frame(p_frame)));

    // A record that cannot be trusted still starts the metadata over, but
    // the frames keep their length size.
    p_frame.new_codec_initialization_data = span_of(unacceptable_record);
    EXPECT_EQ(tracker.metadata_for_coded_frame(p_frame), ColorMetadata{});
    EXPECT_EQ(tracker.nal_length_size(), 2);
    EXPECT_TRUE(has_static_metadata(tracker.metadata_for_coded_frame(coded_frame(length_prefixed(units[2], 2)))));

    tracker.reset();
    EXPECT_EQ(tracker.metadata_for_coded_frame(coded_frame(length_prefixed(units[3], 2))), ColorMetadata{});

    // A new stream with four-byte lengths.
    auto const four_byte_record = avcc(units[0][1], units[0][2], 4);
    auto const idr_data = length_prefixed(units[0], 4);
    auto idr = coded_frame(idr_data);
    idr.has_new_codec_initialization_data = true;
    idr.new_codec_initialization_data = span_of(four_byte_record);
    EXPECT_TRUE(has_static_metadata(tracker.metadata_for_coded_frame(idr)));
    EXPECT_EQ(tracker.nal_length_size(), 4);
}
