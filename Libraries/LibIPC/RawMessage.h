#pragma once

#include <AK/RefPtr.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/Message.h>
#include <LibIPC/ReceivedMessageBytes.h>

namespace IPC {

// A received message kept undecoded, with its bytes and descriptors; the
// descriptors it still holds are closed with it.
class RawMessage final : public Message {
public:
    RawMessage(u32 endpoint_magic, i32 message_id, StringView message_name, RefPtr<ReceivedMessageBytes> bytes, Vector<Attachment> attachments)
        : m_endpoint_magic(endpoint_magic)
        , m_message_id(message_id)
        , m_message_name(message_name)
        , m_bytes(move(bytes))
        , m_attachments(move(attachments))
    {
    }

    u32 endpoint_magic() const override { return m_endpoint_magic; }
    i32 message_id() const override { return m_message_id; }
    StringView message_name() const override { return m_message_name; }
    // What arrived undecoded has no fields to write back.
    ErrorOr<MessageBuffer> encode() override;

    ReadonlyBytes bytes() const { return m_bytes ? m_bytes->bytes() : ReadonlyBytes{}; }
    Vector<Attachment>& attachments() { return m_attachments; }

private:
    u32 m_endpoint_magic{0};
    i32 m_message_id{0};
    StringView m_message_name;
    RefPtr<ReceivedMessageBytes> m_bytes;
    // Declared after the bytes, so that the descriptors are closed first.
    Vector<Attachment> m_attachments;
};

}
