/*
 * Walks the messages of one SEI unit and gathers the HDR metadata they carry. For each message the
 * walk reads a type and a size, hands the payload to the reader for that type, and skips whatever
 * that reader left, so the next message starts at the right byte. All the helpers share one bit
 * reader, whose error state sticks out the walk's end. A message is built up apart and merged into
 * the result only once its whole payload has been passed without an error.
 */
#include <AK/Array.h>
#include <LibMediaCodecs/Codecs/SEIMessages.h>
#include <LibMediaCodecs/HDR10PlusMetadata.h>
#include <LibMediaCodecs/HDRMetadataUpdate.h>
#include <LibMediaCodecs/RBSPBitReader.h>

namespace Media {

namespace {

    namespace SEIPayloadType {
        constexpr u32 UserDataRegisteredITUTT35 = 4;
        constexpr u32 MasteringDisplayColourVolume = 137;
        constexpr u32 ContentLightLevelInformation = 144;
    }

    // Four chromaticity points of 2 + 2 bytes and two luminances of 4 bytes: 16 + 8 = 24.
    constexpr u64 mastering_display_size = 24;
    constexpr u64 content_light_level_size = 4;
    // The largest HDR10+ message that the decoders look into.
    constexpr u64 max_t35_size = 913;

    // payloadType and payloadSize: a run of 0xFF bytes and the byte that ends it,
    // added up.
    Optional<u32> read_sei_number(RBSPBitReader& reader)
    {
        // The bytes FF FF 05 give 255 + 255 + 5 = 515. The sum is 64 bits wide, so it can be
        // tested against the 32-bit limit before it is narrowed.
        u64 sum = 0;
        while (true) {
            u8 const byte = reader.read_bits<u8>(8);
            if (reader.has_error())
                return {};
            sum += byte;
            if (sum > 0xFFFFFFFF)
                return {};
            if (byte != 0xFF)
                return static_cast<u32>(sum);
        }
    }

    struct Chromaticity {
        float x{0};
        float y{0};
    };

    // In units of 0.00002; nothing outside the range a real display can have.
    Optional<Chromaticity> read_sei_chromaticity(RBSPBitReader& reader)
    {
        u16 const x = reader.read_bits<u16>(16);
        u16 const y = reader.read_bits<u16>(16);
        // The limits stand for 0.0001 to 0.74 in x and 0.0001 to 0.84 in y.
        if (x < 5 || x > 37000 || y < 5 || y > 42000)
            return {};
        return Chromaticity{static_cast<float>(x / 50000.0), static_cast<float>(y / 50000.0)};
    }

    Optional<MasteringDisplay> read_mastering_display(RBSPBitReader& reader)
    {
        // The primaries come in green, blue, red order.
        auto const green = read_sei_chromaticity(reader);
        auto const blue = read_sei_chromaticity(reader);
        auto const red = read_sei_chromaticity(reader);
        auto const white = read_sei_chromaticity(reader);
        // In units of 0.0001 cd/m².
        u32 const max_luminance = reader.read_bits<u32>(32);
        u32 const min_luminance = reader.read_bits<u32>(32);
        // Tested only after all 24 bytes are read, because the caller counts them as consumed even
        // when the values are refused.
        if (!green || !blue || !red || !white)
            return {};
        // The minimum may be at most 5 cd/m² and must lie below the maximum, which runs from 5 to
        // 10000 cd/m².
        if (min_luminance >= max_luminance || min_luminance > 50000 || max_luminance < 50000 || max_luminance > 100000000)
            return {};
        return MasteringDisplay{
            .red_x = red->x,
            .red_y = red->y,
            .green_x = green->x,
            .green_y = green->y,
            .blue_x = blue->x,
            .blue_y = blue->y,
            .white_x = white->x,
            .white_y = white->y,
            .maximum_luminance = static_cast<float>(max_luminance / 10000.0),
            .minimum_luminance = static_cast<float>(min_luminance / 10000.0),
        };
    }

    ContentLightLevel read_content_light_level(RBSPBitReader& reader)
    {
        u16 const max_content_light_level = reader.read_bits<u16>(16);
        u16 const max_pic_average_light_level = reader.read_bits<u16>(16);
        return {max_content_light_level, max_pic_average_light_level};
    }

    Optional<float> read_t35_scene_peak(RBSPBitReader& reader, u32 size)
    {
        // The caller must keep size within max_t35_size, as the loop does not check it. The copy
        // gives hdr10plus_scene_peak one contiguous span.
        Array<u8, max_t35_size> payload;
        for (u32 index = 0; index < size; ++index)
            payload[index] = reader.read_bits<u8>(8);
        return hdr10plus_scene_peak(payload.span().slice(0, size));
    }

    // Reads one message of the given size and records what it carries, unless
    // its payload runs past the end of the unit.
    void parse_sei_message(RBSPBitReader& reader, u32 type, u32 size, ColorMetadata& found)
    {
        ColorMetadata message;
        // Stays 0 for an unknown type or an unsuitable size, so the whole payload is skipped. Each
        // branch tests size first, which keeps size - consumed from wrapping: a mastering display
        // message of 30 bytes leaves 6 to skip.
        u64 consumed = 0;
        if (type == SEIPayloadType::MasteringDisplayColourVolume && size >= mastering_display_size) {
            message.mastering_display = read_mastering_display(reader);
            consumed = mastering_display_size;
        } else if (type == SEIPayloadType::ContentLightLevelInformation && size >= content_light_level_size) {
            message.content_light_level = read_content_light_level(reader);
            consumed = content_light_level_size;
        } else if (type == SEIPayloadType::UserDataRegisteredITUTT35 && size <= max_t35_size) {
            message.maximum_scene_luminance = read_t35_scene_peak(reader, size);
            consumed = size;
        }
        reader.skip_bytes(size - consumed);
        if (!reader.has_error())
            replace_present_hdr_metadata(found, message);
    }

}

ColorMetadata parse_sei_rbsp(ReadonlyBytes payload)
{
    ColorMetadata found;
    if (payload.size() <= 1)
        return found;

    RBSPBitReader reader(payload);
    while (true) {
        auto const type = read_sei_number(reader);
        auto const size = read_sei_number(reader);
        // A size larger than what is left ends the walk before any payload is read; messages
        // already recorded are still returned.
        if (!type.has_value() || !size.has_value() || *size > reader.remaining_bytes())
            break;
        parse_sei_message(reader, *type, *size, found);
        // The last byte holds the trailing bits.
        if (reader.has_error() || reader.remaining_bytes() <= 1)
            break;
    }
    return found;
}

}
