/*
 * Collects HDR metadata from one AV1 temporal unit. The outer loop walks the OBUs and hands each
 * metadata OBU to a parser that strips the trailing bits, reads the type and decodes the three
 * types it knows into a fresh ColorMetadata, which is then merged into the running result. Input
 * that cannot be parsed leaves its field empty instead of reporting an error.
 */
#include <LibMediaCodecs/BitReader.h>
#include <LibMediaCodecs/Codecs/AV1Metadata.h>
#include <LibMediaCodecs/Codecs/AV1OBU.h>
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <LibMediaCodecs/HDR10PlusMetadata.h>
#include <LibMediaCodecs/HDRMetadataUpdate.h>

namespace Media {

namespace {

    namespace AV1MetadataType {
        constexpr u64 HDRContentLightLevel = 1;
        constexpr u64 HDRMasteringDisplayColourVolume = 2;
        constexpr u64 ITUTT35 = 4;
    }

    // Chromaticities are 0.16 fixed point.
    float read_chromaticity(BitReader& reader)
    {
        // For example, 20493 / 65536 is about 0.3127. The division is done in double and rounded
        // to float once at the end.
        return static_cast<float>(reader.read_bits<u16>(16) / 65536.0);
    }

    Optional<MasteringDisplay> read_mastering_display(BitReader& reader)
    {
        MasteringDisplay display;
        display.red_x = read_chromaticity(reader);
        display.red_y = read_chromaticity(reader);
        display.green_x = read_chromaticity(reader);
        display.green_y = read_chromaticity(reader);
        display.blue_x = read_chromaticity(reader);
        display.blue_y = read_chromaticity(reader);
        display.white_x = read_chromaticity(reader);
        display.white_y = read_chromaticity(reader);
        // 24.8 and 18.14 fixed point.
        display.maximum_luminance = static_cast<float>(reader.read_bits<u32>(32) / 256.0);
        // A raw maximum of 256000 gives 256000 / 256 = 1000, and a raw minimum of 82 gives 82 /
        // 16384, about 0.005.
        display.minimum_luminance = static_cast<float>(reader.read_bits<u32>(32) / 16384.0);
        // One check after all ten reads is enough to drop a truncated body as a whole, so a partly
        // filled display is not returned.
        if (reader.has_error())
            return {};
        return display;
    }

    Optional<ContentLightLevel> read_content_light_level(BitReader& reader)
    {
        u16 const max_cll = reader.read_bits<u16>(16);
        u16 const max_fall = reader.read_bits<u16>(16);
        if (reader.has_error())
            return {};
        return ContentLightLevel{max_cll, max_fall};
    }

    // The body of a metadata OBU ends with its trailing one bit, padded with zero
    // bytes; an OBU without it is not one to trust.
    Optional<ReadonlyBytes> metadata_body(ReadonlyBytes payload)
    {
        size_t end = payload.size();
        while (end > 0 && payload[end - 1] == 0)
            --end;
        // The types parsed here fill whole bytes, so the trailing one bit stands at the top of a
        // byte of its own, 0x80. The payload 01 03 E8 01 90 80 00 loses its last two bytes; what
        // is left is type 1, max_cll 1000 and max_fall 400.
        if (end == 0 || payload[end - 1] != 0x80)
            return {};
        return payload.slice(0, end - 1);
    }

    ColorMetadata parse_metadata_obu(ReadonlyBytes payload)
    {
        ColorMetadata found;
        auto const body = metadata_body(payload);
        if (!body.has_value())
            return found;
        BitReader reader(*body);
        u64 const metadata_type = reader.read_leb128();
        if (reader.has_error())
            return found;

        switch (metadata_type) {
        case AV1MetadataType::HDRContentLightLevel:
            found.content_light_level = read_content_light_level(reader);
            break;
        case AV1MetadataType::HDRMasteringDisplayColourVolume:
            found.mastering_display = read_mastering_display(reader);
            break;
        case AV1MetadataType::ITUTT35: {
            // Takes the whole rest of the body, which is why the trailing bits had to be cut off
            // first. Both T.35 parsers get the same bytes, and Dolby Vision is tried only when
            // HDR10+ finds no peak.
            auto const t35_payload = reader.read_bytes(reader.remaining_bytes());
            found.maximum_scene_luminance = hdr10plus_scene_peak(t35_payload);
            if (!found.maximum_scene_luminance.has_value())
                found.maximum_scene_luminance = dolby_vision_t35_scene_peak(t35_payload);
            break;
        }
        }
        return found;
    }

}

ColorMetadata parse_av1_metadata(ReadonlyBytes temporal_unit)
{
    ColorMetadata found;
    BitReader obus(temporal_unit);
    // The walk ends at the first malformed OBU, and what earlier OBUs gave is kept.
    while (auto obu = read_av1_obu(obus)) {
        if (obu->obu_type == AV1OBUType::Metadata)
            replace_present_hdr_metadata(found, parse_metadata_obu(obu->payload));
    }
    return found;
}

}
