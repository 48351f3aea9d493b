#include "ServiceProcess.h"
#include <gtest/gtest.h>

using namespace TessalineTest;

// Messages that do not decode are refused with a warning and the service goes
// on; the synchronous requests among them are answered all the same, so that
// the browser does not wait for ever.
TEST(TessalineRequests, UndecodableMessagesAreRefusedAndSynchronousOnesStillAnswered)
{
    ServiceProcess service;
    std::vector<std::uint8_t> const pc_id(8, 3);
    ASSERT_TRUE(service.send(message_payload(0x0BADF00D, Requests::InitTransport::message_id)));
    ASSERT_TRUE(service.send(message_payload(service_magic, Requests::CreatePeerConnection::message_id, pc_id)));
    ASSERT_TRUE(service.send(message_payload(service_magic, Requests::GetTransceiverSsrc::message_id, {1, 2, 3})));

    auto const creation = service.next_message();
    ASSERT_TRUE(creation.has_value()) << service.standard_error();
    EXPECT_TRUE(*creation == WebRTC::Request{Requests::CreatePeerConnectionResponse{"UnexpectedEnd"}});
    auto const ssrc = service.next_message();
    ASSERT_TRUE(ssrc.has_value()) << service.standard_error();
    EXPECT_TRUE(*ssrc == WebRTC::Request{Requests::GetTransceiverSsrcResponse{0}});
    EXPECT_TRUE(service.answers_a_truncated_init_transport());

    service.close_control_socket();
    service.expect_exit();
    auto const log = service.standard_error();
    EXPECT_NE(log.find("WARN  tarnwick_webrtc::service] refusing a message: InvalidValue(\"endpoint magic\")\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN  tarnwick_webrtc::service] refusing a message: UnexpectedEnd\n"), std::string::npos) << log;
}
