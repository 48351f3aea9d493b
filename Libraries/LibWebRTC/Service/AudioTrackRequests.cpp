/*
 * Adds audio senders to a peer connection, feeds them encoded frames and takes them off again.
 * Adding puts a sample track on a stack sender, then registers the transceiver found to carry it
 * and the audio sender under the same sender_id; the frame handler looks up the latter to reach
 * the track, and removal looks it up to reach the sender. The registry is the state the handlers
 * share, and its lock is held just for lookups and updates, not during calls that change the
 * stack.
 */
#include <LibWebRTC/Service/AudioTrackRequests.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/MediaTasks.h>
#include <LibWebRTC/Service/TransceiverRequests.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    constexpr std::string_view sender_of_another_peer = "Sender belongs to another peer";

    stack::RtpCodecCapability opus_capability()
    {
        return {ak::String{"audio/opus"}, 48000, 2, {}, {}};
    }

    ak::String numbered(std::string_view prefix, std::uint64_t number)
    {
        ak::String text{prefix};
        detail::append_log_part(text, number);
        return text;
    }

    // Why a new audio sender may not be admitted, if it may not.
    std::optional<Error> refusal_of_new_sender(PeerConnectionRegistry const& registry, std::uint64_t sender_id)
    {
        if (!registry.admits_audio_sender())
            return Error{"Too many audio senders"};
        // Reusing the transceiver already registered under the id adds no
        // entry; any other adds one, and repeated add and remove with fresh
        // ids must not grow the table without bound.
        if (!registry.find_transceiver(sender_id) && !registry.admits_transceiver())
            return Error{too_many_transceivers};
        // Empty means admitted; the caller sends back an Error if there is one.
        return {};
    }

    // The new track on the sender of the transceiver registered under the
    // sender_id, or on a sender the stack picks.
    stack::Result<std::shared_ptr<stack::RtpSender>> place_track(stack::PeerConnection& connection, std::optional<TransceiverEntry> const& registered, std::shared_ptr<stack::LocalSampleTrack> track)
    {
        if (!registered)
            return connection.add_track(std::move(track));
        // The registered transceiver keeps its sender and just the track is swapped, so the sender
        // returned here is still the one that transceiver carries.
        auto sender = registered->transceiver->sender();
        auto const replaced = sender->replace_track(std::move(track));
        if (replaced.is_error())
            return replaced.error();
        return sender;
    }

    // Finds the transceiver by the address of its sender, because add_track hands back the sender
    // alone; null when no transceiver of the connection has it.
    std::shared_ptr<stack::RtpTransceiver> carrying_transceiver(stack::PeerConnection const& connection, stack::RtpSender const* sender)
    {
        for (auto const& transceiver : connection.transceivers()) {
            if (transceiver->sender().get() == sender)
                return transceiver;
        }
        return nullptr;
    }

}

stack::MediaSample encoded_frame_sample(ak::Vector<std::uint8_t> frame, std::uint32_t duration_us, std::chrono::system_clock::time_point now)
{
    stack::MediaSample sample;
    sample.data = std::move(frame);
    sample.timestamp = now;
    // Split into whole seconds and a remainder in nanoseconds: 2500000 gives 2 s plus 500000 *
    // 1000 = 500000000 ns, and 20000 gives 0 s plus 20000000 ns.
    sample.duration = std::chrono::seconds{duration_us / 1000000} + std::chrono::nanoseconds{std::uint64_t{duration_us % 1000000} * 1000};
    return sample;
}

asio::awaitable<Result<void>> add_audio_track(ServiceState& state, Requests::AddAudioTrack request)
{
    bool already_added = false;
    std::optional<Error> refusal;
    {
        auto registry = co_await state.registry.lock();
        already_added = registry->find_audio_sender(request.sender_id).has_value();
        if (!already_added)
            refusal = refusal_of_new_sender(*registry, request.sender_id);
    }
    // A repeated request for a registered sender_id succeeds without touching the stack, and posts
    // no second audio_track_added.
    if (already_added)
        co_return Result<void>{};
    if (refusal)
        co_return std::move(*refusal);
    auto const connection = co_await find_peer_connection(state, request.pc_id);
    // An unknown pc_id is no error: the request ends here with nothing registered and nothing
    // posted to the client.
    if (!connection)
        co_return Result<void>{};
    // The last name is built from the pc_id, so tracks added to the same connection share it,
    // while the one before it differs by sender_id.
    auto track = std::make_shared<stack::LocalSampleTrack>(opus_capability(), numbered("audio-", request.sender_id), numbered("tarnwick-stream-", request.pc_id));

    std::optional<TransceiverEntry> registered;
    {
        auto registry = co_await state.registry.lock();
        registered = registry->find_transceiver(request.sender_id);
    }
    // Checked before place_track, which would otherwise replace the track on a sender that belongs
    // to another connection.
    if (registered && registered->owner != request.pc_id)
        co_return Error{sender_of_another_peer};
    // The track is copied in, not moved, because the audio sender entry below needs it too: frames
    // are written to that same object.
    auto placed = place_track(*connection, registered, track);
    // A refusal by the stack is logged but does not fail the request; the client gets no
    // audio_track_added for it.
    if (placed.is_error()) {
        log(LogLevel::Warn, service_log_target, "pc.add_track: ", placed.error().message());
        co_return Result<void>{};
    }
    auto const sender = placed.release_value();

    // The sender_id names the transceiver too, for GetTransceiverSsrc and for
    // a later AddAudioTrack with the same id.
    if (auto carrier = carrying_transceiver(*connection, sender.get())) {
        auto registry = co_await state.registry.lock();
        registry->insert_transceiver(request.sender_id, TransceiverEntry{request.pc_id, std::move(carrier)});
    }

    auto const parameters = sender->get_parameters();
    auto const ssrc = first_encoding_ssrc(parameters);
    auto const started = sender->send(parameters);
    // A reused sender may be sending already, which is expected and not logged. The case is told
    // apart by the message text, so this string must match the stack's wording exactly. Other
    // failures are logged as well, and the sender is registered regardless.
    if (started.is_error() && started.error().message() != "Send has already been called")
        log(LogLevel::Warn, service_log_target, "rtp_sender.send (forcing bind): ", started.error().message());
    spawn_on_workers(state.stack_workers, rtp_sender_task(sender));
    {
        auto registry = co_await state.registry.lock();
        // Registered before the client is told, so that a frame sent in answer to
        // audio_track_added finds its track.
        registry->insert_audio_sender(request.sender_id, AudioSenderEntry{sender, std::move(track), request.pc_id});
    }
    log(LogLevel::Info, service_log_target, "AddAudioTrack pc_id=", request.pc_id, " sender_id=", request.sender_id, " ssrc=", ssrc);
    co_return sent(state.client.post_audio_track_added(request.pc_id, request.sender_id, ssrc));
}

asio::awaitable<Result<void>> audio_track_encoded_frame(ServiceState& state, Requests::AudioTrackEncodedFrame request)
{
    // Shared ownership is taken under the lock and used after it, so the track outlives a
    // RemoveTrack that runs before the write.
    std::shared_ptr<stack::LocalSampleTrack> track;
    {
        auto registry = co_await state.registry.lock();
        if (auto entry = registry->find_audio_sender(request.sender_id))
            track = std::move(entry->track);
    }
    // A frame for an unregistered sender_id is dropped, and the request still succeeds.
    if (!track) {
        log(LogLevel::Debug, service_log_target, "audio_track_encoded_frame: no AudioSender for sender_id=", request.sender_id);
        co_return Result<void>{};
    }
    // Read before the data is moved into the sample, since the trace line below still needs the
    // length.
    auto const length = request.data.size();
    auto const written = track->write_sample(encoded_frame_sample(std::move(request.data), request.duration_us, std::chrono::system_clock::now()));
    if (written.is_error())
        log(LogLevel::Debug, service_log_target, "audio_track_encoded_frame write_sample failed: ", written.error().message());
    else
        log(LogLevel::Trace, service_log_target, "audio_track_encoded_frame sender_id=", request.sender_id, " duration_us=", request.duration_us, " len=", length);
    co_return Result<void>{};
}

// The entry goes only once the stack has let go of the sender: a refused
// removal leaves it registered, so its frames still reach the peer and a
// later RemoveTrack can still remove it.
asio::awaitable<Result<void>> remove_track(ServiceState& state, Requests::RemoveTrack request)
{
    std::optional<AudioSenderEntry> entry;
    {
        auto registry = co_await state.registry.lock();
        entry = registry->find_audio_sender(request.sender_id);
    }
    // An unknown sender_id skips straight to the log line and succeeds, so removing twice does no
    // harm.
    if (entry) {
        if (entry->owner != request.pc_id)
            co_return Error{sender_of_another_peer};
        auto const connection = co_await find_peer_connection(state, request.pc_id);
        // With the connection gone there is no stack sender to detach, and the entry is simply
        // dropped.
        if (connection) {
            auto const removed = connection->remove_track(entry->sender);
            if (removed.is_error())
                co_return Error{removed.error().message()};
        }
        auto registry = co_await state.registry.lock();
        registry->remove_audio_sender(request.sender_id);
    }
    log(LogLevel::Info, service_log_target, "RemoveTrack pc_id=", request.pc_id, " sender_id=", request.sender_id);
    co_return Result<void>{};
}

}
