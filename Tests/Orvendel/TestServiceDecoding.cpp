/*
 * Plays the client of a real service process and checks what comes back for encoded test streams.
 * DecodingClient submits packets under a generation number, and the service answers with decoded
 * frames, an acknowledgement per coded frame, and notices of failure, of a wait for storage or of
 * a finished drain. Pictures are compared by MD5 with those recorded for the stream. Message
 * counts add up over the whole connection, so the tests wait for running totals. Decoded frames
 * occupy a limited number of slots until the client releases them, so a test that decodes a whole
 * stream has to keep taking its pictures.
 */
#include "DecodingClient.h"
#include <LibMediaCodecs/VideoFramePool.h>
#include <gtest/gtest.h>
#include <regex>

using namespace OrvendelTest;

namespace {

// Without this option the service has no decoder for VP9, as
// WithoutSoftwareDecodersEveryFrameIsOnlyAcknowledged shows.
std::vector<std::string> const SOFTWARE_DECODERS{"--host-software-decoders"};

// Every codec the service decodes in software, with each bit depth its
// streams come in here.
struct SoftwareStream {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    char const* name;
    Media::CodecID codec;
    // Handed to the stream recipe. It has to agree with bit_depth: yuv420p10le goes with 10,
    // yuv420p with 8.
    char const* pixel_format;
    u8 bit_depth;
};

SoftwareStream const SOFTWARE_STREAMS[] = {
    {"VP8", Media::CodecID::VP8, "yuv420p", 8},
    {"VP9", Media::CodecID::VP9, "yuv420p", 8},
    {"H264", Media::CodecID::H264, "yuv420p", 8},
    {"H265", Media::CodecID::H265, "yuv420p", 8},
    {"H265Main10", Media::CodecID::H265, "yuv420p10le", 10},
    {"AV1", Media::CodecID::AV1, "yuv420p", 8},
    {"Theora", Media::CodecID::Theora, "yuv420p", 8},
};

// Has no state of its own; it exists to give the test body GetParam().
class ServiceDecodes : public testing::TestWithParam<SoftwareStream> { };

}

// Submits one packet at a time, which makes the order of messages checkable: pictures first, then
// the acknowledgement of the coded frame that gave them.
TEST_P(ServiceDecodes, AStreamPictureForPictureAsTheCommandLineDoes)
{
    StreamRecipe recipe;
    recipe.pixel_format = GetParam().pixel_format;
    auto const& stream = test_stream(GetParam().codec, recipe);
    ASSERT_EQ(stream.packets.size(), 30u);
    ASSERT_EQ(stream.picture_md5s.size(), 30u);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();

    std::vector<std::string> md5s;
    for (size_t index = 0; index < stream.packets.size(); ++index) {
        decoding.submit(index, 1);
        ASSERT_TRUE(client.wait_for_count<CodedFrameConsumed>(index + 1)) << decoding.running.service.standard_error();
        // Has to happen in every round. The streams have 30 pictures, and the service stops
        // decoding once VideoFramePool::max_slots of them are held.
        auto pictures = decoding.take_new_pictures();
        md5s.insert(md5s.end(), pictures.begin(), pictures.end());
        // Every picture a coded frame gave came before its consumption.
        auto const pictures_so_far = client.count<FrameDecoded>();
        // Leaves time for a late picture to arrive, which would break the rule that pictures come
        // before the acknowledgement.
        client.pump_for(std::chrono::milliseconds(5));
        EXPECT_EQ(client.count<FrameDecoded>(), pictures_so_far);
    }
    // A decoder may hold pictures back for reordering. The end of stream makes it give them up, so
    // pictures are collected once more after the drain.
    client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 1u);
    ASSERT_TRUE(client.wait_for_count<DecoderDrained>(1));
    auto pictures = decoding.take_new_pictures();
    md5s.insert(md5s.end(), pictures.begin(), pictures.end());

    EXPECT_EQ(md5s, stream.picture_md5s);
    EXPECT_EQ(client.count<DecoderFailed>(), 0u);
    // Gives a second drain or a stray message the chance to show up before the checks below.
    client.pump_for(std::chrono::milliseconds(20));
    ASSERT_EQ(client.count<DecoderDrained>(), 1u);
    EXPECT_EQ(client.all<DecoderDrained>()[0]->generation(), 1u);
    // Nothing follows the drain.
    EXPECT_EQ(client.received().back()->message_id(), DecoderDrained::id);
    for (auto* frame : client.all<FrameDecoded>()) {
        EXPECT_EQ(frame->generation(), 1u);
        EXPECT_EQ(frame->metadata().size.width, 320);
        EXPECT_EQ(frame->metadata().size.height, 240);
        EXPECT_EQ(frame->metadata().bit_depth, GetParam().bit_depth);
        EXPECT_TRUE(frame->metadata().subsampling.x && frame->metadata().subsampling.y);
    }
}

INSTANTIATE_TEST_SUITE_P(Orvendel, ServiceDecodes, testing::ValuesIn(SOFTWARE_STREAMS), [](auto const& info) { return std::string(info.param.name); });

TEST(OrvendelSession, HDRMetadataOfAStreamReachesTheClientWithEveryPicture)
{
    StreamRecipe recipe;
    recipe.pixel_format = "yuv420p10le";
    // x265 takes the mastering display as green, blue, red, white point, then maximum and minimum
    // luminance. The expectations below list red first, so compare by name and not by position.
    recipe.encoder_options = "-c:v libx265 -preset ultrafast -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
                             "-x265-params 'log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400'";
    auto const& stream = test_stream(Media::CodecID::H265, recipe);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();
    decoding.submit_all(1);
    client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 1u);
    std::vector<std::string> md5s;
    // Taking pictures inside the condition keeps slots free while the service works. Waiting for
    // the drain alone would never end, because the whole stream does not fit into the slots.
    ASSERT_TRUE(client.wait_until([&] {
        auto pictures = decoding.take_new_pictures();
        md5s.insert(md5s.end(), pictures.begin(), pictures.end());
        return client.count<DecoderDrained>() == 1;
    })) << decoding.running.service.standard_error();
    EXPECT_EQ(md5s, stream.picture_md5s);
    EXPECT_EQ(client.count<DecoderFailed>(), 0u);

    // The mastering display's chromaticities in units of 0.00002 and its
    // luminances in units of 0.0001 cd/m², as the encoder was given them.
    auto const frames = client.all<FrameDecoded>();
    ASSERT_EQ(frames.size(), stream.picture_md5s.size());
    for (auto* frame : frames) {
        auto const& metadata = frame->metadata();
        EXPECT_EQ(metadata.bit_depth, 10);
        auto const& color = metadata.color;
        // These are the standard code points for the names given to the encoder: 9 for bt2020
        // primaries, 16 for smpte2084, 9 for bt2020nc, and range 0 for limited range.
        EXPECT_EQ(color.cicp.color_primaries, 9);
        EXPECT_EQ(color.cicp.transfer_characteristics, 16);
        EXPECT_EQ(color.cicp.matrix_coefficients, 9);
        EXPECT_EQ(color.cicp.range, 0);
        ASSERT_TRUE(color.mastering_display.has_value());
        auto const& display = color.mastering_display.value();
        // For example, R(34000,16000) gives 0.68 and 0.32, and L(10000000,1) gives 1000 and 0.0001
        // cd/m².
        std::pair<float, float> const primaries[] = {
            {display.red_x, 34000 * 0.00002f},
            {display.red_y, 16000 * 0.00002f},
            {display.green_x, 13250 * 0.00002f},
            {display.green_y, 34500 * 0.00002f},
            {display.blue_x, 7500 * 0.00002f},
            {display.blue_y, 3000 * 0.00002f},
            {display.white_x, 15635 * 0.00002f},
            {display.white_y, 16450 * 0.00002f},
            {display.maximum_luminance, 1000.0f},
            {display.minimum_luminance, 0.0001f},
        };
        for (auto const& [reported, given] : primaries)
            EXPECT_FLOAT_EQ(reported, given);
        // Both values come from max-cll=1000,400. No scene luminance was given, so that field has
        // to stay empty.
        ASSERT_TRUE(color.content_light_level.has_value());
        EXPECT_EQ(color.content_light_level->max_content_light_level, 1000);
        EXPECT_EQ(color.content_light_level->max_frame_average_light_level, 400);
        EXPECT_FALSE(color.maximum_scene_luminance.has_value());
    }
}

TEST(OrvendelSession, WithoutSoftwareDecodersEveryFrameIsOnlyAcknowledged)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    // Starting at generation 3 shows that the failure reports the decoder's own generation and not
    // a fixed first one.
    DecodingClient decoding{{}, stream, 3};
    auto& client = decoding.client();
    decoding.submit(0, 3);
    decoding.submit(1, 3);
    ASSERT_TRUE(client.wait_for_count<CodedFrameConsumed>(2));
    // Two frames were submitted and acknowledged, yet the missing decoder is reported once, not
    // per frame.
    ASSERT_EQ(client.count<DecoderFailed>(), 1u);
    auto* failure = client.all<DecoderFailed>()[0];
    EXPECT_EQ(failure->generation(), 3u);
    EXPECT_EQ(static_cast<int>(failure->error().category()), 10);
    EXPECT_EQ(failure->error().message(), "The Orvendel has no decoder for codec VP9"sv);
    EXPECT_EQ(client.count<FrameDecoded>(), 0u);
}

TEST(OrvendelSession, WaitsForStorageWhileEightFramesAreHeldAndResumesOnRelease)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();
    // Afterwards the service is waiting, with max_slots frames delivered and none released.
    ASSERT_TRUE(decoding.hold_all_storage());
    EXPECT_EQ(client.all<DecoderWaitingForStorage>()[0]->generation(), 1u);
    EXPECT_EQ(client.count<FrameDecoded>(), Media::VideoFramePool::max_slots);

    // One freed slot is enough for decoding to go on, which takes the count from 8 to 9.
    decoding.release(client.all<FrameDecoded>()[0]->frame_id());
    EXPECT_TRUE(client.wait_for_count<FrameDecoded>(Media::VideoFramePool::max_slots + 1));
}

TEST(OrvendelSession, FlushEndsAWaitForStorageAndStartsANewGeneration)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();
    decoding.submit_all(1);
    client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 1u);
    // No pictures are taken before this point, so the slots fill up and both the remaining frames
    // and the end of stream stay queued.
    ASSERT_TRUE(client.wait_for_count<DecoderWaitingForStorage>(1));

    client.post<Messages::Orvendel::Flush>(DecodingClient::decoder_id, 2u);
    // The frames of the old generation are acknowledged without decoding,
    // and its end of stream gets no answer.
    ASSERT_TRUE(client.wait_for_count<CodedFrameConsumed>(stream.packets.size()));
    // Time for wrong answers to arrive: another picture, another wait or a drain for the old
    // generation would change the counts below.
    client.pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.count<FrameDecoded>(), Media::VideoFramePool::max_slots);
    EXPECT_EQ(client.count<DecoderWaitingForStorage>(), 1u);
    EXPECT_EQ(client.count<DecoderDrained>(), 0u);

    // The flush does not return the frames the client holds. Taking them here frees their slots
    // for the new generation.
    decoding.take_new_pictures();
    // With 8 pictures from generation 1, the new ones start at index 8, and a 30-packet stream
    // brings the total to 38.
    auto const first_of_new_generation = client.count<FrameDecoded>();
    decoding.submit_all(2);
    client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 2u);
    ASSERT_TRUE(client.wait_until([&] {
        decoding.take_new_pictures();
        return client.count<DecoderDrained>() == 1;
    }));
    EXPECT_EQ(client.all<DecoderDrained>()[0]->generation(), 2u);
    auto frames = client.all<FrameDecoded>();
    ASSERT_EQ(frames.size(), first_of_new_generation + stream.packets.size());
    for (size_t index = first_of_new_generation; index < frames.size(); ++index)
        EXPECT_EQ(frames[index]->generation(), 2u);
    EXPECT_EQ(client.count<DecoderFailed>(), 0u);
}

TEST(OrvendelSession, DestroyingAWaitingDecoderKeepsItsFramesLent)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();
    ASSERT_TRUE(decoding.hold_all_storage());
    auto const consumed = client.count<CodedFrameConsumed>();
    client.post<Messages::Orvendel::DestroyDecoder>(DecodingClient::decoder_id);
    // The frame being decoded is still acknowledged; the queued ones are
    // dropped with the session.
    client.pump_for(std::chrono::milliseconds(100));
    EXPECT_LE(client.count<CodedFrameConsumed>(), consumed + 1);
    // The pictures are read after their decoder was destroyed, so matching MD5s show that the
    // frame storage outlives it.
    auto pictures = decoding.take_new_pictures(false);
    std::vector<std::string> expected(stream.picture_md5s.begin(), stream.picture_md5s.begin() + Media::VideoFramePool::max_slots);
    EXPECT_EQ(pictures, expected);
    EXPECT_TRUE(decoding.running.service.is_running());
}

TEST(OrvendelSession, ADuplicateDecoderIdIsMisbehaviourThatEndsTheService)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    // The decoder with this id was already created when DecodingClient was set up, so this request
    // repeats it.
    decoding.client().post<Messages::Orvendel::CreateDecoder>(DecodingClient::decoder_id, 1u, Media::CodecID::VP9, ByteBuffer{});
    auto outcome = decoding.running.service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    // Misbehaviour leads to an orderly exit with status 0, so the log is what tells the reason.
    EXPECT_EQ(outcome->exit_status, 0);
    EXPECT_TRUE(std::regex_search(decoding.running.service.standard_error(), std::regex{R"(OrvendelConnection\(0x[0-9a-f]+\) \(id=1\) misbehaved \(create_decoder: decoder ID already exists\), disconnecting\.)"})) << decoding.running.service.standard_error();
}
