#include "../Support/ChildProcess.h"
#include "StackTestPeer.h"
#include <AK/ByteString.h>
#include <LibWebRTC/Stack/Initialize.h>
#include <Services/Tessaline/SandboxPolicy.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

void say(std::string const& line)
{
    auto const text = line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// Two connections in the child, one hiding its host addresses behind mDNS
// names: they connect, echo on a data channel and carry audio.
void connect_echo_and_send_audio()
{
    TestExecutor executor;
    stack::Configuration hiding;
    hiding.host_candidates = stack::HostCandidateMode::Obfuscated;
    TestPeer first{executor, hiding};
    TestPeer second{executor};
    auto const track = opus_track();
    auto const sender = first.connection->add_track(track);
    auto const channel = first.create_channel("chat");
    if (sender.is_error())
        return;
    connect_pair(first, second);
    if (!first.connected() || !second.connected())
        return;
    say("connected");
    if (!second.wait_until([&] { return !second.remote_channels.empty() && second.logs["chat"].open; }) || !first.wait_until([&] { return first.logs["chat"].open; }))
        return;
    (void)channel->send_text("ping");
    if (!second.wait_until([&] { return second.logs["chat"].messages.size() == 1; }))
        return;
    (void)second.remote_channels.front()->send_text("pong");
    if (!first.wait_until([&] { return first.logs["chat"].messages.size() == 1; }))
        return;
    say("echoed");
    (void)sender.value()->send(sender.value()->get_parameters());
    for (int frame = 0; frame < 10; ++frame) {
        stack::MediaSample sample;
        sample.data.assign(40, static_cast<std::uint8_t>(frame + 1));
        sample.duration = std::chrono::milliseconds(20);
        (void)track->write_sample(sample);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (second.wait_until([&] { return !second.remote_tracks.empty(); }))
        say("audio");
}

void create_without_network()
{
    TestExecutor executor;
    stack::Configuration configuration;
    configuration.host_candidates = stack::HostCandidateMode::None;
    TestPeer peer{executor, configuration};
    peer.create_channel("chat");
    auto const offer = peer.local_description_after_gathering(true);
    say("created");
    std::lock_guard lock{peer.mutex};
    say("candidates=" + std::to_string(peer.candidates.size()));
}

}

// Runs the stack in a child under the service's sandbox in debug mode, where
// every refusal and violation is reported on standard error.
void expect_under_sandbox(bool network, std::string const& expected)
{
    auto const child = TestSupport::run_in_child([&] {
        ::setenv("TARNWICK_SANDBOX_DEBUG", "1", 1);
        webrtc::stack::initialize_before_sandbox();
        if (auto applied = Tessaline::apply_service_sandbox({}, network); applied.is_error()) {
            auto const text = ByteString::formatted("{}", applied.error());
            (void)!::write(STDERR_FILENO, text.characters(), text.length());
            _exit(3);
        }
        if (network)
            connect_echo_and_send_audio();
        else
            create_without_network();
        // The stack thread runs on: leave without the static destructors.
        _exit(0);
    });
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
    EXPECT_EQ(child.standard_output, expected) << child.standard_error;
    EXPECT_EQ(child.standard_error.find("Sandbox violation"), std::string::npos) << child.standard_error;
    // Refused opens are reported as "read access to" or "write access to";
    // clone3's ENOSYS, which sends glibc to clone, is expected.
    EXPECT_EQ(child.standard_error.find(" access to "), std::string::npos) << child.standard_error;
}

TEST(StackUnderSandbox, ConnectionsConnectEchoAndCarryAudio)
{
    expect_under_sandbox(true, "connected\nechoed\naudio\n");
}

TEST(StackUnderSandbox, WithoutNetworkAConnectionIsCreatedAndGathersNothing)
{
    expect_under_sandbox(false, "created\ncandidates=0\n");
}
