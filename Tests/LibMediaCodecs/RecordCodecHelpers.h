/*
 * Turns records into encoded messages, hex text or a decoding outcome, and passes encoded messages
 * through a real socket. A record type needs a const encode() taking an encoder and a static
 * decode() taking a decoder, whose result can hold an error.
 */
#pragma once

#include "../LibIPC/MessageHelpers.h"
#include <AK/OwnPtr.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/System.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>

template<typename Record>
IPC::MessageBuffer encoded_record(Record const& record)
{
    return encoded_message([&](IPC::Encoder& encoder) { return record.encode(encoder); });
}

template<typename Record>
std::string encoded_hex(Record const& record)
{
    return hex_of(encoded_record(record).data().bytes());
}

// The text of a decoding error, or "ok".
template<typename Record>
std::string decoding_outcome(std::vector<u8> bytes, std::vector<int> fds = {})
{
    ReceivedMessage message{std::move(bytes), std::move(fds)};
    auto result = Record::decode(message.decoder);
    return result.is_error() ? error_text(result) : "ok";
}

// Carries an encoded message's bytes and descriptors over a real socket pair,
// as a transport would, and returns what the receiving end got.
inline std::unique_ptr<ReceivedMessage> delivered(IPC::MessageBuffer const& buffer)
{
    int ends[2];
    MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    auto sender = MUST(Core::LocalSocket::adopt_fd(ends[0]));
    auto receiver = MUST(Core::LocalSocket::adopt_fd(ends[1]));

    std::vector<int> sent_fds;
    // The descriptors keep the order of the attachments.
    for (auto const& attachment : buffer.attachments())
        sent_fds.push_back(attachment.fd());
    auto const bytes = buffer.data().bytes();
    // Sending finishes before receiving starts on the same thread, so the message has to fit into
    // the socket's buffer.
    EXPECT_EQ(MUST(sender->send_message(bytes, 0, {sent_fds.data(), sent_fds.size()})), bytes.size());

    // One byte more than was sent, so that a surplus byte would show in the result's size instead
    // of being cut off.
    std::vector<u8> received(bytes.size() + 1);
    Vector<int> received_fds;
    auto const arrived = MUST(receiver->receive_message({received.data(), received.size()}, 0, received_fds));
    received.resize(arrived.size());
    return std::make_unique<ReceivedMessage>(std::move(received), std::vector<int>(received_fds.begin(), received_fds.end()));
}
