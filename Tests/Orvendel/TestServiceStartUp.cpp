/*
 * Starts the real service process with chosen options, environment and sockets, and checks what it
 * writes on standard error, its exit status and its replies to a client. Tests of failing starts
 * use a bare ServiceProcess and wait for it to exit, while tests of a service at work use a
 * ConnectedService, which has a control connection and a client beside the process. The tests that
 * end a running service close a socket or ask for a client too many, and then wait for the exit
 * before they check the outcome. No process is shared between tests, so they can run in any order.
 */
#include "ServiceClient.h"
#include "TestStreams.h"
#include <cctype>
#include <gtest/gtest.h>
#include <regex>

using namespace OrvendelTest;

namespace {

// The reset sequence stands before the colon, so only the two words are bold red, and an expected
// message has to carry both sequences to match.
std::string const RUNTIME_ERROR = "\033[31;1mRuntime error\033[0m: ";

// One failing start. The error is the text that has to follow RUNTIME_ERROR directly, without its
// final newline, which the test adds.
struct StartUpFailure {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string error;
};

class ServiceStartUpFails : public testing::TestWithParam<StartUpFailure> { };

}

TEST_P(ServiceStartUpFails, WithARuntimeErrorAndStatusOne)
{
    auto const& failure = GetParam();
    ServiceProcess service{failure.options, failure.environment};
    auto outcome = service.wait_for_exit();
    // This has to stop the test, since the next line dereferences the outcome.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, 1);
    // A substring search allows other lines around the message, but the newline at the end of the
    // needle means that nothing may follow the message on its own line.
    EXPECT_NE(service.standard_error().find(RUNTIME_ERROR + failure.error + "\n"), std::string::npos) << service.standard_error();
}

// The identities are malformed in different ways: "abc" has an odd number of digits, "zz" has no
// hexadecimal digits, and 130 digits would make 65 bytes. They come with vulkan_video because the
// identity is ignored without it, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Orvendel, ServiceStartUpFails,
    testing::Values(
        StartUpFailure{{"--gpu-device=abc", "--platform-features=vulkan_video"}, {}, "Malformed GPU device identity"},
        StartUpFailure{{"--gpu-device=zz", "--platform-features=vulkan_video"}, {}, "Malformed GPU device identity"},
        StartUpFailure{{"--gpu-device=" + std::string(130, 'a'), "--platform-features=vulkan_video"}, {}, "Malformed GPU device identity"},
        StartUpFailure{{"--stats-log-dir=relative/logs"}, {}, "--stats-log-dir must be an absolute path"},
        StartUpFailure{{"--platform-features=no_such_feature"}, {}, "Unknown platform feature"}));

TEST(OrvendelStartUp, GpuIdentityIsIgnoredWithoutVulkanVideo)
{
    ConnectedService running{{"--gpu-device=abc"}};
    EXPECT_TRUE(running.client);
    EXPECT_TRUE(running.service.is_running());
}

// The software Vulkan device's identity, as the browser would pass it.
static std::string software_gpu_identity()
{
    // run_command throws when vulkaninfo fails, so a machine without it ends the test with an
    // exception and not with an empty identity.
    auto const summary = run_command("vulkaninfo --summary 2>/dev/null");
    std::string identity;
    for (char const* field : {"deviceUUID", "driverUUID"}) {
        // Starts at the first match, so the first device listed counts. If the field is absent,
        // find gives npos and substr throws std::out_of_range.
        auto line = summary.substr(summary.find(field));
        // The count is measured from the equals sign while the text starts one after it, so the
        // newline is taken along; the digit filter below drops it.
        line = line.substr(line.find('=') + 1, line.find('\n') - line.find('='));
        for (char c : line) {
            // Drops spaces, dashes and the newline. Each UUID leaves 32 digits, so the two
            // together give the 64 that the caller asserts.
            if (std::isxdigit(static_cast<unsigned char>(c)))
                identity += c;
        }
    }
    return identity;
}

TEST(OrvendelStartUp, AGpuWithoutVideoDecodingLeavesDecodingToSoftware)
{
    auto const identity = software_gpu_identity();
    ASSERT_EQ(identity.size(), 64u);
    // The software decoders have to be registered as well, or there would be nothing to answer for
    // VP9 once the Vulkan device is refused.
    ConnectedService running{{"--gpu-device=" + identity, "--platform-features=vulkan_video", "--host-software-decoders"}};
    ASSERT_TRUE(running.client);
    EXPECT_NE(running.service.standard_error().find("Could not create a Vulkan device for decoding video: "), std::string::npos) << running.service.standard_error();
    Messages::Orvendel::DecoderCapabilities request{Media::ParsedCodec{Media::CodecID::VP9}};
    running.client->send(request);
    ASSERT_TRUE(running.client->wait_until([&] { return !running.client->received().empty(); }));
    // The cast is unchecked and relies on the reply being the first message that the client
    // receives.
    auto& response = static_cast<Messages::Orvendel::DecoderCapabilitiesResponse&>(*running.client->received().front());
    ASSERT_TRUE(response.support().has_value());
    // The same support that CapabilitiesComeFromTheRegisteredDecoders expects for VP9 without any
    // GPU options.
    EXPECT_EQ(*response.support(), (Media::DecoderSupport{true, false}));
}

// The usage that --help writes on standard output, and the one a bad option
// writes on standard error, in the Markdown form.
TEST(OrvendelStartUp, MarkdownUsageSetsItsSectionHeadingsApart)
{
    std::string const program = std::string{"ARGSPARSER_EMIT_MARKDOWN=1 '"} + ORVENDEL_EXECUTABLE + "'";
    // The order of the redirections matters: standard error goes to the pipe first, and only then
    // is standard output dropped. The "|| true" hides the failing status, on which run_command
    // would throw.
    for (auto const& command : {program + " --help", program + " --no-such-option 2>&1 >/dev/null || true"}) {
        SCOPED_TRACE(command);
        auto const usage = run_command(command);
        // The newlines demand that the heading starts a line and has an empty line on both sides,
        // and --stats-log-dir has to be the first option listed.
        EXPECT_NE(usage.find("\n## Options\n\n* `--stats-log-dir directory`: "), std::string::npos) << usage;
    }
}

TEST(OrvendelStartUp, WithoutAnInheritedSocketStartUpFails)
{
    ServiceProcess service{{}, {{"SOCKET_TAKEOVER", "other:3"}}};
    auto outcome = service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, 1);
    EXPECT_NE(service.standard_error().find(RUNTIME_ERROR), std::string::npos);
}

TEST(OrvendelControl, ASecondClientIsMisbehaviourThatEndsTheService)
{
    ConnectedService running{{}};
    // The connection has already had its one client, so this request is the one that breaks the
    // rule.
    running.control.request_new_client();
    auto outcome = running.service.wait_for_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, 0);
    // The address changes from run to run, so this needs a regular expression, with the message's
    // own brackets and full stops escaped.
    EXPECT_TRUE(std::regex_search(running.service.standard_error(), std::regex{R"(ControlConnection\(0x[0-9a-f]+\) \(id=0\) misbehaved \(The Orvendel serves only one client\), disconnecting\.)"})) << running.service.standard_error();
    // The second request is never answered.
    EXPECT_EQ(running.control.received().size(), 1u);
}

TEST(OrvendelControl, ClosingEitherSocketEndsTheServiceWithStatusZero)
{
    {
        // Here the control socket closes before any client has been asked for; the two cases below
        // close one side of a working connection.
        ServiceProcess service{{}};
        service.close_control_socket();
        auto outcome = service.wait_for_exit();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->exit_status, 0);
    }
    {
        ConnectedService running{{}};
        running.control.close();
        auto outcome = running.service.wait_for_exit();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->exit_status, 0);
    }
    {
        ConnectedService running{{}};
        running.client->close();
        auto outcome = running.service.wait_for_exit();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->exit_status, 0);
    }
}

TEST(OrvendelClient, CapabilitiesComeFromTheRegisteredDecoders)
{
    struct Case {
        std::vector<std::string> options;
        Media::CodecID codec;
        std::optional<Media::DecoderSupport> support;
    };
    // The last case is the counterpart of the first: the same codec has no support when the
    // software decoders are not asked for.
    std::vector<Case> const cases{
        {{"--host-software-decoders"}, Media::CodecID::VP9, Media::DecoderSupport{true, false}},
        {{"--host-software-decoders"}, Media::CodecID::MP3, std::nullopt},
        {{"--host-software-decoders"}, static_cast<Media::CodecID>(200), std::nullopt},
        {{}, Media::CodecID::VP9, std::nullopt},
    };
    for (auto const& test_case : cases) {
        ConnectedService running{test_case.options};
        ASSERT_TRUE(running.client);
        // The client connection answers synchronous requests with a
        // response of its own endpoint.
        Messages::Orvendel::DecoderCapabilities request{Media::ParsedCodec{test_case.codec}};
        running.client->send(request);
        ASSERT_TRUE(running.client->wait_until([&] { return !running.client->received().empty(); }));
        auto& message = *running.client->received().front();
        // Checked before the cast below, which would otherwise treat a message of another endpoint
        // as the response.
        ASSERT_EQ(message.endpoint_magic(), OrvendelEndpoint::magic);
        auto& response = static_cast<Messages::Orvendel::DecoderCapabilitiesResponse&>(message);
        EXPECT_EQ(response.support().has_value(), test_case.support.has_value());
        // The expectation above does not stop the test, so both sides are checked again before
        // either optional is dereferenced.
        if (test_case.support.has_value() && response.support().has_value()) {
            EXPECT_EQ(*response.support(), *test_case.support);
        }
    }
}
