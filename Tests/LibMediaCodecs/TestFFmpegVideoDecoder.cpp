/*
 * Runs coded streams through FFmpegVideoDecoder with the linked FFmpeg and compares the hash of
 * each picture with reference hashes for the same file. feed hands in packets and drains after
 * each one, drain collects pictures and errors in a Decoding, and finish signals the end and
 * drains until the decoder reports EndOfStream. A decoder that has reached the end needs a flush
 * before it can be fed again. Other tests hold on to frames, drop output, damage the data or pass
 * sizes that must be refused.
 */
#include "DecoderErrorText.h"
#include "FFmpegTestStreams.h"
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegHelpers.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVideoDecoder.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

using namespace Media;
using namespace Media::FFmpeg;
using namespace FFmpegTestStreams;

namespace {

std::string fixture(char const* name)
{
    return std::string(FFMPEG_FIXTURES_DIRECTORY) + "/" + name;
}

CodedStream read_fixture(char const* name)
{
    auto stream = read_coded_stream(fixture(name));
    // A fatal assertion needs a function that returns void, so an unreadable file is recorded as a
    // failure with its name and the caller goes on with an empty stream.
    EXPECT_TRUE(stream.has_value()) << name;
    return stream.value_or(CodedStream{});
}

NonnullOwnPtr<FFmpegVideoDecoder> create_decoder(CodedStream const& stream)
{
    ReadonlyBytes const initialization_data{stream.initialization_data.data(), stream.initialization_data.size()};
    auto decoder = FFmpegVideoDecoder::try_create(FFmpegFunctions::linked(), stream.codec, initialization_data);
    // The reason is recorded first, because on an error there is no decoder for release_value to
    // give.
    if (decoder.is_error())
        ADD_FAILURE() << text_of(decoder.error());
    return decoder.release_value();
}

// What the stream itself does not describe stays BT.709 with an unspecified
// range.
ColorMetadata const fallback_color{CICP{1, 1, 1, 2}, {}, {}, {}};

struct DecodedPicture {
    VideoFrameMetadata metadata;
    std::string hash;
};

// The outcome of a run: pictures in the order they were taken and errors in the order they
// occurred. Only metadata and hashes are kept, not the frames.
struct Decoding {
    std::vector<DecodedPicture> pictures;
    std::vector<DecoderError> errors;

    std::vector<std::string> hashes() const
    {
        std::vector<std::string> hashes;
        for (auto const& picture : pictures)
            hashes.push_back(picture.hash);
        return hashes;
    }
};

// Takes pictures until the decoder wants more input or is drained; any other
// error ends the drain and is kept.
DecoderErrorCategory drain(VideoDecoder& decoder, Decoding& decoding)
{
    while (true) {
        auto output = decoder.take_next_output(fallback_color, {});
        if (!output.is_error()) {
            auto frame = output.release_value();
            // Everything needed from the frame is taken here, and the reference goes away at the
            // end of this pass. Its slot can then be used again, so a long stream does not run out
            // of them.
            decoding.pictures.push_back({frame->metadata(), frame_hash(*frame)});
            continue;
        }
        // Read before release_error moves the error out, since the category is still needed for
        // the return value.
        auto const category = output.error().category();
        if (category != DecoderErrorCategory::NeedsMoreInput && category != DecoderErrorCategory::EndOfStream)
            decoding.errors.push_back(output.release_error());
        return category;
    }
}

// Feeds packets as the service does, keeping every error instead of failing
// the stream at the first.
void feed(VideoDecoder& decoder, CodedStream const& stream, size_t first, size_t end, Decoding& decoding, DecodeIntent intent = DecodeIntent::Output)
{
    for (size_t index = first; index < end; ++index) {
        auto result = decoder.receive_coded_data(coded_frame(stream, stream.packets[index]), intent);
        if (result.is_error())
            decoding.errors.push_back(result.release_error());
        // Drains even after a refused packet, so that pictures already decoded are not left
        // behind. The returned category can be ignored: a real error is already in decoding, and
        // NeedsMoreInput just means that the next packet may come.
        drain(decoder, decoding);
    }
}

void finish(VideoDecoder& decoder, Decoding& decoding)
{
    decoder.signal_end_of_stream();
    // An error ends a drain but not necessarily the stream, so draining is tried again until
    // EndOfStream. The limit of 100 turns a decoder that does not get there into a test failure
    // instead of a hang.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (drain(decoder, decoding) == DecoderErrorCategory::EndOfStream)
            return;
    }
    ADD_FAILURE() << "the decoder never reported the end of the stream";
}

Decoding decode_all(VideoDecoder& decoder, CodedStream const& stream)
{
    Decoding decoding;
    feed(decoder, stream, 0, stream.packets.size(), decoding);
    finish(decoder, decoding);
    return decoding;
}

}

TEST(FFmpegVideoDecoder, DecodesEachStreamAsTheFFmpegProgramDoes)
{
    struct Case {
        char const* file;
        CodecID codec;
        FrameSize size;
        u8 bit_depth;
        ChromaSubsampling subsampling;
        CICP cicp;
    };
    // A trailing 2 in the CICP column matches the unspecified range of fallback_color, as for
    // h264.mkv, while the 0 of vp9.ivf cannot have come from there. The odd sizes check rounding:
    // 95 luma columns with halved chroma need 48 chroma columns, and the picture must still report
    // 95.
    Case const cases[] = {
        {"vp8.ivf", CodecID::VP8, {96, 64}, 8, {true, true}, {1, 1, 5, 0}},
        {"vp9.ivf", CodecID::VP9, {95, 63}, 8, {true, true}, {1, 1, 1, 0}},
        {"vp9-10bit.ivf", CodecID::VP9, {96, 64}, 10, {true, true}, {1, 1, 1, 0}},
        {"av1.ivf", CodecID::AV1, {95, 63}, 8, {true, true}, {1, 1, 1, 0}},
        {"h264.mkv", CodecID::H264, {96, 64}, 8, {true, true}, {1, 1, 1, 2}},
        {"h264-10bit.mkv", CodecID::H264, {96, 64}, 10, {true, true}, {1, 1, 1, 2}},
        {"h264-422.mkv", CodecID::H264, {96, 64}, 8, {true, false}, {1, 1, 1, 2}},
        {"h264-fullrange.mkv", CodecID::H264, {96, 64}, 8, {true, true}, {1, 1, 1, 1}},
        {"h265.mkv", CodecID::H265, {96, 64}, 8, {true, true}, {1, 1, 1, 0}},
        {"h265-444-12bit.mkv", CodecID::H265, {96, 64}, 12, {false, false}, {1, 1, 1, 0}},
        {"h265-hdr10.mkv", CodecID::H265, {96, 64}, 10, {true, true}, {9, 16, 9, 0}},
        {"theora.ogv", CodecID::Theora, {96, 64}, 8, {true, true}, {1, 1, 1, 2}},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.file);
        auto const stream = read_fixture(test_case.file);
        ASSERT_EQ(stream.codec, test_case.codec);
        auto const reference = reference_frame_hashes(fixture(test_case.file));
        // Checked before decoding, because an empty reference would otherwise match a decoder that
        // outputs nothing.
        ASSERT_EQ(reference.size(), 12u);

        auto decoder = create_decoder(stream);
        auto const decoding = decode_all(*decoder, stream);
        for (auto const& error : decoding.errors)
            ADD_FAILURE() << text_of(error);
        EXPECT_EQ(decoding.hashes(), reference);

        std::vector<Duration> submitted;
        for (auto const& packet : stream.packets)
            submitted.push_back(packet.timestamp);
        // Timestamps are looked up among all packets and not compared by index, since with
        // reordering picture 1 need not come from packet 1. Together with the strictly rising
        // check below, no timestamp can be given out twice.
        for (size_t index = 0; index < decoding.pictures.size(); ++index) {
            auto const& metadata = decoding.pictures[index].metadata;
            EXPECT_EQ(metadata.size, test_case.size);
            EXPECT_EQ(metadata.bit_depth, test_case.bit_depth);
            EXPECT_EQ(metadata.subsampling, test_case.subsampling);
            EXPECT_EQ(metadata.color.cicp, test_case.cicp);
            EXPECT_NE(std::find(submitted.begin(), submitted.end(), metadata.timestamp), submitted.end());
            // Pictures come out in presentation order, whatever the coding order.
            if (index > 0) {
                EXPECT_GT(metadata.timestamp, decoding.pictures[index - 1].metadata.timestamp);
            }
        }
    }
}

TEST(FFmpegVideoDecoder, GivesEachPictureTheHDRMetadataOfItsCodedFrame)
{
    auto const stream = read_fixture("h265-hdr10.mkv");
    auto decoder = create_decoder(stream);
    Decoding decoding;
    // A scene peak of its own for each coded frame; pictures come out in
    // another order than the frames went in.
    for (size_t index = 0; index < stream.packets.size(); ++index) {
        auto frame = coded_frame(stream, stream.packets[index]);
        // The value identifies the packet: a picture with a peak of 103 must come from packet 3.
        frame.maximum_scene_luminance = 100.0f + index;
        MUST(decoder->receive_coded_data(frame, DecodeIntent::Output));
        drain(*decoder, decoding);
    }
    finish(*decoder, decoding);
    ASSERT_EQ(decoding.pictures.size(), stream.packets.size());

    // Set once a picture's place in the output differs from its packet's place in the stream. If
    // that did not happen, a decoder that matched metadata by position would pass as well, so the
    // check after the loop guards the test itself.
    bool reordered = false;
    for (size_t index = 0; index < decoding.pictures.size(); ++index) {
        auto const& color = decoding.pictures[index].metadata.color;
        ASSERT_TRUE(color.mastering_display.has_value());
        // Decimals such as 0.68 have no exact float form, so these comparisons allow a few units
        // in the last place. The scene peak below is a small whole number and can be compared
        // exactly.
        EXPECT_FLOAT_EQ(color.mastering_display->red_x, 0.68f);
        EXPECT_FLOAT_EQ(color.mastering_display->red_y, 0.32f);
        EXPECT_FLOAT_EQ(color.mastering_display->green_x, 0.265f);
        EXPECT_FLOAT_EQ(color.mastering_display->green_y, 0.69f);
        EXPECT_FLOAT_EQ(color.mastering_display->blue_x, 0.15f);
        EXPECT_FLOAT_EQ(color.mastering_display->blue_y, 0.06f);
        EXPECT_FLOAT_EQ(color.mastering_display->white_x, 0.3127f);
        EXPECT_FLOAT_EQ(color.mastering_display->white_y, 0.329f);
        EXPECT_FLOAT_EQ(color.mastering_display->maximum_luminance, 1000.0f);
        EXPECT_FLOAT_EQ(color.mastering_display->minimum_luminance, 0.0001f);
        EXPECT_EQ(color.content_light_level, (ContentLightLevel{1000, 400}));

        auto const& timestamp = decoding.pictures[index].metadata.timestamp;
        // The timestamp is the link back from a picture to its coded frame, so it has to be unique
        // within the stream.
        auto const packet = std::find_if(stream.packets.begin(), stream.packets.end(), [&](auto const& packet) { return packet.timestamp == timestamp; });
        ASSERT_NE(packet, stream.packets.end());
        auto const packet_index = static_cast<size_t>(packet - stream.packets.begin());
        EXPECT_EQ(color.maximum_scene_luminance, 100.0f + packet_index);
        reordered |= packet_index != index;
    }
    EXPECT_TRUE(reordered);
}

TEST(FFmpegVideoDecoder, HoldsThePictureUntilAFrameSlotComesBack)
{
    auto const stream = read_fixture("h264.mkv");
    auto decoder = create_decoder(stream);
    // Declared before the held frames, which are therefore destroyed first at the end of the test.
    // Giving back their slots may still run the callback, and the counter it refers to must exist
    // then.
    int returned_slots = 0;
    decoder->set_storage_available_callback([&] { ++returned_slots; });

    std::vector<NonnullRefPtr<DecodedFrame>> held;
    std::optional<DecoderError> refusal;
    // Unlike drain, this keeps each frame alive, so that the slots run out. Only a refusal for
    // lack of storage is recorded; other errors, such as NeedsMoreInput, just end the taking until
    // the next packet.
    auto take_and_hold = [&] {
        while (true) {
            auto output = decoder->take_next_output(fallback_color, {});
            if (!output.is_error()) {
                held.push_back(output.release_value());
                continue;
            }
            if (output.error().category() == DecoderErrorCategory::WaitingForOutputStorage)
                refusal = output.release_error();
            return;
        }
    };
    for (size_t index = 0; index < stream.packets.size() && !refusal; ++index) {
        MUST(decoder->receive_coded_data(coded_frame(stream, stream.packets[index]), DecodeIntent::Output));
        take_and_hold();
    }
    // The decoder can still hold reordered pictures after the last packet, so the slots may run
    // out only when the end of the stream brings those out.
    if (!refusal) {
        decoder->signal_end_of_stream();
        take_and_hold();
    }
    ASSERT_TRUE(refusal.has_value());
    // One held frame for each slot: the refusal comes with the picture after these, not earlier.
    EXPECT_EQ(held.size(), VideoFramePool::max_slots);
    EXPECT_EQ(text_of(*refusal), "Every video frame slot is held elsewhere");
    // Asking again while the slots are still held must give the same refusal and leave the waiting
    // picture in place.
    auto again = decoder->take_next_output(fallback_color, {});
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().category(), DecoderErrorCategory::WaitingForOutputStorage);

    // Letting go of one frame must bring exactly one call, and the slot it frees is enough for the
    // waiting picture.
    held.erase(held.begin());
    EXPECT_EQ(returned_slots, 1);
    auto const frame = MUST(decoder->take_next_output(fallback_color, {}));
    std::vector<Duration> presentation_order;
    for (auto const& packet : stream.packets)
        presentation_order.push_back(packet.timestamp);
    std::sort(presentation_order.begin(), presentation_order.end());
    // The held frames are pictures 0 to max_slots - 1 in presentation order, so the next one has
    // index max_slots. Getting that one shows that neither refused attempt lost it. The packets
    // are in coding order, hence the sort.
    EXPECT_EQ(frame->metadata().timestamp, presentation_order[VideoFramePool::max_slots]);
    EXPECT_EQ(frame_hash(*frame), reference_frame_hashes(fixture("h264.mkv"))[VideoFramePool::max_slots]);
}

TEST(FFmpegVideoDecoder, DecodesButDropsThePicturesOfUnwantedFrames)
{
    auto const stream = read_fixture("vp9.ivf");
    auto const reference = reference_frame_hashes(fixture("vp9.ivf"));
    auto decoder = create_decoder(stream);
    Decoding decoding;
    feed(*decoder, stream, 0, 4, decoding, DecodeIntent::DiscardOutput);
    EXPECT_TRUE(decoding.pictures.empty());
    // Later frames refer to the dropped ones, and still decode exactly.
    feed(*decoder, stream, 4, stream.packets.size(), decoding);
    finish(*decoder, decoding);
    EXPECT_TRUE(decoding.errors.empty());
    // The four packets fed with DiscardOutput account for the first four reference hashes, so the
    // comparison begins with the fifth.
    EXPECT_EQ(decoding.hashes(), std::vector<std::string>(reference.begin() + 4, reference.end()));
}

TEST(FFmpegVideoDecoder, FlushForgetsWhatTheDecoderHeld)
{
    auto const stream = read_fixture("h264.mkv");
    auto const reference = reference_frame_hashes(fixture("h264.mkv"));
    auto decoder = create_decoder(stream);

    // Frame threads still hold pictures of these when the flush comes.
    Decoding abandoned;
    feed(*decoder, stream, 0, 6, abandoned);
    decoder->flush();
    // The same packets go in again from the first, with the same timestamps. A picture left over
    // from before the flush would add a hash and break the equality.
    EXPECT_EQ(decode_all(*decoder, stream).hashes(), reference);

    // After the end of the stream a flush makes the decoder take frames again.
    decoder->flush();
    EXPECT_EQ(decode_all(*decoder, stream).hashes(), reference);
}

namespace {

// A second of a 320 × 240 test pattern, coded by the ffmpeg program.
std::optional<CodedStream> make_stream(TemporaryDirectory const& directory, std::string const& name, std::string const& encoder)
{
    // The extension in the name matters, because ffmpeg picks the container from it: .ivf, .mkv or
    // .ogv. One second at rate 24 gives 24 frames.
    auto const path = directory.path() + "/" + name;
    run_command("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=24:duration=1 " + encoder + " -y '" + path + "'");
    return read_coded_stream(path);
}

// Flips bits in roughly one byte of sixteen, the same ones on every run.
void corrupt(CodedPacket& packet, u32& seed)
{
    for (size_t index = 0; index < packet.data.size(); ++index) {
        // A linear congruential step that wraps at 32 bits. The seed is the caller's variable, so
        // the sequence runs on from one packet to the next instead of damaging each packet in the
        // same places.
        seed = seed * 1664525 + 1013904223;
        // The top four bits are zero for about one value in sixteen. The mask is made of the eight
        // bits below them, and the | 1 keeps it from being zero: a seed of 0x04000000 gives 0x40
        // and then 0x41, so a chosen byte does change.
        if ((seed >> 28) == 0)
            packet.data[index] ^= static_cast<u8>(seed >> 20) | 1;
    }
}

}

TEST(FFmpegVideoDecoder, CorruptedStreamsGiveDecoderErrors)
{
    // Damaged packets would fill the test output with FFmpeg's own messages. The level belongs to
    // the whole process, so it also holds for tests that run after this one.
    av_log_set_level(AV_LOG_QUIET);
    TemporaryDirectory directory;
    struct Case {
        char const* file;
        char const* encoder;
    };
    Case const cases[] = {
        {"vp8.ivf", "-c:v libvpx -deadline realtime -cpu-used 8 -pix_fmt yuv420p"},
        {"vp9.ivf", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p"},
        {"av1.ivf", "-c:v libaom-av1 -cpu-used 8 -usage realtime -pix_fmt yuv420p"},
        {"h264.mkv", "-c:v libx264 -preset ultrafast -bf 3 -pix_fmt yuv420p"},
        {"h265.mkv", "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p"},
        {"theora.ogv", "-c:v libtheora -pix_fmt yuv420p"},
    };
    // Counted over all the streams, because a single one may show its errors before the end and
    // then drain without any.
    size_t streams_failing_while_draining = 0;
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.file);
        auto stream = make_stream(directory, test_case.file, test_case.encoder);
        ASSERT_TRUE(stream.has_value());
        // Starts afresh for each stream, so the damage does not depend on which cases ran before.
        u32 seed = 17;
        // The first packet stays intact, so that the decoder gets a proper start and the damage
        // meets it in the middle of its work.
        for (size_t index = 1; index < stream->packets.size(); ++index)
            corrupt(stream->packets[index], seed);

        // Unlike the service, carry on after each error, to see that the
        // decoder survives whatever follows.
        auto decoder = create_decoder(*stream);
        Decoding decoding;
        feed(*decoder, *stream, 0, stream->packets.size(), decoding);
        // Errors are appended in order, so those from this index on arose after the last packet.
        // With 5 errors here and 7 at the end, the search below looks at the last two.
        size_t const errors_before_end = decoding.errors.size();
        finish(*decoder, decoding);

        EXPECT_FALSE(decoding.errors.empty());
        // drain lets go of each frame at once, so running out of slots here would mean that they
        // were not given back after an error.
        for (auto const& error : decoding.errors)
            EXPECT_NE(error.category(), DecoderErrorCategory::WaitingForOutputStorage) << text_of(error);
        auto const failed_while_draining = std::any_of(decoding.errors.begin() + errors_before_end, decoding.errors.end(), [](auto const& error) {
            return error.category() == DecoderErrorCategory::CorruptedData || error.category() == DecoderErrorCategory::DecoderFailure;
        });
        streams_failing_while_draining += failed_while_draining ? 1 : 0;
    }
    // Draining decodes what FFmpeg still holds, so corrupt data can make the
    // end of the stream itself fail; that must be an error, not a crash.
    // FFmpeg says so when told that the stream ends (FFmpeg 5.1) or when the
    // held pictures are taken (7.1).
    EXPECT_GT(streams_failing_while_draining, 0u);
}

TEST(FFmpegVideoDecoder, SupportsTheVideoCodecsOfTheLinkedFFmpegOnly)
{
    auto const registration = FFmpegVideoDecoder::registration();
    for (auto codec : {CodecID::VP8, CodecID::VP9, CodecID::H264, CodecID::H265, CodecID::AV1, CodecID::Theora})
        EXPECT_EQ(registration.is_supported(ParsedCodec(codec)), (DecoderSupport{true, false})) << static_cast<int>(codec);
    EXPECT_FALSE(registration.create(CodecID::VP9, {}).is_error());
    // An unsupported codec gives an empty optional, not a DecoderSupport with its flags off. The
    // numbers are cast to CodecID without a check, so this also covers values such as 255.
    for (auto value : {0, 5, 9, 18, 19, 255}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(registration.is_supported(ParsedCodec(static_cast<CodecID>(value))).has_value());
    }
    // Creation must refuse by itself, without relying on the caller to ask is_supported first.
    // These values share one message, in which the codec is called Unknown.
    for (auto value : {0, 19, 255}) {
        SCOPED_TRACE(value);
        auto result = registration.create(static_cast<CodecID>(value), {});
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().category(), DecoderErrorCategory::NotSupported);
        EXPECT_EQ(text_of(result.error()), "Could not find FFmpeg decoder for codec Unknown");
    }
}

TEST(FFmpegVideoDecoder, RefusesCodedDataThatFFmpegCannotTake)
{
    // Address space that is never read: the sizes are refused before it is.
    size_t const reserved_size = (1ull << 31) + 4096;
    // PROT_NONE makes a read of these pages crash the test, which proves that a size is refused
    // before the data is touched. MAP_NORESERVE asks for no swap space for the 2 GiB of addresses.
    void* reserved = mmap(nullptr, reserved_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    auto const* unreadable = static_cast<u8 const*>(reserved);

    // 1ull << 31 is 2147483648, one more than the largest 32-bit int.
    auto const too_much_initialization_data = FFmpegVideoDecoder::try_create(FFmpegFunctions::linked(), CodecID::VP9, {unreadable, 1ull << 31});
    ASSERT_TRUE(too_much_initialization_data.is_error());
    EXPECT_EQ(too_much_initialization_data.error().category(), DecoderErrorCategory::CorruptedData);
    // The start and the end of the text are compared separately because a source position stands
    // between them, which would change with edits to that file.
    EXPECT_TRUE(text_of(too_much_initialization_data.error()).starts_with("[set_codec_initialization_data @ Libraries/LibMediaCodecs/FFmpeg/FFmpegHelpers.cpp:"));
    EXPECT_TRUE(text_of(too_much_initialization_data.error()).ends_with("]: Codec initialization data is too large"));

    // A coded frame would be cut to FFmpeg's int packet size, and an empty
    // one would end the stream while it seemed accepted.
    auto const stream = read_fixture("vp9.ivf");
    auto decoder = create_decoder(stream);
    struct Case {
        ReadonlyBytes data;
        std::string message;
    };
    Case const cases[] = {
        {{unreadable, max_coded_frame_size + 1}, "]: Coded frame is too large"},
        {{}, "]: Coded frame is empty"},
    };
    // Only the data is replaced. The other fields come from a real packet, so the size alone can
    // be the reason for the refusal.
    for (auto const& test_case : cases) {
        CodedFrame frame = coded_frame(stream, stream.packets[0]);
        frame.data = test_case.data;
        auto refused = decoder->receive_coded_data(frame, DecodeIntent::Output);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().category(), DecoderErrorCategory::CorruptedData);
        EXPECT_TRUE(text_of(refused.error()).ends_with(test_case.message)) << text_of(refused.error());
    }
    // The refusals must leave no trace in the decoder: the same instance then decodes the whole
    // stream, beginning with the packet whose fields the refused frames carried.
    EXPECT_EQ(decode_all(*decoder, stream).hashes(), reference_frame_hashes(fixture("vp9.ivf")));

    munmap(reserved, reserved_size);
}
