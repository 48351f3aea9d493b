#pragma once

#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/OwnPtr.h>
#include <AK/Queue.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibCore/EventReceiver.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/Message.h>
#include <LibIPC/Stub.h>
#include <LibIPC/TransportSocket.h>
#include <sys/types.h>

namespace IPC {

// Joins one transport to the stub of the local endpoint. Received messages
// are decoded and handled on the thread that constructed the connection,
// whose event loop serves it; any thread may post.
//
// A peer that closes, or sends what neither endpoint decodes, has the
// messages it sent before handled first; then the connection shuts down.
class ConnectionBase : public Core::EventReceiver {
public:
    virtual ~ConnectionBase() override;

    virtual StringView class_name() const override { return "ConnectionBase"sv; }

    // Runs at the end of shutdown, once.
    virtual void die() { }
    virtual void disconnect() { shutdown(); }
    virtual void shutdown_with_error(Error const&);
    // Null when the bytes cannot be decoded.
    virtual OwnPtr<Message> try_parse_message(ReadonlyBytes, Queue<Attachment>&) = 0;

    // Any thread; the caller keeps the connection alive meanwhile.
    ErrorOr<void> post_message(MessageBuffer);

    // Owner thread.
    void handle_messages();
    void shutdown();

    bool is_shut_down() const { return m_is_shut_down; }
    TransportSocket& transport() { return *m_transport; }

protected:
    // Must run on the thread whose event loop will serve the connection.
    ConnectionBase(Stub& local_stub, NonnullOwnPtr<TransportSocket>, u32 local_endpoint_magic);

private:
    class ThreadId {
    public:
        static ThreadId current();
        bool is_current_thread() const;

    private:
        explicit ThreadId(pid_t id)
            : m_id(id)
        {
        }

        pid_t m_id;
    };

    // The messages of one handle_messages call. A position is empty once its
    // message is taken, or destroyed by a shutdown during an earlier handler.
    using Batch = Vector<OwnPtr<Message>>;

    void on_transport_readable();
    // True when the peer is gone or has to go.
    bool drain_messages_from_peer();
    void handle_message(NonnullOwnPtr<Message>);

    ThreadId m_owner_thread_id;
    Stub& m_local_stub;
    NonnullOwnPtr<TransportSocket> m_transport;
    Batch m_unprocessed_messages;
    // One entry for each handle_messages call under way, innermost last, so
    // that a shutdown inside a handler can destroy what no handler has seen.
    Vector<Batch*> m_batches_being_handled;
    u32 m_local_endpoint_magic{0};
    bool m_is_shut_down{false};
};

// A connection whose local stub serves LocalEndpoint and whose peer speaks
// PeerEndpoint.
template<typename LocalEndpoint, typename PeerEndpoint>
class Connection : public ConnectionBase {
protected:
    using ConnectionBase::ConnectionBase;
};

}
