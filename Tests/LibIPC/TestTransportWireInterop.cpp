/*
 * Sends messages between a real TransportSocket and a peer built here from the wire:: pieces, once
 * in each direction. One test encodes with wire::Encoder, frames by hand and decodes what the
 * transport delivers; the other encodes with IPC::Encoder and reads the transport's frames on a
 * thread that fills a queue. Both use a short text and one over the inline payload limit, with 130
 * descriptors, more than one send takes. The reader thread runs until its socket ends, so the
 * transport has to close before the join.
 */
#include "MessageHelpers.h"
#include "TransportHelpers.h"
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Encoder.h>
#include <LibIPC/Wire/Memfd.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <LibIPC/Wire/Socket.h>
#include <gtest/gtest.h>

using namespace TransportTest;
using wire::OwnedFd;

// The second half speaks the transport's frames with its own pieces: these
// tests play its sender and its reader the way a transport of that half is
// built, against a real TransportSocket on the other end.
namespace {

constexpr u32 endpoint_magic = 0x5A7F4F13;

// A stream socket may take part of the data, so this loops until header and payload are out. The
// descriptors go with the first send alone; attaching them again would deliver them twice.
void send_all(int socket, std::vector<u8> const& header, std::span<wire::Byte const> payload, std::span<int const> fds)
{
    iovec data[2] = {{const_cast<u8*>(header.data()), header.size()}, {const_cast<wire::Byte*>(payload.data()), payload.size()}};
    std::size_t const total = header.size() + payload.size();
    std::size_t sent = 0;
    while (sent < total) {
        std::vector<iovec> rest;
        // Bytes already sent are skipped part by part. With a 12-byte header, 5 bytes of payload
        // and 14 sent, the header uses up 12 of the skip and the payload goes on from offset 2
        // with 3 bytes.
        std::size_t skip = sent;
        for (auto const& part : data) {
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            rest.push_back({static_cast<u8*>(part.iov_base) + skip, part.iov_len - skip});
            skip = 0;
        }
        auto count = wire::socket::send_with_fds(socket, rest, sent == 0 ? fds : std::span<int const>{});
        ASSERT_FALSE(count.is_error());
        sent += count.value();
    }
}

// Frames one encoded message as a sender of the second half does.
void send_flat_message(int socket, wire::Encoder& encoder)
{
    auto& bytes = encoder.bytes();
    ak::Vector<OwnedFd> fds = std::move(encoder.fds());
    u8 type = 0;
    std::span<wire::Byte const> payload{bytes.data(), bytes.size()};
    // A payload over 65536 bytes travels in a memfd. Its descriptor goes last, where the reader
    // takes it off, and no payload bytes follow the header, though the header still gives the full
    // size.
    if (bytes.size() > 65536) {
        auto file = wire::socket::create_payload_memfd(payload);
        ASSERT_FALSE(file.is_error());
        fds.push_back(file.release_value());
        type = 2;
        payload = {};
    }
    std::vector<int> raw;
    for (auto const& fd : fds)
        raw.push_back(fd.get());
    // The final frame keeps 1 to 128 descriptors and full groups of 128 go ahead. For 130, 129 %
    // 128 + 1 = 2 stay and 128 go ahead; for exactly 128, none go ahead.
    std::size_t const ahead = raw.empty() ? 0 : raw.size() - ((raw.size() - 1) % 128 + 1);
    for (std::size_t start = 0; start < ahead; start += 128)
        send_all(socket, frame_header(1, 0, 128), {}, std::span<int const>(raw).subspan(start, 128));
    // The count here covers the groups sent ahead too, so the reader knows how many to take from
    // its ring for this message.
    send_all(socket, frame_header(type, static_cast<u32>(bytes.size()), static_cast<u32>(raw.size())), payload, std::span<int const>(raw).subspan(ahead));
}

// Reads frames as a reader of the second half does and queues whole
// messages; returns when the peer closes.
void read_flat_messages(int socket, wire::MessageQueue& queue)
{
    wire::socket::ReceiveControlBuffer control;
    wire::FdQueue ring;
    // Reads can end in the middle of a frame, so leftover bytes are kept for the next round.
    std::vector<u8> unprocessed;
    while (true) {
        wire::Byte buffer[4096];
        ak::Vector<OwnedFd> fds;
        auto count = wire::socket::recv_with_fds(socket, control, buffer, fds);
        if (count.is_error() || count.value() == 0)
            break;
        unprocessed.insert(unprocessed.end(), buffer, buffer + count.value());
        wire::extend_fd_ring(ring, std::move(fds));
        std::size_t index = 0;
        while (unprocessed.size() - index >= 12) {
            auto header = IPC::TransportMessageHeader::read_from(unprocessed.data() + index);
            // A type 1 frame is a bare header: its descriptors joined the ring when they were
            // received and wait there for the message that counts them.
            if (header.type == 1) {
                index += 12;
                continue;
            }
            std::size_t const frame_size = 12 + (header.type == 0 ? header.payload_size : 0);
            // A message is taken when both its bytes and its descriptors are in. Otherwise the
            // frame stays unread from its header on and is parsed again after the next receive.
            if (unprocessed.size() - index < frame_size || ring.size() < header.fd_count)
                break;
            wire::MessageRecord record;
            record.fds = wire::socket::take_received_fds(ring, header.fd_count);
            if (header.type == 0) {
                record.bytes.assign(unprocessed.begin() + index + 12, unprocessed.begin() + index + frame_size);
            } else {
                // The payload file is the last descriptor; removing it leaves the record with just
                // the message's own.
                auto file = std::move(record.fds.back());
                record.fds.pop_back();
                auto payload = wire::read_payload_from_memfd(std::move(file), header.payload_size);
                ASSERT_FALSE(payload.is_error());
                record.bytes = payload.release_value();
            }
            queue.push(std::move(record));
            index += frame_size;
        }
        unprocessed.erase(unprocessed.begin(), unprocessed.begin() + index);
    }
    queue.close();
}

std::string large_text() { return std::string(100000, 'x') + "end"; }

TEST(TransportWireInterop, FlatSenderToTransportReceiver)
{
    TransportPair pair;
    for (std::string const& text : {"small"s, large_text()}) {
        wire::Encoder encoder;
        u32 const header[2] = {endpoint_magic, 3};
        encoder.write_bytes({reinterpret_cast<wire::Byte const*>(header), sizeof(header)});
        ASSERT_FALSE(encoder.encode_string(text).is_error());
        // With 130 descriptors one group of 128 goes ahead, leaving 2 for the small message and 3
        // for the large one, whose payload file is added.
        for (u32 i = 0; i < 130; ++i)
            encoder.encode_fd(OwnedFd{numbered_file(i)});
        send_flat_message(pair.peer, encoder);

        std::vector<Received> messages;
        EXPECT_FALSE(drain_until(*pair.transport, messages, 1));
        ASSERT_EQ(messages.size(), 1u);
        auto& message = messages[0];
        ReceivedMessage received(message.bytes);
        for (auto& fd : message.fds)
            received.attachments.enqueue(move(fd));
        auto& decoder = received.decoder;
        EXPECT_EQ(MUST(decoder.decode<u32>()), endpoint_magic);
        EXPECT_EQ(MUST(decoder.decode<i32>()), 3);
        auto decoded = MUST(decoder.decode_byte_string());
        EXPECT_EQ(std::string(decoded.characters(), decoded.length()), text);
        for (u32 i = 0; i < 130; ++i)
            EXPECT_EQ(number_of_file(MUST(decoder.decode_file()).fd()), i);
    }
}

TEST(TransportWireInterop, TransportSenderToFlatReader)
{
    TransportPair pair;
    wire::MessageQueue queue;
    std::thread reader([&] { read_flat_messages(pair.peer, queue); });
    for (std::string const& text : {"small"s, large_text()}) {
        IPC::MessageBuffer buffer;
        IPC::Encoder encoder{buffer};
        MUST(encoder.encode<u32>(endpoint_magic));
        MUST(encoder.encode<i32>(5));
        MUST(encoder.encode_string_view(view_of(text)));
        for (u32 i = 0; i < 130; ++i) {
            auto file = IPC::File::adopt_fd(numbered_file(i));
            MUST(encoder.encode_file(file));
        }
        MUST(pair.transport->transfer_message(buffer));

        auto record = queue.pop_wait();
        ASSERT_TRUE(record.has_value());
        wire::FdQueue fds;
        for (auto& fd : record->fds)
            fds.push_back(std::move(fd));
        wire::Decoder decoder({record->bytes.data(), record->bytes.size()}, std::move(fds));
        auto header = decoder.decode_message_header();
        ASSERT_FALSE(header.is_error());
        EXPECT_EQ(header.value().endpoint_magic, endpoint_magic);
        EXPECT_EQ(header.value().message_id, 5u);
        auto decoded = decoder.decode_string();
        ASSERT_FALSE(decoded.is_error());
        EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), text);
        for (u32 i = 0; i < 130; ++i) {
            auto fd = decoder.take_fd();
            ASSERT_FALSE(fd.is_error());
            EXPECT_EQ(number_of_file(fd.value().get()), i);
        }
    }
    // The close ends the read loop, which in turn closes the queue; a join before it would not
    // return.
    pair.transport->close();
    reader.join();
    EXPECT_FALSE(queue.pop_wait().has_value());
}

}
