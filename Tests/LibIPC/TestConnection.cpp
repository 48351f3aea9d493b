/*
 * Tests a service-side IPC connection over a socket pair. A test writes frames on the bare peer
 * end and pumps the loop, which lets the connection read and dispatch them to TestConnection,
 * whose handlers record each call as a line of text. The tests then compare those lines, the bytes
 * that come back on the peer end, and the log captured from standard error. TearDown ends the
 * connection while the fixture's loop still exists, since pending deferred calls need that loop to
 * run.
 */
#include "ConnectionHelpers.h"
#include <AK/NonnullRefPtr.h>
#include <ExpectFailure.h>
#include <LibCore/EventLoop.h>
#include <LibIPC/ConnectionFromClient.h>
#include <LibIPC/ConnectionTestClientEndpoint.h>
#include <LibIPC/ConnectionTestServerEndpoint.h>
#include <gtest/gtest.h>
#include <thread>

using namespace ConnectionTest;
using namespace std::chrono_literals;

namespace {

namespace Server = Messages::ConnectionTestServer;

// The service's side: records what it handles, in order.
class TestConnection final : public IPC::ConnectionFromClient<ConnectionTestClientEndpoint, ConnectionTestServerEndpoint> {
public:
    static NonnullRefPtr<TestConnection> create(NonnullOwnPtr<IPC::TransportSocket> transport)
    {
        // A new object starts with one reference, which adopt_ref takes over without adding
        // another.
        return adopt_ref(*new TestConnection(move(transport)));
    }

    StringView class_name() const override { return "TestConnection"sv; }

    void note(u32 value) override
    {
        // Recorded before the callback runs: a callback that shuts the connection down appends
        // "die", which has to come after this entry.
        events.push_back("note " + std::to_string(value));
        if (on_note)
            on_note(value);
    }
    Server::EchoResponse echo(ByteString text) override
    {
        // The text is copied into the record first, because the next line moves it into the
        // response.
        events.push_back("echo " + std::string(text.view().characters_without_null_termination(), text.length()));
        return Server::EchoResponse{move(text)};
    }
    void die() override { events.push_back("die"); }

    std::vector<std::string> events;
    std::function<void(u32)> on_note;

private:
    // The 7 is the client id that ErrorLineNamesTheClient looks for in the log as "(id=7)".
    explicit TestConnection(NonnullOwnPtr<IPC::TransportSocket> transport)
        : ConnectionFromClient(move(transport), 7)
    {
    }
};

std::vector<u8> note(u32 value) { return encoded(Server::Note{value}); }
std::vector<u8> echo(char const* text) { return encoded(Server::Echo{ByteString{text}}); }

// A message with the server's magic and an id it does not declare.
std::vector<u8> undeclared_message() { return from_hex("de c0 57 7e 63 00 00 00"); }

class ConnectionTest : public ::testing::Test {
protected:
    void TearDown() override { end_connection(*connection); }

    bool died() const
    {
        auto const& events = connection->events;
        return std::find(events.begin(), events.end(), "die") != events.end();
    }

    // Members are built in this order: the connection takes its transport from the peer, which can
    // give it away only once, and both need the loop.
    Core::EventLoop loop;
    PeerSocket peer;
    NonnullRefPtr<TestConnection> connection{TestConnection::create(peer.take_transport())};
};

TEST_F(ConnectionTest, UndecodableMessageEndsConnectionAfterTheOthersOfItsBatch)
{
    StandardErrorCapture log;
    // The bad message sits in the middle of one batch. The note behind it is still handled, and
    // the connection dies only after that.
    peer.send({note(1), undeclared_message(), note(3)});
    ASSERT_TRUE(pump_until([&] { return died(); }));

    EXPECT_EQ(connection->events, (std::vector<std::string>{"note 1", "note 3", "die"}));
    EXPECT_TRUE(connection->is_shut_down());
    EXPECT_TRUE(peer.sees_end_of_stream());
    // Reading the log also gives standard error back, so the capture ends here. The text is kept
    // because several checks use it.
    auto const text = log.text();
    // Both endpoints try the message. The server's recognises its own magic but not the id 0x63,
    // while the client's already stops at the magic.
    EXPECT_NE(text.find("Failed to parse IPC message:\n"
                        "  Local endpoint error: Failed to decode ConnectionTestServer message\n"
                        "  Peer endpoint error: Endpoint magic number mismatch, not my message!\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Failed to parse IPC message dec0577e63000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): Disconnecting peer after failing to parse a message"), std::string::npos) << text;
}

TEST_F(ConnectionTest, ShutdownInsideHandlerDropsTheRestOfTheBatch)
{
    // Shuts down from within the first handler, when the other three notes have arrived but have
    // not been dispatched.
    connection->on_note = [&](u32) { connection->shutdown(); };
    peer.send({note(1), note(2), note(3), note(4)});
    ASSERT_TRUE(pump_until([&] { return died(); }));
    // Gives a wrongly kept note time to show up, as "die" alone does not prove that nothing
    // follows it.
    pump_for(50ms);

    EXPECT_EQ(connection->events, (std::vector<std::string>{"note 1", "die"}));
    EXPECT_TRUE(peer.sees_end_of_stream());
}

TEST_F(ConnectionTest, DieRunsOnceAndPostingAfterShutdownFails)
{
    // Three ways to end the same connection, one after another; only the first may call die().
    connection->shutdown();
    connection->shutdown();
    connection->disconnect();
    EXPECT_EQ(connection->events, (std::vector<std::string>{"die"}));

    auto posted = connection->post_message(MUST(Server::Note{1}.encode()));
    ASSERT_TRUE(posted.is_error());
    EXPECT_EQ(error_text(posted), "Trying to post_message during IPC shutdown");
    // Proxies drop such a message without a word.
    connection->post_noted(5);
    EXPECT_TRUE(peer.sees_end_of_stream());
}

TEST_F(ConnectionTest, PeerClosingHasItsLastMessagesHandledBeforeDie)
{
    // What was written before the close stays readable in the socket, so both notes must be
    // handled before the end of the stream counts.
    peer.send({note(1), note(2)});
    peer.close();
    ASSERT_TRUE(pump_until([&] { return died(); }));
    EXPECT_EQ(connection->events, (std::vector<std::string>{"note 1", "note 2", "die"}));
}

TEST_F(ConnectionTest, SynchronousRequestIsAnsweredOnTheWire)
{
    peer.send({echo("hello")});
    auto const response = peer.receive();
    ASSERT_TRUE(response.has_value());
    // Little-endian fields: the server's magic, message id 3, the length 5, then the letters of
    // "hello".
    EXPECT_EQ(hex_of({response->bytes.data(), response->bytes.size()}),
        "de c0 57 7e 03 00 00 00 05 00 00 00 68 65 6c 6c 6f");
    EXPECT_TRUE(response->fds.empty());
}

TEST_F(ConnectionTest, PostedMessageReachesThePeer)
{
    connection->post_noted(0x01020304);
    auto const message = peer.receive();
    ASSERT_TRUE(message.has_value());
    // The client's magic, message id 1, and the value 0x01020304 with its lowest byte first.
    EXPECT_EQ(hex_of({message->bytes.data(), message->bytes.size()}), "1e c1 57 7e 01 00 00 00 04 03 02 01");
}

TEST_F(ConnectionTest, PeerEndpointMessageIsDroppedAndHandlerErrorIsLogged)
{
    StandardErrorCapture log;
    // Neither message is a request to the server: one belongs to the client's endpoint, and the
    // other carries the server's magic but is a response. Both decode, so the connection stays up.
    auto const peer_message = encoded(Messages::ConnectionTestClient::Noted{9});
    auto const response_message = encoded(Server::EchoResponse{ByteString{"x"}});
    peer.send({peer_message, response_message, note(5)});
    // The note is last in the batch, so once it is recorded the two messages ahead of it have been
    // dealt with.
    ASSERT_TRUE(pump_until([&] { return !connection->events.empty(); }));
    pump_for(50ms);

    EXPECT_EQ(connection->events, (std::vector<std::string>{"note 5"}));
    EXPECT_FALSE(connection->is_shut_down());
    EXPECT_NE(log.text().find("IPC::ConnectionBase::handle_messages: Unknown message ID for ConnectionTestServer endpoint\n"), std::string::npos);
}

TEST_F(ConnectionTest, RequestHandledAfterTransportClosedIsNotAnswered)
{
    StandardErrorCapture log;
    // Closes only the transport, without shutting the connection down. The echo from the same
    // batch is therefore still handled, but its response has nowhere to go and is logged instead.
    connection->on_note = [&](u32) { connection->transport().close(); };
    peer.send({note(1), echo("late")});
    ASSERT_TRUE(pump_until([&] { return connection->events.size() == 2; }));

    EXPECT_EQ(connection->events[1], "echo late");
    EXPECT_NE(log.text().find("Handling message while connection closed: ConnectionTestServer::Echo\n"), std::string::npos);
    EXPECT_TRUE(peer.sees_end_of_stream());
}

TEST_F(ConnectionTest, ErrorLineNamesTheClient)
{
    StandardErrorCapture log;
    connection->shutdown_with_error(Error::from_string_literal("boom"sv));
    EXPECT_EQ(connection->events, (std::vector<std::string>{"die"}));
    auto const text = log.text();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the log begins with the class name. The address after "0x" differs between runs.
    EXPECT_EQ(text.rfind("TestConnection(0x", 0), 0u) << text;
    EXPECT_NE(text.find(") (id=7) had an error (boom), disconnecting.\n"), std::string::npos) << text;
}

TEST(ConnectionOwnerThread, ShutdownFromAnotherThreadStopsTheProcess)
{
    EXPECT_TRUE(TestSupport::stops_verifying(
        [] {
            // Everything is created inside the lambda, so the thread running it becomes the
            // connection's owner and the std::thread is the foreign one.
            Core::EventLoop loop;
            PeerSocket peer;
            auto connection = TestConnection::create(peer.take_transport());
            std::thread([&] { connection->shutdown(); }).join();
        },
        "m_owner_thread_id.is_current_thread()", "Libraries/LibIPC/Connection.cpp"));
}

}
