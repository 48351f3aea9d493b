/*
 * Tests loading a single libavcodec by path: which libraries are refused and with what message,
 * which are kept, and how codec numbers are looked up in them. Fake variants each break or change
 * one property, so an error can be tied to one check. The tests also watch ownership, by asking
 * whether a library is still loaded after its owner is gone and whether probe objects were freed.
 * The last test loads the library that the program is linked with and expects the same codec
 * table.
 */
#include "DecoderErrorText.h"
#include "FakeLibavcodec/FakeLibavcodecs.h"
#include <AK/ByteString.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpegLibrary.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace Media;
using namespace Media::FFmpeg;

namespace {

using namespace FakeLibavcodecs;

// Replaces the first {path} only, and leaves a message without one as it is. The 6 is the length
// of the placeholder.
std::string replace_path(std::string text, std::string const& path)
{
    auto const place = text.find("{path}");
    if (place != std::string::npos)
        text.replace(place, 6, path);
    return text;
}

}

TEST(SystemFFmpegLibrary, RefusesLibrariesThatFailItsChecks)
{
    struct Case {
        char const* variant;
        DecoderErrorCategory category;
        std::string message;
    };
    // The two version rows sit just outside the supported range, which covers the linked major and
    // the three before it: four below is too old, one above is too new.
    Case const cases[] = {
        {"without_avcodec_version", DecoderErrorCategory::NotSupported, "{path} does not provide avcodec_version"},
        {"without_av_rescale_q", DecoderErrorCategory::NotSupported, "{path} does not provide av_rescale_q"},
        {"too_old", DecoderErrorCategory::NotSupported, "libavcodec major " + std::to_string(LIBAVCODEC_VERSION_MAJOR - 4) + " provided by {path} is outside the supported range"},
        {"too_new", DecoderErrorCategory::NotSupported, "libavcodec major " + std::to_string(LIBAVCODEC_VERSION_MAJOR + 1) + " provided by {path} is outside the supported range"},
        {"frame_pts_zero", DecoderErrorCategory::NotSupported, "AVFrame is not laid out as expected"},
        {"packet_size_wrong", DecoderErrorCategory::NotSupported, "AVPacket is not laid out as expected"},
        {"no_context", DecoderErrorCategory::ResourceExhausted, "Failed to allocate an FFmpeg codec context"},
        {"without_colorspace", DecoderErrorCategory::NotSupported, "AVCodecContext has no colorspace option"},
        {"without_ch_layout", DecoderErrorCategory::NotSupported, "AVCodecContext has no ch_layout option"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.variant);
        auto const path = path_of(test_case.variant);
        auto result = SystemFFmpegLibrary::try_load(ByteString(path.c_str()));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().category(), test_case.category);
        EXPECT_EQ(text_of(result.error()), replace_path(test_case.message, path));
        // A refused library must be closed again, even when the failure comes late, after probe
        // objects were made.
        EXPECT_FALSE(is_loaded(path));

        // Every probe object the library made went back to it.
        void* kept_open = dlopen(path.c_str(), RTLD_NOW);
        ASSERT_TRUE(kept_open);
        EXPECT_TRUE(SystemFFmpegLibrary::try_load(ByteString(path.c_str())).is_error());
        EXPECT_EQ(live_objects_of(kept_open), 0);
        dlclose(kept_open);
    }
}

TEST(SystemFFmpegLibrary, PassesOnTheLoadersReason)
{
    struct Case {
        std::string path;
        std::string reason;
    };
    // mkstemp writes the final name into this array, so it cannot be a constant. Four bytes are
    // fewer than an ELF header needs, which makes the loader fail for another reason than a
    // missing file.
    char not_a_library[] = "/tmp/not-a-libavcodec-XXXXXX";
    int const fd = mkstemp(not_a_library);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "text", 4), 4);
    close(fd);

    Case const cases[] = {
        {path_of("missing"), "cannot open shared object file"},
        {not_a_library, "file too short"},
    };
    for (auto const& test_case : cases) {
        auto result = SystemFFmpegLibrary::try_load(ByteString(test_case.path.c_str()));
        ASSERT_TRUE(result.is_error());
        auto const message = text_of(result.error());
        EXPECT_EQ(result.error().category(), DecoderErrorCategory::NotSupported);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. The loader's reason is looked for anywhere after it, as its exact wording around
        // that part is not fixed here.
        EXPECT_EQ(message.rfind("Could not load " + test_case.path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(test_case.reason), std::string::npos) << message;
    }
    unlink(not_a_library);
}

TEST(SystemFFmpegLibrary, KeepsWellFormedLibrariesOfTheSupportedMajors)
{
    struct Case {
        char const* variant;
        int major;
        bool has_vulkan_decoder_versions;
    };
    // The last row has the linked major and still lacks the Vulkan decoder versions, so that
    // answer cannot be derived from the libavcodec major alone.
    Case const cases[] = {
        {"decodes_h264", LIBAVCODEC_VERSION_MAJOR, true},
        {"oldest", LIBAVCODEC_VERSION_MAJOR - 3, false},
        {"other_avutil", LIBAVCODEC_VERSION_MAJOR, false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.variant);
        auto const path = path_of(test_case.variant);
        {
            auto result = SystemFFmpegLibrary::try_load(ByteString(path.c_str()));
            ASSERT_FALSE(result.is_error()) << text_of(result.error());
            auto library = result.release_value();
            EXPECT_EQ(library->libavcodec_major(), test_case.major);
            EXPECT_EQ(library->has_vulkan_decoder_versions(), test_case.has_vulkan_decoder_versions);
            EXPECT_TRUE(is_loaded(path));
        }
        EXPECT_FALSE(is_loaded(path));
    }
}

TEST(SystemFFmpegLibrary, NumbersCodecsTheWayTheLibraryDoes)
{
    // The fake numbers its codecs from 9000 in the order h264, vp9, vp8, ...
    auto library = SystemFFmpegLibrary::try_load(ByteString(path_of("decodes_h264").c_str())).release_value();
    auto const& functions = library->functions();
    // Entry 0 belongs to no codec and stays 0. The others hold the numbers used by the loaded
    // library, not the constants from the headers: PCM_MULAW is the eighteenth name asked for,
    // hence 9000 + 17.
    EXPECT_EQ(functions.codec_ids[0], 0u);
    EXPECT_EQ(functions.codec_id(CodecID::H264), 9000);
    EXPECT_EQ(functions.codec_id(CodecID::VP9), 9001);
    EXPECT_EQ(functions.codec_id(CodecID::VP8), 9002);
    EXPECT_EQ(functions.codec_id(CodecID::PCM_MULAW), 9017);
    // A value without a codec gives AV_CODEC_ID_NONE.
    EXPECT_EQ(functions.codec_id(static_cast<CodecID>(19)), AV_CODEC_ID_NONE);
    EXPECT_TRUE(functions.avcodec_find_decoder(functions.codec_id(CodecID::H264)));

    // A library that knows none of the names still loads; its table is then filled with 0, the
    // value of AV_CODEC_ID_NONE.
    auto unaware = SystemFFmpegLibrary::try_load(ByteString(path_of("knows_no_codecs").c_str())).release_value();
    for (auto id : unaware->functions().codec_ids)
        EXPECT_EQ(id, 0u);
}

TEST(SystemFFmpegLibrary, AcceptsTheLinkedLibraryItself)
{
    // The path is taken from the address of the linked function, so the test needs no knowledge of
    // where the library is installed.
    auto const path = file_of(reinterpret_cast<void const*>(&::avcodec_version));
    auto result = SystemFFmpegLibrary::try_load(ByteString(path.c_str()));
    ASSERT_FALSE(result.is_error()) << text_of(result.error());
    auto library = result.release_value();
    EXPECT_EQ(library->libavcodec_major(), LIBAVCODEC_VERSION_MAJOR);
    EXPECT_TRUE(library->has_vulkan_decoder_versions());

    auto const& linked = FFmpegFunctions::linked();
    EXPECT_EQ(linked.codec_id(CodecID::H264), AV_CODEC_ID_H264);
    EXPECT_EQ(linked.codec_id(CodecID::PCM_MULAW), AV_CODEC_ID_PCM_MULAW);
    EXPECT_EQ(library->functions().codec_ids, linked.codec_ids);
    // Since both tables are equal, the library adds nothing to itself, and a search would pass it
    // over.
    EXPECT_FALSE(SystemFFmpeg::adds_codec(*library, linked));
}
