/*
 * Tests how an ordered list of decoder registrations is consulted, both for the question whether a
 * codec is supported and for creating a decoder. Two stub registrations play the parts: the first
 * is selective, the second accepts whatever it is asked. Counters in s_calls show who was asked,
 * and the number stored in a created decoder shows who made it. The counters are shared by the
 * tests, so they are reset before the calls they are meant to measure.
 */
#include "RecordCodecHelpers.h"
#include <AK/Try.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>
#include <gtest/gtest.h>
#include <string>

using namespace Media;

namespace {

// Registrations carry no state, so what they were asked is kept here.
struct Calls {
    int first_asked{0};
    int second_asked{0};
};
Calls s_calls;

// Does no decoding. Its only use is maker, which tells the tests which registration created it: 1
// for the first, 2 for the second.
class StubDecoder final : public VideoDecoder {
public:
    explicit StubDecoder(int maker)
        : maker(maker)
    {
    }

    void set_storage_available_callback(Function<void()>) override { }
    void set_decode_completion_callback(Function<void(DecodeCompletion)>) override { }
    bool is_decode_in_progress() const override { return false; }
    ErrorOr<void, DecoderError> receive_coded_data(CodedFrame const&, DecodeIntent) override { return {}; }
    void signal_end_of_stream() override { }
    ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const&, Optional<Duration>) override
    {
        return DecoderError{DecoderErrorCategory::NeedsMoreInput, "No output"sv};
    }
    void flush() override { }

    int const maker;
};

// A GPU-like registration: decodes VP9 only, and runs out of memory for AV1.
Optional<DecoderSupport> first_is_supported(ParsedCodec const& codec)
{
    ++s_calls.first_asked;
    if (codec.codec() == CodecID::VP9)
        return DecoderSupport{true, true};
    return {};
}

// The error category matters to the caller: NotSupported passes the request on, while
// ResourceExhausted ends it.
ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> first_create(CodecID codec, ReadonlyBytes)
{
    ++s_calls.first_asked;
    if (codec == CodecID::VP9)
        return NonnullOwnPtr<VideoDecoder>(adopt_own(*new StubDecoder(1)));
    if (codec == CodecID::AV1)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Out of device memory"sv};
    return DecoderError{DecoderErrorCategory::NotSupported, "Not on this device"sv};
}

// A software-like registration: decodes every video codec.
Optional<DecoderSupport> second_is_supported(ParsedCodec const&)
{
    ++s_calls.second_asked;
    return DecoderSupport{true, false};
}

ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> second_create(CodecID, ReadonlyBytes)
{
    ++s_calls.second_asked;
    return NonnullOwnPtr<VideoDecoder>(adopt_own(*new StubDecoder(2)));
}

// Order is priority: the second entry is reached only if the first declines.
VideoDecoderRegistration const s_both[] = {
    {first_is_supported, first_create},
    {second_is_supported, second_create},
};

// The length is passed along because a StringView need not end in a null character.
std::string text_of(StringView view)
{
    return {view.characters_without_null_termination(), view.length()};
}

}

TEST(VideoDecoderRegistration, CapabilityQueryTakesTheFirstAnswerAndSkipsNonVideoCodecs)
{
    struct Case {
        u8 codec;
        Optional<DecoderSupport> answer;
        Calls calls;
    };
    // Codec 2 is VP9 and is answered by the first registration alone; 3 and 8 go on to the second.
    // The rows with {0, 0} must be turned away before a registration is asked, since the second
    // one would say yes to them.
    Case const cases[] = {
        {2, DecoderSupport{true, true}, {1, 0}},
        {3, DecoderSupport{true, false}, {1, 1}},
        {8, DecoderSupport{true, false}, {1, 1}},
        {5, {}, {0, 0}},
        {18, {}, {0, 0}},
        {0, {}, {0, 0}},
        {200, {}, {0, 0}},
    };
    for (auto const& test : cases) {
        s_calls = {};
        auto answer = query_decoder_support(s_both, ParsedCodec{static_cast<CodecID>(test.codec)});
        EXPECT_EQ(answer, test.answer) << int(test.codec);
        EXPECT_EQ(s_calls.first_asked, test.calls.first_asked) << int(test.codec);
        EXPECT_EQ(s_calls.second_asked, test.calls.second_asked) << int(test.codec);
    }
    // With only the first registration in the span, H.264 finds no answer and the result is empty.
    EXPECT_FALSE(query_decoder_support(Span<VideoDecoderRegistration const>{s_both, 1}, ParsedCodec{CodecID::H264}).has_value());
}

TEST(VideoDecoderRegistration, CreationFallsThroughOnlyOnNotSupported)
{
    s_calls = {};
    auto vp9 = MUST(create_video_decoder(s_both, CodecID::VP9, {}));
    // The cast is valid because both create functions return a StubDecoder.
    EXPECT_EQ(static_cast<StubDecoder&>(*vp9).maker, 1);
    EXPECT_EQ(s_calls.second_asked, 0);

    auto h264 = MUST(create_video_decoder(s_both, CodecID::H264, {}));
    EXPECT_EQ(static_cast<StubDecoder&>(*h264).maker, 2);

    s_calls = {};
    // The second registration could have made this decoder, so getting the error back shows that
    // running out of memory is reported and not hidden by a fallback.
    auto av1 = create_video_decoder(s_both, CodecID::AV1, {});
    ASSERT_TRUE(av1.is_error());
    EXPECT_EQ(av1.error().category(), DecoderErrorCategory::ResourceExhausted);
    EXPECT_EQ(s_calls.second_asked, 0);
}

TEST(VideoDecoderRegistration, NoDecoderNamesTheCodec)
{
    struct Case {
        size_t registrations;
        u8 codec;
        char const* text;
    };
    // The second registration is left out as it would accept these codecs. In the rows with one
    // registration, its own text "Not on this device" is replaced by a message naming the codec;
    // an empty list gives the same kind of message. Value 250 matches no codec and is named
    // Unknown.
    Case const cases[] = {
        {1, 3, "The Orvendel has no decoder for codec H.264"},
        {0, 2, "The Orvendel has no decoder for codec VP9"},
        {1, 250, "The Orvendel has no decoder for codec Unknown"},
    };
    for (auto const& test : cases) {
        auto result = create_video_decoder({s_both, test.registrations}, static_cast<CodecID>(test.codec), {});
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().category(), DecoderErrorCategory::NotSupported);
        EXPECT_EQ(text_of(result.error().message()), test.text);
    }
}

TEST(DecoderSupport, WireForm)
{
    // The two flags take one byte each, in the order of the fields. Decoding accepts 00 and 01
    // only, so 02 is an error and not read as true.
    EXPECT_EQ(encoded_hex(DecoderSupport{true, false}), "01 00");
    ReceivedMessage message{from_hex("00 01")};
    EXPECT_EQ(MUST(DecoderSupport::decode(message.decoder)), (DecoderSupport{false, true}));
    EXPECT_EQ(decoding_outcome<DecoderSupport>(from_hex("01 02")), "IPC decode: Invalid bool value");
}
