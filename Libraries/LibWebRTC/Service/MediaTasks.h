#pragma once

#include <LibWebRTC/ServiceMessages.h>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace webrtc::stack {

class RemoteTrack;
class RtpReceiver;
class RtpSender;

}

namespace webrtc {

// Past this many messages waiting for the browser, incoming media and
// data-channel messages are not forwarded.
inline constexpr std::size_t pending_message_limit = 2048;
// A peer may send under any number of SSRCs; only this many are kept and
// logged as new.
inline constexpr std::size_t max_recorded_ssrcs = 64;

// Forwards each RTP packet of a remote audio track as RtpPacket, and ends
// with RemoteTrackEnded once the track ends.
asio::awaitable<void> forward_rtp(std::shared_ptr<stack::RemoteTrack>, PeerConnectionServiceClientProxy, std::uint64_t pc_id, std::uint64_t track_ssrc);
// Read the RTCP of a receiver or a sender and drop it, so that it never
// piles up in the stack, until it is stopped.
asio::awaitable<void> remote_track_task(std::shared_ptr<stack::RtpReceiver>);
asio::awaitable<void> rtp_sender_task(std::shared_ptr<stack::RtpSender>);

}
