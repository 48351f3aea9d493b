#pragma once

#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

// Newer HDR metadata replaces older metadata of the same kind; kinds that the
// newer record lacks stay as they were.
inline void replace_present_hdr_metadata(ColorMetadata& current, ColorMetadata const& newer)
{
    if (newer.mastering_display.has_value())
        current.mastering_display = newer.mastering_display;
    if (newer.content_light_level.has_value())
        current.content_light_level = newer.content_light_level;
    if (newer.maximum_scene_luminance.has_value())
        current.maximum_scene_luminance = newer.maximum_scene_luminance;
}

}
