/*
 * Turns the bytes arriving on a transport into messages, runs them through the local stub and
 * posts the responses back. The read hook drains the transport into a pending queue, and
 * handle_messages takes that queue as one batch and works through it in order. A handler may start
 * another round of handling or shut the connection down, so each batch under way is registered
 * where shutdown can reach it. Handling and shutdown insist on the owner thread; posting does not.
 */
#include <AK/Format.h>
#include <AK/NonnullRefPtr.h>
#include <LibIPC/Connection.h>
#include <unistd.h>

namespace IPC {

ConnectionBase::ThreadId ConnectionBase::ThreadId::current()
{
    // Cached per thread so that later checks cost no system call; 0 is free to mean "not asked
    // yet" because no thread has that id.
    static thread_local pid_t t_id = 0;
    if (t_id == 0)
        t_id = gettid();
    return ThreadId{t_id};
}

bool ConnectionBase::ThreadId::is_current_thread() const
{
    return current().m_id == m_id;
}

ConnectionBase::ConnectionBase(Stub& local_stub, NonnullOwnPtr<TransportSocket> transport, u32 local_endpoint_magic)
    : m_owner_thread_id(ThreadId::current())
    , m_local_stub(local_stub)
    , m_transport(move(transport))
    , m_local_endpoint_magic(local_endpoint_magic)
{
    // The connection owns the transport, so the hook never outlives it.
    m_transport->set_up_read_hook([this] { on_transport_readable(); });
}

ConnectionBase::~ConnectionBase() = default;

void ConnectionBase::on_transport_readable()
{
    // Handling may drop the last other reference to the connection.
    NonnullRefPtr<ConnectionBase> protector{*this};
    VERIFY(m_owner_thread_id.is_current_thread());
    if (!m_is_shut_down) {
        bool const peer_closed = drain_messages_from_peer();
        // Both run after the handling below; a closed peer is shut down only
        // once everything it sent before has been handled.
        if (!m_unprocessed_messages.is_empty())
            deferred_invoke([this] { handle_messages(); });
        if (peer_closed)
            deferred_invoke([this] { shutdown(); });
    }
    handle_messages();
}

bool ConnectionBase::drain_messages_from_peer()
{
    bool parse_failed = false;
    bool peer_closed = m_transport->drain_received_messages([&](TransportSocket::Message&& received) {
        auto const bytes = received.bytes ? received.bytes->bytes() : ReadonlyBytes{};
        if (auto message = try_parse_message(bytes, received.attachments)) {
            m_unprocessed_messages.append(move(message));
            return;
        }
        dbgln("Failed to parse IPC message {:hex-dump}", bytes);
        parse_failed = true;
    });
    if (parse_failed) {
        dbgln("IPC::ConnectionBase ({:p}): Disconnecting peer after failing to parse a message", this);
        peer_closed = true;
    }
    return peer_closed;
}

void ConnectionBase::handle_messages()
{
    VERIFY(m_owner_thread_id.is_current_thread());
    if (m_is_shut_down)
        return;
    // A handler may drop the last other reference to the connection.
    NonnullRefPtr<ConnectionBase> protector{*this};

    // Taking the whole queue leaves the member empty, so messages that arrive while a handler runs
    // go there and cannot reallocate the vector this loop walks.
    Batch batch = move(m_unprocessed_messages);
    m_batches_being_handled.append(&batch);
    for (auto& position : batch) {
        if (!position)
            continue;
        handle_message(position.release_nonnull());
    }
    // Nested calls finish in reverse order, so the last entry is this call's own batch. It must go
    // before the batch leaves the stack.
    m_batches_being_handled.take_last();
}

void ConnectionBase::handle_message(NonnullOwnPtr<Message> message)
{
    // A message of the peer's endpoint was decoded only to be told apart
    // from garbage.
    if (message->endpoint_magic() != m_local_endpoint_magic)
        return;
    if (!m_transport->is_open())
        dbgln("Handling message while connection closed: {}", message->message_name());

    auto result = m_local_stub.handle(move(message));
    if (result.is_error()) {
        dbgln("IPC::ConnectionBase::handle_messages: {}", result.error());
        return;
    }
    auto response = result.release_value();
    // The handler may have closed the transport itself, in which case its response is dropped.
    if (!response || !m_transport->is_open())
        return;
    if (auto posted = post_message(move(*response)); posted.is_error())
        dbgln("IPC::ConnectionBase::handle_messages: {}", posted.error());
}

ErrorOr<void> ConnectionBase::post_message(MessageBuffer buffer)
{
    if (!m_transport->is_open())
        return Error::from_string_literal("Trying to post_message during IPC shutdown"sv);
    return m_transport->transfer_message(buffer);
}

void ConnectionBase::shutdown()
{
    VERIFY(m_owner_thread_id.is_current_thread());
    if (m_is_shut_down)
        return;
    // Set before anything else, so that a nested call, from die() for instance, returns at once
    // and die() runs a single time.
    m_is_shut_down = true;
    m_transport->close();
    m_unprocessed_messages.clear();
    // The positions are emptied but not removed: the handle_messages loops further up the stack
    // still iterate over these vectors and skip empty entries.
    for (auto* batch : m_batches_being_handled) {
        for (auto& position : *batch)
            position = nullptr;
    }
    die();
}

void ConnectionBase::shutdown_with_error(Error const& error)
{
    dbgln("IPC::ConnectionBase ({:p}) had an error ({}), disconnecting.", this, error);
    shutdown();
}

}
