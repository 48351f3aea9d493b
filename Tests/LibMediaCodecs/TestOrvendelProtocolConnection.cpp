/*
 * Runs the endpoints over a socket, with an IPC connection on the service's side and a PeerSocket
 * that reads and writes raw messages on the other. Requests travel to ServiceConnection, which
 * records them as text; answers and posts travel back and are compared as hex or decoded again.
 * Rings and frame storage go as descriptors beside the bytes, so those tests also check that the
 * receiver gets the same memory or file. The control connection is tested the same way with a
 * socket end as its cargo.
 */
#include "../LibIPC/ConnectionHelpers.h"
#include <AK/ByteString.h>
#include <AK/NonnullRefPtr.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/EventLoop.h>
#include <LibIPC/ConnectionFromClient.h>
#include <LibMediaCodecs/OrvendelControlClientEndpoint.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace ConnectionTest;
using namespace Media;
namespace Orvendel = Messages::Orvendel;
namespace VideoDecoderClient = Messages::VideoDecoderClient;

namespace {

ByteBuffer buffer_of(StringView text)
{
    return MUST(ByteBuffer::copy({text.bytes(), text.length()}));
}

// Prints both parts without padding: 1500 ms is 1s500000000ns and 33 ms is 0s33000000ns.
std::string text_of(Duration duration)
{
    return std::to_string(duration.seconds_part()) + "s" + std::to_string(duration.nanoseconds_part()) + "ns";
}

std::string text_of(ByteBuffer const& bytes)
{
    return "[" + hex_of(bytes.bytes()) + "]";
}

// The Duration and ByteBuffer overloads stand above because a template's ordinary name lookup
// finds just what is declared before it. An absent value prints as none, which keeps it apart from
// an empty buffer in brackets.
template<typename T>
std::string text_of(Optional<T> const& value)
{
    if (!value.has_value())
        return "none";
    // std::to_string writes a float with six decimals, so 1000.0f is recorded as 1000.000000.
    if constexpr (std::is_arithmetic_v<T>)
        return std::to_string(*value);
    else
        return text_of(*value);
}

// The service's side of a client connection, recording each request with its
// fields.
class ServiceConnection final : public IPC::ConnectionFromClient<VideoDecoderClientEndpoint, OrvendelEndpoint> {
public:
    static NonnullRefPtr<ServiceConnection> create(NonnullOwnPtr<IPC::TransportSocket> transport)
    {
        return adopt_ref(*new ServiceConnection(move(transport)));
    }

    // The returned message is the answer the client receives. VP9 alone gets a DecoderSupport
    // value; for other codecs the optional is empty.
    Orvendel::DecoderCapabilitiesResponse decoder_capabilities(ParsedCodec parsed_codec) override
    {
        calls.push_back("decoder_capabilities " + std::to_string(static_cast<int>(parsed_codec.codec())));
        if (parsed_codec.codec() != CodecID::VP9)
            return Orvendel::DecoderCapabilitiesResponse{{}};
        return Orvendel::DecoderCapabilitiesResponse{DecoderSupport{true, false}};
    }
    void create_decoder(u64 decoder_id, u32 generation, CodecID codec, ByteBuffer codec_initialization_data) override
    {
        calls.push_back("create_decoder " + std::to_string(decoder_id) + " " + std::to_string(generation) + " "
            + std::to_string(static_cast<int>(codec)) + " " + text_of(codec_initialization_data));
    }
    void destroy_decoder(u64 decoder_id) override
    {
        calls.push_back("destroy_decoder " + std::to_string(decoder_id));
    }
    void replace_coded_data_ring(u64 decoder_id, Core::AnonymousBuffer ring) override
    {
        calls.push_back("replace_coded_data_ring " + std::to_string(decoder_id));
        // The parameter hides the member of the same name, hence this->. Keeping the ring lets the
        // test read its memory after the call.
        this->ring = move(ring);
    }
    void submit_coded_frame(u64 decoder_id, u32 generation, u64 ring_offset, u64 size, Duration timestamp, Duration second_timestamp, Duration duration, FrameFlags flags, Optional<float> scene_peak, Optional<ByteBuffer> new_codec_initialization_data, DecodeIntent intent, Optional<Duration> output_deadline) override
    {
        calls.push_back("submit_coded_frame " + std::to_string(decoder_id) + " " + std::to_string(generation) + " "
            + std::to_string(ring_offset) + " " + std::to_string(size) + " " + text_of(timestamp) + " " + text_of(second_timestamp) + " "
            + text_of(duration) + " " + std::to_string(static_cast<int>(flags)) + " " + text_of(scene_peak) + " "
            + text_of(new_codec_initialization_data) + " " + std::to_string(static_cast<int>(intent)) + " " + text_of(output_deadline));
    }
    void signal_end_of_stream(u64 decoder_id, u32 generation) override
    {
        calls.push_back("signal_end_of_stream " + std::to_string(decoder_id) + " " + std::to_string(generation));
    }
    void flush(u64 decoder_id, u32 generation) override
    {
        calls.push_back("flush " + std::to_string(decoder_id) + " " + std::to_string(generation));
    }
    void release_frame(u64 frame_id) override
    {
        calls.push_back("release_frame " + std::to_string(frame_id));
    }
    void die() override { }

    // In order of arrival. The handlers keep no decoder state, so a request for a destroyed
    // decoder is recorded like the others.
    std::vector<std::string> calls;
    Core::AnonymousBuffer ring;

private:
    explicit ServiceConnection(NonnullOwnPtr<IPC::TransportSocket> transport)
        : ConnectionFromClient(move(transport), 1)
    {
    }
};

class OrvendelConnectionTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the connection ends while its loop and peer still
    // exist.
    void TearDown() override { end_connection(*service); }

    // A message as the client writes it.
    static std::vector<u8> sent(IPC::Message&& message) { return encoded(move(message)); }

    // The order of these members matters: service is built from client's transport, so client must
    // come before it, and since members are destroyed in reverse, the loop outlasts both.
    Core::EventLoop loop;
    PeerSocket client;
    NonnullRefPtr<ServiceConnection> service{ServiceConnection::create(client.take_transport())};
};

TEST_F(OrvendelConnectionTest, ClientRequestsReachTheirHandlers)
{
    auto ring = MUST(Core::AnonymousBuffer::create_with_size(4096));
    std::memcpy(ring.data<u8>(), "coded", 5);
    // This duplicate goes with the message and is closed after sending; the buffer keeps its own
    // descriptor.
    int const ring_fd = ::dup(ring.fd());
    // The last message is written as hex, with its descriptor given in the list after the
    // messages. Its 01 says that a ring is there, and 00 10 00 00 00 00 00 00 is the size, 0x1000
    // or 4096 bytes.
    client.send({
                    sent(Orvendel::CreateDecoder{9, 3, CodecID::AV1, buffer_of("\x81\x00"sv)}),
                    sent(Orvendel::SubmitCodedFrame{9, 3, 64, 5, Duration::from_milliseconds(1500), Duration{}, Duration::from_nanoseconds(33000000),
                        FrameFlags::Keyframe, 1000.0f, buffer_of("\x0a"sv), DecodeIntent::DiscardOutput, Duration::from_seconds(2)}),
                    sent(Orvendel::SubmitCodedFrame{9, 3, 0, 0, Duration{}, Duration{}, Duration{}, FrameFlags::None, {}, {}, DecodeIntent::Output, {}}),
                    sent(Orvendel::SignalEndOfStream{9, 3}),
                    sent(Orvendel::Flush{9, 4}),
                    sent(Orvendel::ReleaseFrame{77}),
                    sent(Orvendel::DestroyDecoder{9}),
                    from_hex("7d c4 7b 14 05 00 00 00 09 00 00 00 00 00 00 00 01 00 10 00 00 00 00 00 00"),
                },
        {ring_fd});
    ::close(ring_fd);
    // The handlers run from the event loop, so it has to turn until the eight requests have been
    // recorded.
    ASSERT_TRUE(pump_until([&] { return service->calls.size() == 8; }));

    // Enum values appear as numbers. In the first frame the 1 after the durations is Keyframe and
    // the 0 before the deadline is DiscardOutput; in the second, the 1 before the last none is
    // Output.
    EXPECT_EQ(service->calls, (std::vector<std::string>{
                                  "create_decoder 9 3 7 [81 00]",
                                  "submit_coded_frame 9 3 64 5 1s500000000ns 0s0ns 0s33000000ns 1 1000.000000 [0a] 0 2s0ns",
                                  "submit_coded_frame 9 3 0 0 0s0ns 0s0ns 0s0ns 0 none none 1 none",
                                  "signal_end_of_stream 9 3",
                                  "flush 9 4",
                                  "release_frame 77",
                                  "destroy_decoder 9",
                                  "replace_coded_data_ring 9",
                              }));
    ASSERT_EQ(service->ring.size(), 4096u);
    EXPECT_EQ(std::memcmp(service->ring.data<u8>(), "coded", 5), 0);
}

TEST_F(OrvendelConnectionTest, DecoderCapabilitiesIsAnsweredOnTheWire)
{
    // Id 200 still reaches the handler, which answers with an absent value: a single 00 where VP9
    // has 01 and its two flags.
    struct {
        CodecID codec;
        char const* answer;
    } const cases[] = {
        {CodecID::VP9, "7d c4 7b 14 02 00 00 00 01 01 00"},
        {static_cast<CodecID>(200), "7d c4 7b 14 02 00 00 00 00"},
    };
    for (auto const& test_case : cases) {
        client.send({sent(Orvendel::DecoderCapabilities{ParsedCodec{test_case.codec}})});
        auto const answer = client.receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(hex_of({answer->bytes.data(), answer->bytes.size()}), test_case.answer);
    }
}

// What the client decodes from one message the service posted.
NonnullOwnPtr<IPC::Message> decoded_on_the_client(WireMessage const& message)
{
    Queue<IPC::Attachment> attachments;
    // Queued in the order received, since decoding takes a descriptor from the queue when a field
    // needs one.
    for (int fd : message.fds)
        attachments.enqueue(IPC::Attachment::from_fd(fd));
    return MUST(VideoDecoderClientEndpoint::decode_message({message.bytes.data(), message.bytes.size()}, attachments));
}

TEST_F(OrvendelConnectionTest, ProxyPostsReachTheClient)
{
    // The loop below reads the messages in the order of these posts. The text "bad" goes out as a
    // length of 3 and 62 61 64, after the category byte 08.
    service->post_coded_frame_consumed(3);
    service->post_any_decode_in_progress_changed(3, true);
    service->post_decoder_failed(3, 2, DecoderError{DecoderErrorCategory::CorruptedData, "bad"sv});
    service->post_decoder_drained(3, 2);
    service->post_decoder_waiting_for_storage(3, 2);
    char const* const expected[] = {
        "62 33 cc fe 02 00 00 00 03 00 00 00 00 00 00 00",
        "62 33 cc fe 03 00 00 00 03 00 00 00 00 00 00 00 01",
        "62 33 cc fe 04 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00 08 03 00 00 00 62 61 64",
        "62 33 cc fe 05 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00",
        "62 33 cc fe 06 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00",
    };
    for (auto const* bytes : expected) {
        auto const message = client.receive();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(hex_of({message->bytes.data(), message->bytes.size()}), bytes);
        EXPECT_TRUE(message->fds.empty());
    }
}

// Builds equal metadata at each call, so a received copy can be compared with a fresh one. Fields
// not set here keep their defaults.
VideoFrameMetadata frame_metadata()
{
    VideoFrameMetadata metadata;
    metadata.timestamp = Duration::from_milliseconds(40);
    metadata.duration = Duration::from_milliseconds(40);
    metadata.size = {64, 48};
    metadata.subsampling = {true, true};
    return metadata;
}

TEST_F(OrvendelConnectionTest, DecodedFramesReachTheClientWithTheirStorage)
{
    auto pool_slot = MUST(Core::AnonymousBuffer::create_with_size(8192));
    // Marking the last byte makes the later check reach the end of the 8192 bytes, not just their
    // start.
    pool_slot.data<u8>()[8191] = 0x5a;
    // The file stays empty: the test compares which file arrives, not what it holds.
    int const object = ::memfd_create("image", MFD_CLOEXEC);
    // Both planes lie in the one object, so the message needs a single descriptor. The second
    // plane's 3072 is 64 times 48.
    auto surface = MUST(VideoSurface::create(0xabcdef, DmaBufImage{{64, 48}, 0x3231564E, 0, {object}, {{0, 0, 64}, {0, 3072, 64}}}));

    service->post_frame_decoded(3, 1, 10, frame_metadata(), pool_slot);
    service->post_frame_decoded(3, 1, 11, frame_metadata(), surface);

    auto const software = client.receive();
    ASSERT_TRUE(software.has_value());
    ASSERT_EQ(software->fds.size(), 1u);
    auto software_message = decoded_on_the_client(*software);
    auto& software_frame = static_cast<VideoDecoderClient::FrameDecoded&>(*software_message);
    EXPECT_EQ(software_frame.frame_id(), 10u);
    EXPECT_EQ(software_frame.metadata(), frame_metadata());
    auto const& received_slot = software_frame.frame().get<Core::AnonymousBuffer>();
    ASSERT_EQ(received_slot.size(), 8192u);
    EXPECT_EQ(received_slot.data<u8>()[8191], 0x5a);

    auto const gpu = client.receive();
    ASSERT_TRUE(gpu.has_value());
    ASSERT_EQ(gpu->fds.size(), 1u);
    auto gpu_message = decoded_on_the_client(*gpu);
    auto& gpu_frame = static_cast<VideoDecoderClient::FrameDecoded&>(*gpu_message);
    EXPECT_EQ(gpu_frame.frame_id(), 11u);
    auto const& received_surface = *gpu_frame.frame().get<NonnullRefPtr<VideoSurface>>();
    EXPECT_EQ(received_surface.id(), 0xabcdefu);
    EXPECT_EQ(received_surface.image().planes(), surface->image().planes());
    ASSERT_EQ(received_surface.image().objects().size(), 1u);
    // A descriptor sent over a socket arrives under a new number, so the files behind the numbers
    // are compared.
    EXPECT_TRUE(same_file(received_surface.image().objects()[0], object));
}

TEST(VideoDecoderClientProxy, EncodingFailureStopsTheProcessNamingTheGeneratedSource)
{
    // The expected failure ends the process, and the descriptor limit would hamper later tests, so
    // this runs in a child.
    auto const outcome = TestSupport::run_in_child([] {
        Core::EventLoop loop;
        PeerSocket client;
        auto service = ServiceConnection::create(client.take_transport());
        // Whatever needs a descriptor is opened before the limit is set, as none can be opened
        // once the table is full.
        auto pool_slot = MUST(Core::AnonymousBuffer::create_with_size(4096));
        // No descriptor is left for the duplicate that the message carries.
        rlimit const limit{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // Fills the descriptor table until dup fails, so that duplicating pool_slot's descriptor
        // for the message fails too.
        while (::dup(STDIN_FILENO) >= 0) { }
        service->post_frame_decoded(3, 1, 10, frame_metadata(), pool_slot);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("UNEXPECTED ERROR: "), std::string::npos) << outcome.standard_error;
    // 24 is EMFILE on Linux, too many open files. The path checked next ends in a colon, which
    // leaves the line number open.
    EXPECT_NE(outcome.standard_error.find("(errno=24) at "), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("Libraries/LibMediaCodecs/VideoDecoderClientEndpoint.cpp:"), std::string::npos) << outcome.standard_error;
}

// Calls handle directly, with nothing on the wire. The endpoint can decode this response, but the
// stub refuses to dispatch it, since it is an answer and not a request.
TEST_F(OrvendelConnectionTest, StubRefusesResponses)
{
    auto refused = service->handle(make<Orvendel::DecoderCapabilitiesResponse>(Optional<DecoderSupport>{}));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(error_text(refused), "Unknown message ID for Orvendel endpoint");
}

// The service's side of the control connection: it hands out one end of a
// socket pair and keeps the other.
class ControlConnection final : public IPC::ConnectionFromClient<OrvendelControlClientEndpoint, OrvendelControlEndpoint> {
public:
    static NonnullRefPtr<ControlConnection> create(NonnullOwnPtr<IPC::TransportSocket> transport)
    {
        return adopt_ref(*new ControlConnection(move(transport)));
    }
    // kept_end is -1 until connect_new_client has made a pair, and then there is nothing to close.
    ~ControlConnection() override
    {
        if (kept_end >= 0)
            ::close(kept_end);
    }

    Messages::OrvendelControl::ConnectNewClientResponse connect_new_client() override
    {
        int ends[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
        kept_end = ends[0];
        // adopt_fd gives ends[1] to the handle, so the destructor must close ends[0] alone.
        // kept_end has room for one descriptor, so a connection is meant to take this call once.
        return Messages::OrvendelControl::ConnectNewClientResponse{IPC::TransportHandle{IPC::File::adopt_fd(ends[1]), {}, {}}};
    }
    void die() override { }

    int kept_end{-1};

private:
    explicit ControlConnection(NonnullOwnPtr<IPC::TransportSocket> transport)
        : ConnectionFromClient(move(transport), 0)
    {
    }
};

TEST(OrvendelControlConnection, ConnectNewClientHandsOverOneEndOfASocketPair)
{
    Core::EventLoop loop;
    PeerSocket browser;
    auto control = ControlConnection::create(browser.take_transport());

    browser.send({encoded(Messages::OrvendelControl::ConnectNewClient{})});
    auto const answer = browser.receive();
    ASSERT_TRUE(answer.has_value());
    // The 01 after the id says that a handle is present. The descriptor's number is not among the
    // bytes; the descriptor comes beside them, as the next check shows.
    EXPECT_EQ(hex_of({answer->bytes.data(), answer->bytes.size()}), "13 4f 7f 5a 02 00 00 00 01 00 00 00 00 00 00 00 00");
    ASSERT_EQ(answer->fds.size(), 1u);

    Queue<IPC::Attachment> attachments;
    attachments.enqueue(IPC::Attachment::from_fd(answer->fds[0]));
    auto message = MUST(OrvendelControlEndpoint::decode_message({answer->bytes.data(), answer->bytes.size()}, attachments));
    auto& response = static_cast<Messages::OrvendelControl::ConnectNewClientResponse&>(*message);
    ASSERT_TRUE(response.handle().has_value());
    // Borrowed from the handle inside response, so message must stay alive while it is used.
    int const handed_over = response.handle()->socket().fd();
    // kept_end blocks on reading, so the send is asserted before recv waits for the byte.
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    ASSERT_EQ(::send(handed_over, "x", 1, MSG_NOSIGNAL), 1);
    char received = 0;
    // The byte coming out at kept_end shows that the handle holds the other end of the same pair.
    EXPECT_EQ(::recv(control->kept_end, &received, 1, 0), 1);
    EXPECT_EQ(received, 'x');

    auto refused = control->handle(make<Messages::OrvendelControl::ConnectNewClientResponse>(Optional<IPC::TransportHandle>{}));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(error_text(refused), "Unknown message ID for OrvendelControl endpoint");
    // There is no fixture to do this here, so the test ends the connection itself while the loop
    // and the peer still exist.
    end_connection(*control);
}

}
