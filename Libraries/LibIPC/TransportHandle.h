#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <AK/Vector.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/File.h>

namespace IPC {

class Decoder;
class Encoder;

// A transport handed to another process: its socket, with the bytes and
// descriptors already read from that socket but not yet claimed by a
// message, in arrival order.
class TransportHandle {
    AK_MAKE_NONCOPYABLE(TransportHandle);

public:
    TransportHandle(File socket, ByteBuffer unprocessed_bytes, Vector<Attachment> unprocessed_fds);
    TransportHandle(TransportHandle&&) = default;
    TransportHandle& operator=(TransportHandle&&) = default;

    File& socket() { return m_socket; }
    ByteBuffer const& unprocessed_bytes() const { return m_unprocessed_bytes; }
    Vector<Attachment>& unprocessed_fds() { return m_unprocessed_fds; }

    // Moves every descriptor into the message; the handle keeps none.
    ErrorOr<void> encode(Encoder&);
    static ErrorOr<TransportHandle> decode(Decoder&);

private:
    File m_socket;
    ByteBuffer m_unprocessed_bytes;
    Vector<Attachment> m_unprocessed_fds;
};

}
