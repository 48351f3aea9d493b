#include <LibMediaCodecs/CICP.h>

namespace Media {

static bool is_valid_color_primaries(u8 value)
{
    return value == 1 || value == 2 || (value >= 4 && value <= 12) || value == 22;
}

static bool is_valid_transfer_characteristics(u8 value)
{
    return value == 1 || value == 2 || (value >= 4 && value <= 18);
}

static bool is_valid_matrix_coefficients(u8 value)
{
    return value <= 2 || (value >= 4 && value <= 14);
}

bool CICP::is_valid() const
{
    return is_valid_color_primaries(color_primaries)
        && is_valid_transfer_characteristics(transfer_characteristics)
        && is_valid_matrix_coefficients(matrix_coefficients)
        && range <= 2;
}

}
