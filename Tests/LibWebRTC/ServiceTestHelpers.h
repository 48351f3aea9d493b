#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ak::String and errors as std::string, for comparisons and messages.
inline std::string text_of(ak::String const& text)
{
    return {text.data(), text.size()};
}

template<typename T>
std::string error_text_of(webrtc::Result<T> const& result)
{
    return result.is_error() ? text_of(result.error().text()) : std::string{"(no error)"};
}

// A message payload written byte by byte: the header, then fields in
// whatever shape the test wants, truncated or wrong.
inline std::vector<std::uint8_t> message_payload(std::uint32_t magic, std::uint32_t message_id, std::vector<std::uint8_t> const& fields = {})
{
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &message_id, 4);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    return bytes;
}
