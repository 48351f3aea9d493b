#pragma once

#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/MessageData.h>

namespace IPC {

// The frame format counts a message's bytes and descriptors in 32 bits, and
// a receiver queues at most this many descriptors for one message.
constexpr u64 MAX_MESSAGE_PAYLOAD_SIZE = 4294967295;
constexpr size_t MAX_MESSAGE_FD_COUNT = 16000;

// One encoded message: its bytes (endpoint magic, message id, then the
// fields) and its descriptors in field order. Descriptors still held when it
// is destroyed are closed.
class MessageBuffer {
    AK_MAKE_NONCOPYABLE(MessageBuffer);

public:
    MessageBuffer() = default;
    MessageBuffer(MessageBuffer&&) = default;
    MessageBuffer& operator=(MessageBuffer&&) = default;
    ~MessageBuffer() = default;

    MessageData const& data() const { return m_data; }
    Vector<Attachment>& attachments() { return m_attachments; }
    Vector<Attachment> const& attachments() const { return m_attachments; }

    ErrorOr<void> append_data(u8 const* bytes, size_t length) { return m_data.try_append(bytes, length); }
    // The attachment is closed when it cannot be kept.
    ErrorOr<void> append_attachment(Attachment attachment) { return m_attachments.try_append(move(attachment)); }

    // Hands the bytes to the transport, leaving this buffer without bytes. A
    // message beyond the limits is a bug of its sender, not something to send.
    MessageData take_data_for_transfer();

private:
    MessageData m_data;
    Vector<Attachment> m_attachments;
};

// A message of some endpoint, decoded from what a peer sent or made to be
// sent. The generated message classes derive from it.
class Message {
public:
    virtual ~Message() = default;

    virtual u32 endpoint_magic() const = 0;
    virtual i32 message_id() const = 0;
    // The endpoint's name, "::" and the message's, as "Orvendel::Flush".
    virtual StringView message_name() const = 0;
    // Not const: a field that carries a transport hands its descriptors to
    // the buffer, and the message keeps none.
    virtual ErrorOr<MessageBuffer> encode() = 0;

protected:
    Message() = default;
};

}
