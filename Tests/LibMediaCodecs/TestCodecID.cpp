/*
 * Pins the number, printed name and kind of the codecs, and checks that format specifiers treat
 * the name like any other string.
 */
#include <AK/String.h>
#include <AK/Try.h>
#include <LibMediaCodecs/CodecID.h>
#include <gtest/gtest.h>
#include <string>

using Media::CodecID;
using Media::CodecKind;

// Copies by length, because the view's characters need not end in a null.
static std::string formatted(AK::FormatStringArgument format, CodecID codec)
{
    auto text = MUST(String::formatted(format, codec));
    return {text.view().characters_without_null_termination(), text.view().length()};
}

TEST(CodecID, FormatsAsItsName)
{
    struct Case {
        u8 value;
        char const* text;
        CodecKind kind;
    };
    // Written as plain numbers so that reordering the enumerators fails the test. Values from 19
    // up name no codec and must still format, as "Unknown", instead of failing.
    Case const cases[] = {
        {0, "Unknown", CodecKind::None},
        {1, "VP8", CodecKind::Video},
        {2, "VP9", CodecKind::Video},
        {3, "H.264", CodecKind::Video},
        {4, "H.265", CodecKind::Video},
        {5, "MP3", CodecKind::Audio},
        {6, "AAC", CodecKind::Audio},
        {7, "AV1", CodecKind::Video},
        {8, "Theora", CodecKind::Video},
        {9, "Vorbis", CodecKind::Audio},
        {10, "Opus", CodecKind::Audio},
        {11, "FLAC", CodecKind::Audio},
        {12, "unsigned 8-bit PCM", CodecKind::Audio},
        {13, "signed 16-bit PCM", CodecKind::Audio},
        {14, "signed 24-bit PCM", CodecKind::Audio},
        {15, "signed 32-bit PCM", CodecKind::Audio},
        {16, "32-bit float PCM", CodecKind::Audio},
        {17, "A-law PCM", CodecKind::Audio},
        {18, "μ-law PCM", CodecKind::Audio},
        {19, "Unknown", CodecKind::None},
        {200, "Unknown", CodecKind::None},
        {255, "Unknown", CodecKind::None},
    };
    for (auto const& test : cases) {
        auto const codec = static_cast<CodecID>(test.value);
        // The cast to int prints the value as a number; a u8 would print as a character.
        EXPECT_EQ(formatted("{}", codec), test.text) << int(test.value);
        EXPECT_EQ(Media::codec_kind(codec), test.kind) << int(test.value);
    }
}

TEST(CodecID, WidthFillAndAlignmentApplyToTheName)
{
    // "H.264" has five characters, so a width of 7 adds two spaces in front; "Unknown" has seven,
    // so a width of 9 adds two stars behind.
    EXPECT_EQ(formatted("[{:>7}]", CodecID::H264), "[  H.264]");
    EXPECT_EQ(formatted("[{:*<9}]", static_cast<CodecID>(42)), "[Unknown**]");
}
