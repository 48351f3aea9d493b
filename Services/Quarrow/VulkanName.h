#pragma once

#include <AK/Span.h>
#include <AK/String.h>

namespace Quarrow {

// A name from a fixed-size Vulkan array (device, driver, driver info) as
// text. Drivers fill these arrays as they please, so a name is never
// refused: it ends at the first NUL or at the array's end, a leading byte
// order mark is dropped, and every invalid UTF-8 sequence becomes U+FFFD.
String vulkan_name_to_string(ReadonlyBytes array);

}
