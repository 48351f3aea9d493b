#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <string>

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
