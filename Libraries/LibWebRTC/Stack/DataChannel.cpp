/*
 * Carries the application's side of a data channel: it checks outgoing messages and close
 * requests, hands them to the connection, and brings events back to the handlers through a serial
 * queue. State, id and byte counts are atomics shared between the caller's thread and the stack
 * thread, while a mutex guards the handlers and the events held for them. Bytes are added to the
 * buffered amount in send and taken off in release_buffered.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/DataChannel.h>
#include <LibWebRTC/Stack/TextParsing.h>

namespace webrtc::stack {

DataChannel::DataChannel(std::weak_ptr<ConnectionCore> connection, std::shared_ptr<SerialQueue> queue, ak::String label, DataChannelInit init, bool remote)
    : m_connection(std::move(connection))
    , m_queue(std::move(queue))
    , m_label(std::move(label))
    , m_init(std::move(init))
    , m_remote(remote)
{
    if (m_init.negotiated_id)
        m_id.store(*m_init.negotiated_id);
}

std::optional<std::uint16_t> DataChannel::id() const
{
    auto const id = m_id.load();
    // Negative means no id yet; the 32-bit store keeps -1 apart from stream id 65535.
    if (id < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(id);
}

void DataChannel::set_id(std::uint16_t id)
{
    m_id.store(id);
}

void DataChannel::set_handlers(Handlers handlers)
{
    std::lock_guard lock{m_handlers_mutex};
    m_handlers = std::move(handlers);
    m_handlers_set = true;
    // The held events are queued under the same lock that emit takes, so a new event cannot
    // overtake them. This needs a push that does not run its task inline, as the task locks this
    // mutex too.
    for (auto& event : m_held_events) {
        m_queue->push([self = shared_from_this(), event = std::move(event)] {
            Handlers handlers;
            {
                std::lock_guard lock{self->m_handlers_mutex};
                handlers = self->m_handlers;
            }
            event(handlers);
        });
    }
    m_held_events.clear();
}

void DataChannel::emit(std::function<void(Handlers const&)> event)
{
    std::lock_guard lock{m_handlers_mutex};
    if (!m_handlers_set) {
        m_held_events.push_back(std::move(event));
        return;
    }
    m_queue->push([self = shared_from_this(), event = std::move(event)] {
        // Handlers are looked up when the event runs, so a later set_handlers also applies to
        // queued events. The copy lets the callback run without the lock and call set_handlers
        // itself.
        Handlers handlers;
        {
            std::lock_guard lock{self->m_handlers_mutex};
            handlers = self->m_handlers;
        }
        event(handlers);
    });
}

Result<void> DataChannel::send_text(std::string_view text)
{
    return send({reinterpret_cast<std::uint8_t const*>(text.data()), text.size()}, true);
}

Result<void> DataChannel::send_binary(std::span<std::uint8_t const> data)
{
    return send(data, false);
}

Result<void> DataChannel::send(std::span<std::uint8_t const> data, bool is_text)
{
    auto connection = m_connection.lock();
    if (!connection || m_state.load() != DataChannelState::Open)
        return StackError{"the data channel is not open"};
    auto const limit = connection->max_send_message_size();
    if (data.size() > limit) {
        ak::String message{"the message of "};
        append_decimal(message, data.size());
        message.append(" bytes is larger than the peer's max-message-size of ");
        append_decimal(message, limit);
        message.append(" bytes");
        return StackError{message};
    }
    // Counted before posting, since a release that came first would wrap the unsigned amount below
    // zero.
    m_buffered_amount.fetch_add(data.size());
    connection->post_send(shared_from_this(), ak::Vector<std::uint8_t>(data.begin(), data.end()), is_text);
    return {};
}

void DataChannel::release_buffered(std::uint64_t bytes)
{
    auto const before = m_buffered_amount.fetch_sub(bytes);
    auto const after = before - bytes;
    auto const threshold = m_low_threshold.load();
    // Fires on the crossing alone: with a threshold of 60, going from 100 to 50 emits, and going
    // on from 50 to 0 does not.
    if (before > threshold && after <= threshold) {
        emit([](Handlers const& handlers) {
            if (handlers.on_buffered_amount_low)
                handlers.on_buffered_amount_low();
        });
    }
}

void DataChannel::close(std::function<void(Result<void>)> done)
{
    // The outcome comes in order with the channel's events, never inline.
    auto finish = [queue = m_queue, done = std::move(done)](Result<void> outcome) {
        if (done)
            queue->push([done, outcome = std::make_shared<Result<void>>(std::move(outcome))] { done(std::move(*outcome)); });
    };
    auto const connection = m_connection.lock();
    if (!connection || connection->is_closed()) {
        finish(StackError{"the peer connection is closed"});
        return;
    }
    // Of two closes at once, one goes on and the other hears the first.
    auto state = m_state.load();
    // A failed exchange, which the weak form may also give without cause, loads the current state
    // into `state`, so the checks run again on it.
    do {
        if (state == DataChannelState::Closing) {
            finish(StackError{"the data channel is already closing"});
            return;
        }
        if (state == DataChannelState::Closed) {
            finish(StackError{"the data channel is closed"});
            return;
        }
    } while (!m_state.compare_exchange_weak(state, DataChannelState::Closing));
    connection->post_close_channel(shared_from_this(), std::move(finish));
}

}
