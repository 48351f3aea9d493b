#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

namespace webrtc::stack {

class DataChannel;

}

namespace webrtc {

// A message that would raise its channel's unsent data above this is not
// sent; the channel is closed instead.
inline constexpr std::uint64_t data_channel_send_limit = 16 * 1024 * 1024;
// Across all channels of the service: 16 MiB per channel would otherwise
// admit 16 GiB for 1024 channels.
inline constexpr std::uint64_t service_send_limit = 256 * 1024 * 1024;

inline constexpr std::string_view too_many_data_channels = "Too many data channels";
inline constexpr std::string_view too_much_data_waiting = "Too much data is waiting to be sent";
inline constexpr std::string_view page_not_keeping_up = "The page isn't keeping up with incoming messages";

asio::awaitable<Result<void>> create_data_channel(std::shared_ptr<ServiceState>, Messages::PeerConnectionService::CreateDataChannel);
asio::awaitable<Result<void>> data_channel_send_text(ServiceState&, Messages::PeerConnectionService::DataChannelSendText);
asio::awaitable<Result<void>> data_channel_send_binary(ServiceState&, Messages::PeerConnectionService::DataChannelSendBinary);
asio::awaitable<Result<void>> data_channel_close(ServiceState&, Messages::PeerConnectionService::DataChannelClose);

// The registered channel when a message of this many bytes may be sent on
// it; nothing when the id is unknown, or when the message is over the
// channel's or the service's limit, in which case the channel has been closed.
asio::awaitable<std::shared_ptr<stack::DataChannel>> send_data_channel_message(ServiceState&, std::uint64_t channel_id, std::uint64_t length);

// Closes the channel because the page does not take its messages.
asio::awaitable<void> close_data_channel_task(std::shared_ptr<ServiceState>, std::uint64_t channel_id, std::shared_ptr<stack::DataChannel>);
// Closes a channel the service never registered.
asio::awaitable<void> close_data_channel_wrapper_task(std::shared_ptr<stack::DataChannel>);

}
