#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

namespace webrtc {

// The browser encodes a page's audio as Opus and hands it over one frame at
// a time; each audio sender is named by the browser's sender_id.
asio::awaitable<Result<void>> add_audio_track(ServiceState&, Messages::PeerConnectionService::AddAudioTrack);
asio::awaitable<Result<void>> audio_track_encoded_frame(ServiceState&, Messages::PeerConnectionService::AudioTrackEncodedFrame);
asio::awaitable<Result<void>> remove_track(ServiceState&, Messages::PeerConnectionService::RemoveTrack);

// The sample written for one encoded frame that plays for duration_us
// microseconds, stamped with the given wall-clock time.
stack::MediaSample encoded_frame_sample(ak::Vector<std::uint8_t> frame, std::uint32_t duration_us, std::chrono::system_clock::time_point now);

}
