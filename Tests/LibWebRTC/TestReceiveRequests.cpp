#include "ServiceTestHelpers.h"
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/ReceiveRequests.h>
#include <LibWebRTC/Service/TransportPair.h>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Service = Messages::PeerConnectionService;

namespace {

// The service's side runs the receiving thread on one transport of a pair;
// the test plays the browser on the other.
struct ReceivingThread {
    ReceivingThread()
    {
        auto pair = webrtc::create_transport_pair().release_value();
        browser = std::move(pair.first);
        auto [request_sender, request_receiver] = webrtc::make_channel<WebRTC::Request>(webrtc::request_channel_capacity);
        auto [shutdown_sender, shutdown_receiver] = webrtc::make_watch(false);
        requests.emplace(std::move(request_receiver));
        shutdown.emplace(std::move(shutdown_receiver));
        // Joined at the end, unlike the service's, so that the test leaves no
        // thread behind.
        thread = std::thread(webrtc::receive_requests, std::move(pair.second), lookups, std::move(request_sender), std::move(shutdown_sender));
    }

    ~ReceivingThread()
    {
        browser->shutdown();
        thread.join();
    }

    void post(std::vector<std::uint8_t> const& payload)
    {
        ASSERT_FALSE(browser->post_message(ak::Vector<wire::Byte>(payload.begin(), payload.end()), {}).is_error());
    }

    void post(WebRTC::Request const& request)
    {
        wire::Encoder encoder;
        ASSERT_FALSE(PeerConnectionServiceEndpoint::encode_message(encoder, request).is_error());
        ASSERT_FALSE(browser->post_message(std::move(encoder.bytes()), {}).is_error());
    }

    // The next count messages from the service; fewer when they do not come
    // in time, which a broken service would make the test wait for forever.
    std::vector<WebRTC::Request> answers(size_t count)
    {
        auto reading = std::async(std::launch::async, [&] {
            std::vector<WebRTC::Request> answers;
            while (answers.size() < count) {
                auto message = browser->receive();
                if (!message)
                    break;
                auto decoded = WebRTC::decode_request(message->bytes, std::move(message->fds));
                if (decoded.is_error())
                    break;
                answers.push_back(decoded.release_value());
            }
            return answers;
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            browser->shutdown();
        return reading.get();
    }

    std::unique_ptr<webrtc::Runtime> runtime{webrtc::Runtime::try_create(1).release_value()};
    std::shared_ptr<webrtc::HostLookups> lookups{std::make_shared<webrtc::HostLookups>()};
    std::shared_ptr<wire::SocketTransport> browser;
    std::optional<webrtc::ChannelReceiver<WebRTC::Request>> requests;
    std::optional<webrtc::WatchReceiver<bool>> shutdown;
    std::thread thread;
};

constexpr std::uint32_t magic = PeerConnectionServiceEndpoint::magic;

}

// Requests reach the main loop in arrival order; host-lookup results go to
// their waiters instead, with their addresses made valid text. When the
// browser goes, the main loop is told to shut down and the channel closes.
TEST(ReceiveRequests, HandsRequestsOverInOrderAndCompletesHostLookups)
{
    ReceivingThread thread;
    auto lookup = thread.lookups->begin();
    thread.post(Service::InitTransport{5});
    thread.post(Service::HostLookupResult{lookup.id, {ak::String{"192.0.2.1"}, ak::String{"\xED\xA0\x80"}}});
    thread.post(Service::ClosePeerConnection{9});

    auto& runtime = *thread.runtime;
    EXPECT_TRUE(runtime.block_on(thread.requests->receive()) == WebRTC::Request{Service::InitTransport{5}});
    EXPECT_TRUE(runtime.block_on(thread.requests->receive()) == WebRTC::Request{Service::ClosePeerConnection{9}});
    auto const answer = runtime.block_on(lookup.answer.receive());
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_EQ(text_of((*answer)[0]), "192.0.2.1");
    EXPECT_EQ(text_of((*answer)[1]), "\uFFFD\uFFFD\uFFFD");

    EXPECT_FALSE(thread.shutdown->has_changed());
    thread.browser->shutdown();
    EXPECT_TRUE(runtime.block_on(thread.shutdown->changed()));
    EXPECT_TRUE(thread.shutdown->current());
    EXPECT_EQ(runtime.block_on(thread.requests->receive()), std::nullopt);
}

// The browser waits for the answer to each synchronous request, so one that
// does not decode is answered all the same; other messages that do not
// decode are only refused.
TEST(ReceiveRequests, AnswersSynchronousRequestsThatDoNotDecode)
{
    struct Case {
        std::vector<std::uint8_t> payload;
        std::optional<WebRTC::Request> answer;
    };
    std::vector<std::uint8_t> const pc_id(8, 1);
    auto const pc_id_and = [&](std::vector<std::uint8_t> more) {
        more.insert(more.begin(), pc_id.begin(), pc_id.end());
        return more;
    };
    Case const cases[] = {
        {message_payload(magic, Service::InitTransport::message_id, {1, 2}), Service::InitTransportResponse{::getpid()}},
        {message_payload(magic, Service::CreatePeerConnection::message_id, pc_id), Service::CreatePeerConnectionResponse{"UnexpectedEnd"}},
        {message_payload(magic, Service::CreatePeerConnection::message_id, pc_id_and({2, 0, 0, 0, 0xC0, 0x80})), Service::CreatePeerConnectionResponse{"InvalidUtf8"}},
        {message_payload(magic, Service::GetTransceiverSsrc::message_id), Service::GetTransceiverSsrcResponse{0}},
        {message_payload(0x12345678, Service::InitTransport::message_id), std::nullopt},
        {message_payload(magic, 0), std::nullopt},
        {message_payload(magic, 25), std::nullopt},
        {{1, 2, 3}, std::nullopt},
        {message_payload(magic, Service::CreateOffer::message_id, pc_id_and({2, 0, 0, 0, 0, 0, 0, 0, 2})), std::nullopt},
    };
    ReceivingThread thread;
    for (auto const& test_case : cases)
        thread.post(test_case.payload);
    // Last, one whose answer tells that every case before it was handled.
    thread.post(message_payload(magic, Service::GetTransceiverSsrc::message_id, {7}));

    std::vector<WebRTC::Request> expected;
    for (auto const& test_case : cases) {
        if (test_case.answer)
            expected.push_back(*test_case.answer);
    }
    expected.push_back(Service::GetTransceiverSsrcResponse{0});
    auto const answers = thread.answers(expected.size());
    EXPECT_TRUE(answers == expected);
}

// The browser is still there; the main loop is not.
TEST(ReceiveRequests, EndsWhenTheMainLoopTakesNoMoreRequests)
{
    ReceivingThread thread;
    thread.requests.reset();
    thread.post(Service::ClosePeerConnection{1});
    EXPECT_TRUE(thread.runtime->block_on(thread.shutdown->changed()));
}
