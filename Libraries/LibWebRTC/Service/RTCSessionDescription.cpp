/*
 * Converts a session description to and from its JSON text. One name table serves both directions:
 * writing indexes it by the enumeration's value, and reading casts the position of the matched
 * name back, so "answer" at position 3 becomes Answer. The table and the enumeration must
 * therefore change together.
 */
#include <LibWebRTC/Service/JsonReader.h>
#include <LibWebRTC/Service/JsonWriter.h>
#include <LibWebRTC/Service/RTCSessionDescription.h>
#include <array>

namespace webrtc {

namespace {

    // In the order of the enumeration.
    constexpr std::array<std::string_view, 5> sdp_type_names{"Unspecified", "offer", "pranswer", "answer", "rollback"};
    // The positions matter: from_json takes field 0 as the type and the other as the SDP.
    constexpr std::array<std::string_view, 2> session_description_fields{"type", "sdp"};

}

std::string_view sdp_type_name(RTCSdpType type)
{
    return sdp_type_names[static_cast<std::size_t>(type)];
}

ak::String RTCSessionDescription::to_json() const
{
    ak::String json;
    // Only a starting capacity; a longer SDP makes the string grow.
    json.reserve(128);
    json.append("{\"type\":");
    append_json_string(json, sdp_type_name(type));
    json.append(",\"sdp\":");
    append_json_string(json, sdp);
    json.push_back('}');
    return json;
}

Result<RTCSessionDescription> RTCSessionDescription::from_json(std::string_view text)
{
    JsonReader reader{text};
    RTCSessionDescription description;
    WIRE_TRY(reader.read_record({"RTCSessionDescription", session_description_fields}, [&](std::size_t field) -> Result<void> {
        if (field == 0)
            description.type = static_cast<RTCSdpType>(WIRE_TRY(reader.read_unit_variant("RTCSdpType", sdp_type_names)));
        else
            description.sdp = WIRE_TRY(reader.read_string());
        return {};
    }));
    WIRE_TRY(reader.finish());
    return description;
}

}
