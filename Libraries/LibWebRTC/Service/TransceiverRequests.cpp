/*
 * Handles the page's requests to add, redirect, stop and query transceivers. Registry entries are
 * copied out under the registry's lock and used after it is released, so no stack call here runs
 * while the lock is held. Unknown connections, kinds and transceivers end in an empty success,
 * while an exceeded limit, an unknown direction for an existing transceiver or a stack failure
 * becomes an Error. Adding registers the transceiver last, which is what lets the later requests
 * find it.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/TransceiverRequests.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    // The match is exact and case-sensitive: "video" gives Video, while "Video" gives nothing and
    // add_transceiver() drops the request.
    std::optional<stack::RtpCodecKind> transceiver_kind(std::string_view text)
    {
        if (text == "audio")
            return stack::RtpCodecKind::Audio;
        if (text == "video")
            return stack::RtpCodecKind::Video;
        return {};
    }

    // The transceiver under the id when the connection owns it.
    asio::awaitable<std::shared_ptr<stack::RtpTransceiver>> find_owned_transceiver(ServiceState& state, std::uint64_t pc_id, std::uint64_t transceiver_id)
    {
        // Declared outside the inner scope so that the copy outlives the lock, which is released
        // at the closing brace.
        std::optional<TransceiverEntry> entry;
        {
            auto registry = co_await state.registry.lock();
            entry = registry->find_transceiver(transceiver_id);
        }
        // Another connection's transceiver looks the same to the caller as an unknown id.
        if (!entry.has_value() || entry->owner != pc_id)
            co_return nullptr;
        co_return entry->transceiver;
    }

    // The SSRC of the sender's first encoding, or 0.
    std::uint32_t sending_ssrc(stack::RtpTransceiver const& transceiver)
    {
        auto const sender = transceiver.sender();
        if (!sender)
            return 0;
        return first_encoding_ssrc(sender->get_parameters());
    }

}

std::uint32_t first_encoding_ssrc(stack::RtpSendParameters const& parameters)
{
    // front() on an empty list would be undefined, so the emptiness check has to come first.
    return parameters.encodings.empty() ? 0 : parameters.encodings.front().ssrc;
}

asio::awaitable<Result<void>> add_transceiver(ServiceState& state, Requests::AddTransceiver request)
{
    // The limit is checked before anything is created, so a refused request leaves no transceiver
    // behind in the connection.
    bool admitted = false;
    {
        auto registry = co_await state.registry.lock();
        admitted = registry->admits_transceiver();
    }
    if (!admitted)
        co_return Error{too_many_transceivers};
    auto const connection = co_await find_peer_connection(state, request.pc_id);
    if (!connection)
        co_return Result<void>{};
    auto const kind_text = string_from_utf8_lossy_owned(std::move(request.kind));
    auto const kind = transceiver_kind(kind_text);
    if (!kind.has_value()) {
        log(LogLevel::Warn, service_log_target, "AddTransceiver: unknown kind ", kind_text);
        co_return Result<void>{};
    }
    auto const direction_text = string_from_utf8_lossy_owned(std::move(request.direction));
    auto direction = stack::media_direction_from_name(direction_text);
    // An unknown direction falls back to sendrecv here, whereas set_transceiver_direction()
    // refuses it with an error.
    if (!direction.has_value()) {
        log(LogLevel::Warn, service_log_target, "AddTransceiver: unknown direction ", direction_text);
        direction = stack::MediaDirection::SendRecv;
    }
    // Audio starts as sendrecv and video as recvonly whatever was asked; the
    // requested direction follows at once, so the next offer shows only it.
    auto const initial = *kind == stack::RtpCodecKind::Audio ? stack::MediaDirection::SendRecv : stack::MediaDirection::RecvOnly;
    auto added = connection->add_transceiver(*kind, stack::RtpTransceiverInit{initial, {}});
    if (added.is_error())
        co_return Error{added.error().message()};
    auto transceiver = added.release_value();
    // Set before the registry learns of the transceiver. For video asked to be "sendonly" it is
    // created as recvonly and turned to sendonly here.
    transceiver->set_direction(*direction);
    {
        auto registry = co_await state.registry.lock();
        // The pc_id stored here is the owner that find_owned_transceiver() later compares with a
        // request's pc_id.
        registry->insert_transceiver(request.transceiver_id, TransceiverEntry{request.pc_id, std::move(transceiver)});
    }
    co_return Result<void>{};
}

asio::awaitable<Result<void>> set_transceiver_direction(ServiceState& state, Requests::SetTransceiverDirection request)
{
    auto const transceiver = co_await find_owned_transceiver(state, request.pc_id, request.transceiver_id);
    if (!transceiver)
        co_return Result<void>{};
    auto const direction = stack::media_direction_from_name(string_from_utf8_lossy_owned(std::move(request.direction)));
    if (!direction.has_value())
        co_return Error{invalid_transceiver_direction};
    transceiver->set_direction(*direction);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> stop_transceiver(ServiceState& state, Requests::StopTransceiver request)
{
    // A stopped transceiver keeps its entry: the page may still name it.
    auto const transceiver = co_await find_owned_transceiver(state, request.pc_id, request.transceiver_id);
    if (!transceiver)
        co_return Result<void>{};
    auto const stopped = transceiver->stop();
    if (stopped.is_error())
        co_return Error{stopped.error().message()};
    co_return Result<void>{};
}

asio::awaitable<Result<void>> get_transceiver_ssrc(ServiceState& state, Requests::GetTransceiverSsrc request)
{
    std::optional<TransceiverEntry> entry;
    {
        auto registry = co_await state.registry.lock();
        entry = registry->find_transceiver(request.transceiver_id);
    }
    // No path returns early: a missing entry, a null transceiver, no sender or no encoding all
    // become 0, and a response is still posted.
    auto const ssrc = entry.has_value() && entry->transceiver ? sending_ssrc(*entry->transceiver) : 0;
    co_return sent(PeerConnectionServiceStub::post_get_transceiver_ssrc_response(state.client.transport(), ssrc));
}

}
