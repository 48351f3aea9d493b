#pragma once

#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CICP.h>

namespace Media {

// CIE 1931 chromaticities of the mastering display's primaries and white
// point as plain fractions, and its luminance range in cd/m².
struct MasteringDisplay {
    float red_x{0};
    float red_y{0};
    float green_x{0};
    float green_y{0};
    float blue_x{0};
    float blue_y{0};
    float white_x{0};
    float white_y{0};
    float maximum_luminance{0};
    float minimum_luminance{0};

    ErrorOr<void> encode(IPC::Encoder&) const;
    // Refuses values that are not finite; negative ones are accepted.
    static ErrorOr<MasteringDisplay> decode(IPC::Decoder&);

    bool operator==(MasteringDisplay const&) const = default;
};

// In cd/m².
struct ContentLightLevel {
    u16 max_content_light_level{0};
    u16 max_frame_average_light_level{0};

    ErrorOr<void> encode(IPC::Encoder&) const;
    static ErrorOr<ContentLightLevel> decode(IPC::Decoder&);

    bool operator==(ContentLightLevel const&) const = default;
};

struct ColorMetadata {
    CICP cicp;
    Optional<MasteringDisplay> mastering_display;
    Optional<ContentLightLevel> content_light_level;
    // In cd/m²; finite and greater than 0 when present.
    Optional<float> maximum_scene_luminance;

    ErrorOr<void> encode(IPC::Encoder&) const;
    static ErrorOr<ColorMetadata> decode(IPC::Decoder&);

    bool operator==(ColorMetadata const&) const = default;
};

}
