/*
 * Sends the service requests that break its protocol or its limits and checks which of two answers
 * follows. Messages that cannot be decoded, unacceptable rings and floods of requests end the
 * connection, and the process exits with status 0 and no signal. Bad coded frames and surplus
 * decoders fail just the session concerned, with a DecoderFailed message, while the service keeps
 * running. Tests that expect an exit therefore start a new service per case, and the others share
 * one connection and tell cases apart by decoder id.
 */
#include "DecodingClient.h"
#include <LibMediaCodecs/DecoderSession.h>
#include <bit>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <regex>

using namespace OrvendelTest;

namespace {

std::vector<std::string> const SOFTWARE_DECODERS{"--host-software-decoders"};

// Ending the connection must look like a normal exit, so a signal or a non-zero status counts as a
// crash. The ASSERT leaves just this helper; the calling test goes on after it.
void expect_disconnected_without_crash(ServiceProcess& service)
{
    auto outcome = service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->signal, 0) << service.standard_error();
    EXPECT_EQ(outcome->exit_status, 0) << service.standard_error();
}

// Builds message bytes from 32-bit words, lowest byte first: 10 becomes 0a 00 00 00.
std::vector<u8> little_endian(std::initializer_list<u32> words)
{
    std::vector<u8> bytes;
    for (u32 word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<u8>(word >> shift));
    }
    return bytes;
}

// A shared buffer that the service, not the client, seals.
Core::AnonymousBuffer unsealed_ring(u64 size, u64 claimed_size, unsigned memfd_flags = MFD_ALLOW_SEALING)
{
    // The file really has `size` bytes while the handle announces `claimed_size`. Without
    // MFD_ALLOW_SEALING the kernel lets nobody add seals to the file later.
    int fd = ::memfd_create("ring", MFD_CLOEXEC | memfd_flags);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    return MUST(Core::AnonymousBuffer::create_from_anon_fd(fd, claimed_size));
}

}

TEST(OrvendelMaliciousClient, UndecodableMessagesDisconnectTheClient)
{
    u32 const orvendel = OrvendelEndpoint::magic;
    // A message starts with the endpoint's magic and a message id, followed by its fields. The
    // first entries go wrong in that order: the magic, a missing id, then ids without a usable
    // message. DestroyDecoder needs an eight-byte decoder id, and the single word 5 supplies four.
    std::vector<std::vector<u8>> const messages{
        {0xde, 0xad, 0xbe, 0xef, 0x01},
        little_endian({orvendel}),
        little_endian({orvendel, 0}),
        little_endian({orvendel, 10}),
        // DestroyDecoder with half its decoder id.
        little_endian({orvendel, 4, 5}),
        // DecoderCapabilities for VP9 with a presence byte of 2.
        {0x7d, 0xc4, 0x7b, 0x14, 0x01, 0x00, 0x00, 0x00, 0x02, 0x02},
        // DecoderCapabilities for VP8 with parameters, which it has none of.
        {0x7d, 0xc4, 0x7b, 0x14, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01},
        // ReplaceCodedDataRing claiming a buffer without its descriptor.
        {0x7d, 0xc4, 0x7b, 0x14, 0x05, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x10, 0, 0, 0, 0, 0, 0},
    };
    for (auto const& message : messages) {
        // A new service per message, because the one before has exited. No decoder option is
        // needed, since parsing fails before a decoder comes into play.
        ConnectedService running{{}};
        ASSERT_TRUE(running.client);
        running.client->send_raw(message);
        expect_disconnected_without_crash(running.service);
        // The clean exit alone would not show that parsing was the cause.
        EXPECT_NE(running.service.standard_error().find("Failed to parse IPC message"), std::string::npos);
    }
}

TEST(OrvendelMaliciousClient, GarbageOnTheControlConnectionEndsTheService)
{
    ServiceProcess service{{}};
    ControlPeer control{service};
    // The magic is the right one for this endpoint, so it is the rest of the message that cannot
    // be accepted. Losing the control connection ends the whole process.
    control.send_raw(little_endian({OrvendelControlEndpoint::magic, 7}));
    expect_disconnected_without_crash(service);
}

TEST(OrvendelMaliciousClient, RingsThatCouldShrinkOrThatLieAboutTheirSizeAreRefused)
{
    struct Case {
        u64 size;
        u64 claimed_size;
        unsigned memfd_flags;
    };
    // The first ring holds 4096 bytes but claims 1 MiB; touching a mapped page beyond the end of a
    // file raises SIGBUS. The second is honest about its size but cannot be sealed, so the client
    // could still shrink it later.
    std::vector<Case> const cases{
        {4096, 1 << 20, MFD_ALLOW_SEALING},
        {4096, 4096, 0},
    };
    for (auto const& test_case : cases) {
        ConnectedService running{SOFTWARE_DECODERS};
        ASSERT_TRUE(running.client);
        // The ring request names a decoder by id, so the decoder has to be created first.
        running.client->post<Messages::Orvendel::CreateDecoder>(u64{1}, 1u, Media::CodecID::VP9, ByteBuffer{});
        running.client->post<Messages::Orvendel::ReplaceCodedDataRing>(u64{1}, unsealed_ring(test_case.size, test_case.claimed_size, test_case.memfd_flags));
        expect_disconnected_without_crash(running.service);
    }
}

TEST(OrvendelMaliciousClient, ARingCannotShrinkUnderTheService)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    auto const& first = stream.packets[0];
    ConnectedService running{SOFTWARE_DECODERS};
    ASSERT_TRUE(running.client);
    auto& client = *running.client;
    // Exactly as large as the packet, so the submitted range of offset 0 and full size covers the
    // whole ring.
    auto ring = unsealed_ring(first.bytes.size(), first.bytes.size());
    std::memcpy(ring.data<u8>(), first.bytes.data(), first.bytes.size());
    client.post<Messages::Orvendel::CreateDecoder>(u64{1}, 1u, Media::CodecID::VP9, ByteBuffer{});
    client.post<Messages::Orvendel::ReplaceCodedDataRing>(u64{1}, ring);
    client.post<Messages::Orvendel::SubmitCodedFrame>(u64{1}, 1u, u64{0}, u64{first.bytes.size()}, Duration{}, Duration{}, Duration{}, Media::FrameFlags::Keyframe, Optional<float>{}, Optional<ByteBuffer>{}, Media::DecodeIntent::Output, Optional<Duration>{});
    // The acknowledgement proves that the service has already received the ring. Truncating
    // earlier could succeed, because the seal might not be in place yet.
    ASSERT_TRUE(client.wait_for_count<CodedFrameConsumed>(1));

    // Seals belong to the file and not to a descriptor, so the one set by the service also binds
    // the client's own descriptor, and shrinking fails with EPERM.
    EXPECT_EQ(::ftruncate(ring.fd(), 0), -1);
    EXPECT_EQ(errno, EPERM);
    // The same keyframe again: it decodes without reference to earlier frames, so the intact ring
    // yields a second picture.
    client.post<Messages::Orvendel::SubmitCodedFrame>(u64{1}, 1u, u64{0}, u64{first.bytes.size()}, Duration{}, Duration{}, Duration{}, Media::FrameFlags::Keyframe, Optional<float>{}, Optional<ByteBuffer>{}, Media::DecodeIntent::Output, Optional<Duration>{});
    client.post<Messages::Orvendel::SignalEndOfStream>(u64{1}, 1u);
    ASSERT_TRUE(client.wait_for_count<DecoderDrained>(1));
    EXPECT_EQ(client.count<FrameDecoded>(), 2u);
    EXPECT_EQ(client.count<DecoderFailed>(), 0u);
}

TEST(OrvendelMaliciousClient, CodedFramesOutsideTheirRingOrWithoutALuminanceFailTheSession)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    auto const& first = stream.packets[0];
    u64 const ring_size = first.bytes.size();
    struct Case {
        // When false, the frame is submitted to a decoder that was never given a ring.
        bool with_ring;
        u64 offset;
        u64 size;
        // Empty means that the frame carries no scene peak, which is allowed.
        Optional<float> scene_peak;
        char const* failure; // none when the frame decodes
    };
    char const* const OUTSIDE = "A coded frame lies outside its ring";
    char const* const NOT_LUMINANCE = "A coded frame's scene peak is not a positive luminance";
    // Offset 1 with the full size ends one byte past the ring. 0xFFFFFFFFFFFFFFF0 + 0x20 wraps
    // around to 0x10, so a plain check of the sum against the ring size would let it pass. Among
    // the peaks, the smallest denormal is still positive and decodes, -0.0 counts as zero, and NaN
    // is refused although it compares false with every number.
    std::vector<Case> const cases{
        {true, 0, ring_size, {}, nullptr},
        {true, 0, ring_size, 1.0f, nullptr},
        {true, 0, ring_size, std::numeric_limits<float>::denorm_min(), nullptr},
        {false, 0, ring_size, {}, OUTSIDE},
        {true, 1, ring_size, {}, OUTSIDE},
        {true, 0, ring_size + 1, {}, OUTSIDE},
        {true, 0xFFFFFFFFFFFFFFF0, 0x20, {}, OUTSIDE},
        {true, 0, ring_size, 0.0f, NOT_LUMINANCE},
        {true, 0, ring_size, -0.0f, NOT_LUMINANCE},
        {true, 0, ring_size, -1.0f, NOT_LUMINANCE},
        {true, 0, ring_size, std::numeric_limits<float>::infinity(), NOT_LUMINANCE},
        {true, 0, ring_size, std::numeric_limits<float>::quiet_NaN(), NOT_LUMINANCE},
    };

    ConnectedService running{SOFTWARE_DECODERS};
    ASSERT_TRUE(running.client);
    auto& client = *running.client;
    auto ring = MUST(Core::AnonymousBuffer::create_with_size(ring_size));
    std::memcpy(ring.data<u8>(), first.bytes.data(), first.bytes.size());
    // Counts up by one per case and so does double duty: it is the decoder's id and also the
    // number of acknowledgements expected so far, as each case submits one frame.
    u64 decoder_id = 0;
    for (auto const& test_case : cases) {
        // Traces the value before the increment, which is the zero-based index of the case.
        SCOPED_TRACE(decoder_id);
        ++decoder_id;
        // The counts cover the whole connection, so each case is judged by the difference from
        // these values.
        auto const failures_before = client.count<DecoderFailed>();
        auto const frames_before = client.count<FrameDecoded>();
        // A new decoder per case, because a session that has failed stays failed.
        client.post<Messages::Orvendel::CreateDecoder>(decoder_id, 1u, Media::CodecID::VP9, ByteBuffer{});
        if (test_case.with_ring)
            client.post<Messages::Orvendel::ReplaceCodedDataRing>(decoder_id, ring);
        client.post<Messages::Orvendel::SubmitCodedFrame>(decoder_id, 1u, test_case.offset, test_case.size, Duration{}, Duration{}, Duration{}, Media::FrameFlags::Keyframe, test_case.scene_peak, Optional<ByteBuffer>{}, Media::DecodeIntent::Output, Optional<Duration>{});
        ASSERT_TRUE(client.wait_for_count<CodedFrameConsumed>(decoder_id));
        if (!test_case.failure) {
            // Draining brings out a picture the decoder might still hold, so the frame count below
            // is final.
            auto const drained_before = client.count<DecoderDrained>();
            client.post<Messages::Orvendel::SignalEndOfStream>(decoder_id, 1u);
            ASSERT_TRUE(client.wait_for_count<DecoderDrained>(drained_before + 1));
            EXPECT_EQ(client.count<FrameDecoded>(), frames_before + 1);
            EXPECT_EQ(client.count<DecoderFailed>(), failures_before);
            continue;
        }
        ASSERT_EQ(client.count<DecoderFailed>(), failures_before + 1);
        // The newest failure, which has to be the one from this case.
        auto* failure = client.all<DecoderFailed>().back();
        EXPECT_EQ(failure->decoder_id(), decoder_id);
        EXPECT_EQ(static_cast<int>(failure->error().category()), 9);
        EXPECT_EQ(failure->error().message(), StringView::from_c_string(test_case.failure));
        // The failure comes before the frame's acknowledgement.
        EXPECT_EQ(client.received().back()->message_id(), CodedFrameConsumed::id);
        EXPECT_EQ(client.count<FrameDecoded>(), frames_before);
    }

    // A failed session says so again in each generation it is flushed to.
    client.post<Messages::Orvendel::Flush>(decoder_id, 5u);
    // decoder_id still names the last case, whose session failed in generation 1. Earlier failures
    // are in the list, so back() is valid from the first call on.
    ASSERT_TRUE(client.wait_until([&] { return client.all<DecoderFailed>().back()->generation() == 5; }));
    EXPECT_TRUE(running.service.is_running());
}

TEST(OrvendelMaliciousClient, DecodersBeyondTheLimitFailToStart)
{
    ConnectedService running{SOFTWARE_DECODERS};
    ASSERT_TRUE(running.client);
    auto& client = *running.client;
    auto const limit = Media::OrvendelConnection::DecoderSession::max_running_sessions;
    // Ids run from 1 to limit + 1, so the one decoder too many is the last, and its id is checked
    // below.
    for (u64 decoder_id = 1; decoder_id <= limit + 1; ++decoder_id)
        client.post<Messages::Orvendel::CreateDecoder>(decoder_id, 4u, Media::CodecID::VP9, ByteBuffer{});
    ASSERT_TRUE(client.wait_for_count<DecoderFailed>(1));
    // One failure has arrived; this leaves time for others that should not come.
    client.pump_for(std::chrono::milliseconds(50));
    ASSERT_EQ(client.count<DecoderFailed>(), 1u);
    auto* failure = client.all<DecoderFailed>()[0];
    EXPECT_EQ(failure->decoder_id(), limit + 1);
    EXPECT_EQ(failure->generation(), 4u);
    EXPECT_EQ(static_cast<int>(failure->error().category()), 7);
    EXPECT_EQ(failure->error().message(), "Could not start a video decoder: Too many video decoders are running"sv);

    // A destroyed decoder gives its place back once its thread has ended.
    client.post<Messages::Orvendel::DestroyDecoder>(u64{1});
    // No message tells when a destroyed decoder's thread has ended, so the test simply allows it
    // some time.
    client.pump_for(std::chrono::milliseconds(200));
    client.post<Messages::Orvendel::CreateDecoder>(limit + 2, 4u, Media::CodecID::VP9, ByteBuffer{});
    client.pump_for(std::chrono::milliseconds(200));
    // Still the one failure from before, so the decoder with id limit + 2 got the place that
    // decoder 1 gave up.
    EXPECT_EQ(client.count<DecoderFailed>(), 1u);
}

TEST(OrvendelMaliciousClient, FloodingADecoderWithRequestsIsMisbehaviour)
{
    auto const& stream = test_stream(Media::CodecID::VP9);
    DecodingClient decoding{SOFTWARE_DECODERS, stream};
    auto& client = decoding.client();
    // A session waiting for storage takes no requests meanwhile.
    ASSERT_TRUE(decoding.hold_all_storage());
    // The <= sends one request more than the queue may hold, so the limit is passed even if
    // nothing else was waiting.
    for (size_t count = 0; count <= Media::OrvendelConnection::DecoderSession::max_queued_requests; ++count)
        client.post<Messages::Orvendel::SignalEndOfStream>(DecodingClient::decoder_id, 1u);
    expect_disconnected_without_crash(decoding.running.service);
    // The log has to name the request type and the reason, since the exit looks the same for other
    // misbehaviour.
    EXPECT_TRUE(std::regex_search(decoding.running.service.standard_error(), std::regex{R"(OrvendelConnection\(0x[0-9a-f]+\) \(id=1\) misbehaved \(signal_end_of_stream: too many requests wait for one decoder\), disconnecting\.)"}));
}
