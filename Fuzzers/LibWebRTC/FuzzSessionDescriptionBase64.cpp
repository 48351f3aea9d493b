// Decodes arbitrary text as a session description line, and as the JSON form
// itself, which base64 input seldom reaches. Everything must decode or fail
// cleanly; what decodes must encode to a form that decodes to the same.

#include "FuzzCheck.h"
#include <LibWebRTC/Service/SessionDescriptionBase64.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const input{reinterpret_cast<char const*>(data), size};

    auto decoded = webrtc::decode_session_description_base64(input);
    if (decoded.is_error()) {
        auto const message = decoded.error().message();
        fuzz_check(message == "base64 decode" || message == "json decode", "a failure names its stage");
    } else {
        auto again = webrtc::decode_session_description_base64(webrtc::encode_session_description_base64(decoded.value()));
        fuzz_check(!again.is_error() && again.value() == decoded.value(), "an encoded description decodes to itself");
    }

    auto read = webrtc::RTCSessionDescription::from_json(input);
    if (!read.is_error()) {
        auto again = webrtc::RTCSessionDescription::from_json(read.value().to_json());
        fuzz_check(!again.is_error() && again.value() == read.value(), "a written description reads back as itself");
    }
    return 0;
}
