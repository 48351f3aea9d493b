/*
 * Writes HDR colour metadata to an IPC message and reads it back with checks. Fields travel
 * without names, so encode and decode must keep the same order and types. ColorMetadata sends the
 * CICP values, the two optional records, each behind a bool, and then the scene peak. The first
 * failed read or refused value ends the decode with an error, so a half-filled record is never
 * returned.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/ColorMetadata.h>
#include <cmath>

namespace Media {

ErrorOr<void> MasteringDisplay::encode(IPC::Encoder& encoder) const
{
    // This list is the wire order: red, green, blue, white, then maximum before minimum luminance,
    // just as decode reads them.
    for (float value : {red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y, maximum_luminance, minimum_luminance})
        TRY(encoder.encode(value));
    return {};
}

static ErrorOr<void> decode_chromaticity(IPC::Decoder& decoder, float& x, float& y)
{
    x = TRY(decoder.decode<float>());
    y = TRY(decoder.decode<float>());
    // Refuses NaN and infinity but sets no range, so a coordinate of 1.5 passes.
    if (!std::isfinite(x) || !std::isfinite(y))
        return Error::from_string_literal("IPC: Invalid mastering display chromaticity"sv);
    return {};
}

ErrorOr<MasteringDisplay> MasteringDisplay::decode(IPC::Decoder& decoder)
{
    MasteringDisplay display;
    TRY(decode_chromaticity(decoder, display.red_x, display.red_y));
    TRY(decode_chromaticity(decoder, display.green_x, display.green_y));
    TRY(decode_chromaticity(decoder, display.blue_x, display.blue_y));
    TRY(decode_chromaticity(decoder, display.white_x, display.white_y));
    display.maximum_luminance = TRY(decoder.decode<float>());
    display.minimum_luminance = TRY(decoder.decode<float>());
    if (!std::isfinite(display.maximum_luminance) || !std::isfinite(display.minimum_luminance))
        return Error::from_string_literal("IPC: Invalid mastering display luminance"sv);
    return display;
}

ErrorOr<void> ContentLightLevel::encode(IPC::Encoder& encoder) const
{
    TRY(encoder.encode(max_content_light_level));
    return encoder.encode(max_frame_average_light_level);
}

ErrorOr<ContentLightLevel> ContentLightLevel::decode(IPC::Decoder& decoder)
{
    ContentLightLevel level;
    level.max_content_light_level = TRY(decoder.decode<u16>());
    level.max_frame_average_light_level = TRY(decoder.decode<u16>());
    return level;
}

// An absent record costs only its false flag; no placeholder values are sent.
template<typename Record>
static ErrorOr<void> encode_optional_record(IPC::Encoder& encoder, Optional<Record> const& record)
{
    TRY(encoder.encode(record.has_value()));
    if (record.has_value())
        TRY(record->encode(encoder));
    return {};
}

template<typename Record>
static ErrorOr<Optional<Record>> decode_optional_record(IPC::Decoder& decoder)
{
    // After a false flag the next bytes belong to the following field, so no record may be read
    // here.
    if (!TRY(decoder.decode<bool>()))
        return Optional<Record>{};
    return Optional<Record>{TRY(Record::decode(decoder))};
}

ErrorOr<void> ColorMetadata::encode(IPC::Encoder& encoder) const
{
    TRY(cicp.encode(encoder));
    TRY(encode_optional_record(encoder, mastering_display));
    TRY(encode_optional_record(encoder, content_light_level));
    return encoder.encode(maximum_scene_luminance);
}

ErrorOr<ColorMetadata> ColorMetadata::decode(IPC::Decoder& decoder)
{
    ColorMetadata color;
    color.cicp = TRY(CICP::decode(decoder));
    color.mastering_display = TRY(decode_optional_record<MasteringDisplay>(decoder));
    color.content_light_level = TRY(decode_optional_record<ContentLightLevel>(decoder));
    color.maximum_scene_luminance = TRY(decoder.decode<Optional<float>>());
    if (color.maximum_scene_luminance.has_value()) {
        float const luminance = *color.maximum_scene_luminance;
        if (!std::isfinite(luminance))
            return Error::from_string_literal("IPC: Maximum scene luminance is not finite"sv);
        // Refuses 0 as well as negative values: a missing peak has to travel as an empty Optional,
        // not as 0.
        if (!(luminance > 0))
            return Error::from_string_literal("IPC: Maximum scene luminance is not positive"sv);
    }
    return color;
}

}
