/*
 * Pins the byte format of the decoder service's messages. Messages built in code are encoded and
 * compared with hex text, and hex text is passed to an endpoint's decoder and compared with the
 * message name or error text that comes out. No connection is opened and no descriptor is
 * attached, so the encoders and decoders are checked by themselves. A change to a field's order,
 * width or message id shows up as a mismatch.
 */
#include "../LibIPC/MessageHelpers.h"
#include <LibMediaCodecs/OrvendelControlClientEndpoint.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <functional>
#include <gtest/gtest.h>

using namespace Media;
namespace Orvendel = Messages::Orvendel;

namespace {

// Copies by length, so a zero byte inside the text is kept: "\x81\x00"sv gives two bytes.
ByteBuffer bytes_of(StringView text)
{
    return MUST(ByteBuffer::copy({text.bytes(), text.length()}));
}

// The encode call is wrapped in a function, so messages of different types fit in one array and
// are encoded inside the loop.
struct EncodingCase {
    char const* name;
    std::function<ErrorOr<IPC::MessageBuffer>()> encode;
    std::string expected;
};

// Adds the two parts: duration(1, 500000000) is 1.5 seconds.
Duration duration(i64 seconds, i32 nanoseconds)
{
    return Duration::from_seconds(seconds) + Duration::from_nanoseconds(nanoseconds);
}

// Fixes the fields that are always present and leaves the three optional ones to the caller. The
// arguments go by position: decoder 1, generation 2, ring offset 0x100, size 0x40, two timestamps
// and the duration. The intent sits between the last two optional values.
Orvendel::SubmitCodedFrame coded_frame(Optional<float> scene_peak, Optional<ByteBuffer> new_codec_initialization_data, Optional<Duration> output_deadline)
{
    return {1, 2, 0x100, 0x40, duration(1, 500000000), Duration{}, duration(0, 33000000), FrameFlags::Keyframe,
        scene_peak, move(new_codec_initialization_data), DecodeIntent::Output, output_deadline};
}

// The part of an encoded coded_frame() that comes before the optional values: 12 bytes for decoder
// id and generation, 16 for offset and size, three times 12 for the durations and 1 for the flags,
// 65 in all. A duration is eight bytes of seconds and four of nanoseconds, lowest byte first, so
// 33000000 (0x01f78a40) appears as 40 8a f7 01.
std::string const coded_frame_fields = "01 00 00 00 00 00 00 00 02 00 00 00 "
                                       "00 01 00 00 00 00 00 00 40 00 00 00 00 00 00 00 "
                                       "01 00 00 00 00 00 00 00 00 65 cd 1d "
                                       "00 00 00 00 00 00 00 00 00 00 00 00 "
                                       "00 00 00 00 00 00 00 00 40 8a f7 01 "
                                       "01";

TEST(OrvendelProtocol, MessagesEncodeToTheirWireBytes)
{
    // A message starts with its endpoint's four-byte magic and a four-byte id. An optional value
    // is one presence byte, then the value if there is one; byte data carries a four-byte length.
    // So the three bytes aa bb cc become 01 03 00 00 00 aa bb cc when optional, while
    // CreateDecoder, whose data is required, writes 02 00 00 00 81 00 with no presence byte.
    EncodingCase const cases[] = {
        {"ConnectNewClient", [] { return Messages::OrvendelControl::ConnectNewClient{}.encode(); }, "13 4f 7f 5a 01 00 00 00"},
        {"ConnectNewClientResponse without a handle", [] { return Messages::OrvendelControl::ConnectNewClientResponse{{}}.encode(); }, "13 4f 7f 5a 02 00 00 00 00"},
        {"DecoderCapabilities for VP9", [] { return Orvendel::DecoderCapabilities{ParsedCodec{CodecID::VP9}}.encode(); }, "7d c4 7b 14 01 00 00 00 02 00"},
        {"DecoderCapabilities for H.264 with parameters", [] { return Orvendel::DecoderCapabilities{ParsedCodec{CodecID::H264, H264Parameters{100, 0x40, 31}}}.encode(); }, "7d c4 7b 14 01 00 00 00 03 01 64 40 1f"},
        {"DecoderCapabilitiesResponse", [] { return Orvendel::DecoderCapabilitiesResponse{DecoderSupport{true, false}}.encode(); }, "7d c4 7b 14 02 00 00 00 01 01 00"},
        {"CreateDecoder", [] { return Orvendel::CreateDecoder{9, 3, CodecID::AV1, bytes_of("\x81\x00"sv)}.encode(); }, "7d c4 7b 14 03 00 00 00 09 00 00 00 00 00 00 00 03 00 00 00 07 02 00 00 00 81 00"},
        {"DestroyDecoder", [] { return Orvendel::DestroyDecoder{5}.encode(); }, "7d c4 7b 14 04 00 00 00 05 00 00 00 00 00 00 00"},
        {"ReplaceCodedDataRing without a ring", [] { return Orvendel::ReplaceCodedDataRing{5, {}}.encode(); }, "7d c4 7b 14 05 00 00 00 05 00 00 00 00 00 00 00 00"},
        {"SubmitCodedFrame without optional values", [] { return coded_frame({}, {}, {}).encode(); }, "7d c4 7b 14 06 00 00 00 " + coded_frame_fields + " 00 00 01 00"},
        {"SubmitCodedFrame with every optional value", [] { return coded_frame(1000.0f, bytes_of("\xaa\xbb\xcc"sv), duration(2, 0)).encode(); },
            "7d c4 7b 14 06 00 00 00 " + coded_frame_fields + " 01 00 00 7a 44 01 03 00 00 00 aa bb cc 01 01 02 00 00 00 00 00 00 00 00 00 00 00"},
        {"SignalEndOfStream", [] { return Orvendel::SignalEndOfStream{7, 2}.encode(); }, "7d c4 7b 14 07 00 00 00 07 00 00 00 00 00 00 00 02 00 00 00"},
        {"Flush", [] { return Orvendel::Flush{7, 3}.encode(); }, "7d c4 7b 14 08 00 00 00 07 00 00 00 00 00 00 00 03 00 00 00"},
        {"ReleaseFrame", [] { return Orvendel::ReleaseFrame{0x1122334455667788}.encode(); }, "7d c4 7b 14 09 00 00 00 88 77 66 55 44 33 22 11"},
    };
    for (auto const& test_case : cases) {
        auto const buffer = MUST(test_case.encode());
        EXPECT_EQ(hex_of(buffer.data().bytes()), test_case.expected) << test_case.name;
        // The ring and the handle are left empty above, so there is no descriptor to attach.
        EXPECT_TRUE(buffer.attachments().is_empty()) << test_case.name;
    }
    // 8 header bytes, 65 fixed bytes and 4 for the intent and three absent values make 77.
    EXPECT_EQ(MUST(coded_frame({}, {}, {}).encode()).data().size(), 77u);
    // Here the last part is 5 bytes for the peak, 8 for three bytes of data, 1 for the intent and
    // 13 for the deadline, 27 in place of 4. A deadline of zero is still present and takes its
    // full room.
    EXPECT_EQ(MUST(coded_frame(1.0f, bytes_of("abc"sv), Duration{}).encode()).data().size(), 100u);
}

using DecodeMessage = ErrorOr<NonnullOwnPtr<IPC::Message>> (*)(ReadonlyBytes, Queue<IPC::Attachment>&);

struct DecodingCase {
    char const* name;
    DecodeMessage decode_message;
    std::string bytes;
    // The decoded message's name, or the error's text.
    std::string outcome;
};

// Decodes with an empty attachment queue, so a message that announces a descriptor fails when it
// asks for one. The name is copied by length, since the view need not end in a zero byte.
std::string decoding_outcome(DecodeMessage decode_message, std::string const& hex)
{
    auto const bytes = from_hex(hex);
    Queue<IPC::Attachment> attachments;
    auto result = decode_message({bytes.data(), bytes.size()}, attachments);
    if (result.is_error())
        return error_text(result);
    auto const name = result.value()->message_name();
    return {name.characters_without_null_termination(), name.length()};
}

// A valid 64x48 frame's metadata: timestamps, size, 8 bits, 4:2:0 and an
// unspecified colour description without HDR data.
std::string const metadata = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "40 00 00 00 30 00 00 00 08 01 01 02 02 02 02 00 00 00";

TEST(OrvendelProtocol, DecodingChecksIdsAndValues)
{
    auto* const orvendel = &OrvendelEndpoint::decode_message;
    auto* const client = &VideoDecoderClientEndpoint::decode_message;
    // The magic decides first: the bytes refused as another endpoint's are the ones the client
    // decodes as CodedFrameConsumed. Bools and presence bytes must be 0 or 1, and error category
    // 11 passes while 12 fails. Codec ids are not checked, so 200 and 250 decode, but VP8 may not
    // have parameters. Bytes after the last field are ignored, and a response decodes at the
    // endpoint that defines it.
    DecodingCase const cases[] = {
        {"id 0", orvendel, "7d c4 7b 14 00 00 00 00", "Failed to decode Orvendel message"},
        {"id after the last", orvendel, "7d c4 7b 14 0a 00 00 00", "Failed to decode Orvendel message"},
        {"magic alone", orvendel, "7d c4 7b 14", "Can't read past the end of the stream memory"},
        {"another endpoint's magic", orvendel, "62 33 cc fe 02 00 00 00 03 00 00 00 00 00 00 00", "Endpoint magic number mismatch, not my message!"},
        {"short field", orvendel, "7d c4 7b 14 04 00 00 00 05 00 00 00", "Can't read past the end of the stream memory"},
        {"bytes after the last field", orvendel, "7d c4 7b 14 04 00 00 00 05 00 00 00 00 00 00 00 ff ff", "Orvendel::DestroyDecoder"},
        {"a response", orvendel, "7d c4 7b 14 02 00 00 00 01 01 01", "Orvendel::DecoderCapabilitiesResponse"},
        {"parameters presence of 2", orvendel, "7d c4 7b 14 01 00 00 00 02 02", "IPC decode: Invalid bool value"},
        {"VP8 with parameters", orvendel, "7d c4 7b 14 01 00 00 00 01 01 00 00 00", "Codec parameters for a codec that has none"},
        {"unknown codec without parameters", orvendel, "7d c4 7b 14 01 00 00 00 c8 00", "Orvendel::DecoderCapabilities"},
        {"H.265 tier flag of 2", orvendel, "7d c4 7b 14 01 00 00 00 04 01 00 00 00 00 00 00 60 00 00 00 00 01 5d 02", "IPC decode: Invalid bool value"},
        {"CreateDecoder for codec 250", orvendel, "7d c4 7b 14 03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 fa 00 00 00 00", "Orvendel::CreateDecoder"},
        {"ring without its descriptor", orvendel, "7d c4 7b 14 05 00 00 00 01 00 00 00 00 00 00 00 01 00 10 00 00 00 00 00 00", "No such file or directory (errno=2)"},
        {"CodedFrameConsumed", client, "62 33 cc fe 02 00 00 00 03 00 00 00 00 00 00 00", "VideoDecoderClient::CodedFrameConsumed"},
        {"in_progress of 2", client, "62 33 cc fe 03 00 00 00 03 00 00 00 00 00 00 00 02", "IPC decode: Invalid bool value"},
        {"error category 12", client, "62 33 cc fe 04 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 0c 00 00 00 00", "IPC: Invalid decoder error category"},
        {"error category 11 with an empty text", client, "62 33 cc fe 04 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 0b 00 00 00 00", "VideoDecoderClient::DecoderFailed"},
        {"frame variant index 2", client, "62 33 cc fe 01 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 04 00 00 00 00 00 00 00 " + metadata + " 02", "IPC decode: Invalid variant index"},
        {"frame without storage", client, "62 33 cc fe 01 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 04 00 00 00 00 00 00 00 " + metadata + " 00 00", "VideoDecoderClient::FrameDecoded"},
        {"client id 7", client, "62 33 cc fe 07 00 00 00", "Failed to decode VideoDecoderClient message"},
        {"ConnectNewClient", &OrvendelControlEndpoint::decode_message, "13 4f 7f 5a 01 00 00 00", "OrvendelControl::ConnectNewClient"},
        {"control id 3", &OrvendelControlEndpoint::decode_message, "13 4f 7f 5a 03 00 00 00", "Failed to decode OrvendelControl message"},
        {"control client id 1", &OrvendelControlClientEndpoint::decode_message, "77 d3 b3 c3 01 00 00 00", "Failed to decode OrvendelControlClient message"},
        {"control client id 0", &OrvendelControlClientEndpoint::decode_message, "77 d3 b3 c3 00 00 00 00", "Failed to decode OrvendelControlClient message"},
    };
    // The case name goes into the failure text because several rows expect the same error.
    for (auto const& test_case : cases)
        EXPECT_EQ(decoding_outcome(test_case.decode_message, test_case.bytes), test_case.outcome) << test_case.name;
}

}
