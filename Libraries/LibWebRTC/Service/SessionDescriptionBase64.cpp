/*
 * Converts a session description to one line of base64 text and back, by way of its JSON form.
 * Encoding reports no errors; decoding stops at the first step that fails and puts that step's
 * name in front of the cause.
 */
#include <AK/SecondHalf/Base64.h>
#include <LibWebRTC/Service/JsonWriter.h>
#include <LibWebRTC/Service/SessionDescriptionBase64.h>
#include <LibWebRTC/Service/UnicodeWhitespace.h>

namespace webrtc {

namespace {

    // The position is used for an invalid character only. It counts from the start of the trimmed
    // text, which is what the decoder was given.
    Error base64_error(ak::Base64Error error, std::size_t position)
    {
        ak::String cause;
        switch (error) {
        case ak::Base64Error::InvalidCharacter:
            cause.append("invalid character at offset ");
            append_json_number(cause, static_cast<std::uint64_t>(position));
            break;
        case ak::Base64Error::TrailingData:
            cause.append("invalid length or missing padding");
            break;
        case ak::Base64Error::ExtraBits:
            cause.append("non-zero trailing bits");
            break;
        case ak::Base64Error::Other:
            cause.append("invalid base64 data");
            break;
        }
        return Error{cause}.with_context("base64 decode");
    }

}

ak::String encode_session_description_base64(RTCSessionDescription const& description)
{
    auto const json = description.to_json();
    auto const encoded = ak::encode_base64({reinterpret_cast<std::uint8_t const*>(json.data()), json.size()}, ak::Base64Alphabet::Standard, false);
    auto const bytes = encoded.bytes();
    return ak::String{reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

Result<RTCSessionDescription> decode_session_description_base64(std::string_view text)
{
    // Strict asks for padding and for zero spare bits: "e30=" decodes to {}, while "e30" lacks its
    // padding and "e31=" has a spare bit set.
    auto const decoded = ak::decode_base64(trim_unicode_whitespace(text), ak::Base64Alphabet::Standard, ak::LastChunkHandling::Strict);
    if (decoded.error)
        return base64_error(*decoded.error, decoded.position);
    auto description = RTCSessionDescription::from_json({reinterpret_cast<char const*>(decoded.bytes.data()), decoded.bytes.size()});
    if (description.is_error())
        return description.release_error().with_context("json decode");
    return description.release_value();
}

}
