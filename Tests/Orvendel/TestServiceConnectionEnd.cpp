// How the service ends a connection whose peer misbehaves or goes away:
// what the peer sent before the end is answered first, and what can no
// longer be sent is reported.

#include "../LibIPC/TransportHelpers.h"
#include "ServiceClient.h"
#include <gtest/gtest.h>
#include <regex>

using namespace OrvendelTest;

namespace {

std::vector<u8> frame_of(IPC::Message&& message)
{
    auto const buffer = MUST(message.encode());
    auto const bytes = buffer.data().bytes();
    return TransportTest::inline_frame({bytes.begin(), bytes.end()});
}

std::vector<u8> connect_new_client_request()
{
    return frame_of(Messages::OrvendelControl::ConnectNewClient{});
}

// Reads the answer to ConnectNewClient off the control socket; the new
// client's socket, or -1 when no answer with one came.
int read_new_client_socket(int control)
{
    auto frame = TransportTest::read_frame(control);
    if (!frame)
        return -1;
    Queue<IPC::Attachment> attachments;
    for (int fd : frame->fds)
        attachments.enqueue(IPC::Attachment::from_fd(fd));
    auto decoded = OrvendelControlEndpoint::decode_message({frame->payload.data(), frame->payload.size()}, attachments);
    if (decoded.is_error() || decoded.value()->message_id() != Messages::OrvendelControl::ConnectNewClientResponse::id)
        return -1;
    auto& response = static_cast<Messages::OrvendelControl::ConnectNewClientResponse&>(*decoded.value());
    if (!response.handle().has_value())
        return -1;
    return response.handle()->socket().take_fd();
}

void expect_answered_then_ended(ServiceProcess& service)
{
    int const control = service.control_socket();
    int const client = read_new_client_socket(control);
    EXPECT_GE(client, 0) << service.standard_error();
    if (client >= 0)
        ::close(client);
    EXPECT_TRUE(TransportTest::sees_end_of_stream(control));
    auto const outcome = service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->signal, 0) << service.standard_error();
    EXPECT_EQ(outcome->exit_status, 0) << service.standard_error();
}

}

// The request and the frame that the service refuses arrive in one write.
TEST(OrvendelConnectionEnd, ARequestBeforeARefusedFrameIsAnswered)
{
    struct Case {
        std::vector<u8> refused_frame;
        // The size of a shared-memory file sent along, if any.
        std::optional<size_t> file_size;
        std::string log;
    };
    std::vector<Case> const cases{
        {TransportTest::frame_header(3, 0, 0), {}, "TransportSocket: Unknown message header type 3"},
        {TransportTest::frame_header(0, 65537, 0), {}, "TransportSocket: Rejecting message with payload_size 65537 exceeding limit 65536"},
        {TransportTest::frame_header(0, 0, 16001), {}, "TransportSocket: Rejecting message with fd_count 16001 exceeding limit 16000"},
        {TransportTest::frame_header(2, 101, 1), 100, "TransportSocket: Failed to copy payload_size 101 from shared memory: Shared memory is smaller than the payload size"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.log);
        ServiceProcess service{{}};
        auto bytes = connect_new_client_request();
        bytes.insert(bytes.end(), test_case.refused_frame.begin(), test_case.refused_frame.end());
        std::vector<int> fds;
        if (test_case.file_size) {
            fds.push_back(::memfd_create("payload", MFD_CLOEXEC));
            ASSERT_EQ(::ftruncate(fds[0], static_cast<off_t>(*test_case.file_size)), 0);
        }
        ASSERT_EQ(TransportTest::send_raw(service.control_socket(), bytes, fds), 0);
        for (int fd : fds)
            ::close(fd);
        expect_answered_then_ended(service);
        EXPECT_NE(service.standard_error().find(test_case.log + "\n"), std::string::npos) << service.standard_error();
    }
}

TEST(OrvendelConnectionEnd, ARequestBeforeAHalfCloseIsAnswered)
{
    ServiceProcess service{{}};
    ASSERT_EQ(TransportTest::send_raw(service.control_socket(), connect_new_client_request()), 0);
    ASSERT_EQ(::shutdown(service.control_socket(), SHUT_WR), 0);
    expect_answered_then_ended(service);
}

// A client that never reads fills its socket with answers; the rest wait in
// the service until the client closes both directions, and are then dropped
// with a report.
TEST(OrvendelConnectionEnd, AnswersToAClientThatHasGoneAreReportedAsDropped)
{
    ServiceProcess service{{}};
    ASSERT_EQ(TransportTest::send_raw(service.control_socket(), connect_new_client_request()), 0);
    int const client = read_new_client_socket(service.control_socket());
    ASSERT_GE(client, 0) << service.standard_error();

    // More answers than the socket holds, even packed into full writes.
    constexpr size_t request_count = 20000;
    auto const request = frame_of(Messages::Orvendel::DecoderCapabilities{Media::ParsedCodec{Media::CodecID::VP9}});
    std::vector<u8> requests;
    for (size_t i = 0; i < request_count; ++i)
        requests.insert(requests.end(), request.begin(), request.end());
    ASSERT_EQ(TransportTest::send_raw(client, requests), 0);
    ::close(client);

    auto const outcome = service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->signal, 0) << service.standard_error();
    EXPECT_EQ(outcome->exit_status, 0) << service.standard_error();
    std::smatch dropped;
    auto const log = service.standard_error();
    ASSERT_TRUE(std::regex_search(log, dropped, std::regex{R"(TransportSocket \(0x[0-9a-f]+\): Dropped ([0-9]+) message\(s\) that could not be sent\n)"})) << log;
    EXPECT_GT(std::stoul(dropped[1]), 0u);
    EXPECT_LE(std::stoul(dropped[1]), request_count);
}
