#pragma once

#include "../LibIPC/TransportHelpers.h"
#include "../LibWebRTC/ServiceTestHelpers.h"
#include "../Support/ServiceProcess.h"
#include <LibWebRTC/ServiceMessages.h>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace TessalineTest {

namespace Requests = Messages::PeerConnectionService;

inline constexpr std::uint32_t service_magic = PeerConnectionServiceEndpoint::magic;

// The peer-connection service, started the way the browser starts it, with
// the browser's end of its socket in the test's hands.
class ServiceProcess : public TestSupport::ServiceProcess {
public:
    explicit ServiceProcess(std::vector<std::string> const& options = {}, std::vector<TestSupport::EnvironmentSetting> const& environment = {}, int service_descriptor = -1)
        : TestSupport::ServiceProcess(TESSALINE_EXECUTABLE, options, environment, service_descriptor)
    {
    }

    // How often the text appears in what the service wrote to standard error.
    std::size_t count_in_standard_error(std::string const& text) const
    {
        auto const log = standard_error();
        std::size_t count = 0;
        for (auto position = log.find(text); position != std::string::npos; position = log.find(text, position + 1))
            ++count;
        return count;
    }

    // The service ends by itself within the limit, with this status.
    void expect_exit(int status = 0, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto const outcome = wait_for_exit(limit);
        EXPECT_TRUE(outcome.has_value()) << standard_error();
        if (!outcome.has_value())
            return;
        EXPECT_EQ(outcome->signal, 0) << standard_error();
        EXPECT_EQ(outcome->exit_status, status) << standard_error();
    }

    bool send(std::vector<std::uint8_t> const& payload)
    {
        return TransportTest::send_raw(control_socket(), TransportTest::inline_frame(payload)) == 0;
    }

    // The next message from the service, decoded with the endpoint whose
    // responses are its answers; nothing at the end of the stream, after the
    // deadline, or when it does not decode.
    std::optional<WebRTC::Request> next_message()
    {
        auto frame = TransportTest::read_frame(control_socket());
        if (!frame)
            return {};
        ak::Vector<wire::OwnedFd> fds;
        for (int fd : frame->fds)
            fds.emplace_back(fd);
        auto decoded = WebRTC::decode_request(frame->payload, std::move(fds));
        if (decoded.is_error())
            return {};
        return decoded.release_value();
    }

    // A synchronous request that does not decode is still answered: here,
    // the answer shows that the service reads the socket and that it is the
    // one the test holds.
    bool answers_a_truncated_init_transport()
    {
        if (!send(message_payload(service_magic, Requests::InitTransport::message_id)))
            return false;
        auto const answer = next_message();
        return answer.has_value() && *answer == WebRTC::Request{Requests::InitTransportResponse{pid()}};
    }
};

}
