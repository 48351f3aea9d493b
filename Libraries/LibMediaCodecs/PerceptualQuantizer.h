#pragma once

#include <AK/Types.h>

namespace Media {

// The luminance in cd/m² of a 12-bit PQ code value (0 to 4095).
float pq_to_luminance(u16 code_value);

}
