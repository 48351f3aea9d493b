/*
 * Checks and serialises a colour description held as four one-byte code points. Encoding writes
 * the fields as they are, while decoding reads them back in the same order and then applies the
 * validity test, so a CICP that decode returns has passed it.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/CICP.h>

namespace Media {

static bool is_valid_color_primaries(u8 value)
{
    // Refuses the gaps in the numbering: 0, 3, 13 to 21 and everything above 22.
    return value == 1 || value == 2 || (value >= 4 && value <= 12) || value == 22;
}

static bool is_valid_transfer_characteristics(u8 value)
{
    return value == 1 || value == 2 || (value >= 4 && value <= 18);
}

static bool is_valid_matrix_coefficients(u8 value)
{
    // Here 0, the identity matrix used for RGB, is accepted, unlike in the two sets above; 3 is
    // refused.
    return value <= 2 || (value >= 4 && value <= 14);
}

bool CICP::is_valid() const
{
    return is_valid_color_primaries(color_primaries)
        && is_valid_transfer_characteristics(transfer_characteristics)
        && is_valid_matrix_coefficients(matrix_coefficients)
        && range <= 2;
}

ErrorOr<void> CICP::encode(IPC::Encoder& encoder) const
{
    TRY(encoder.encode(color_primaries));
    TRY(encoder.encode(transfer_characteristics));
    TRY(encoder.encode(matrix_coefficients));
    return encoder.encode(range);
}

ErrorOr<CICP> CICP::decode(IPC::Decoder& decoder)
{
    CICP cicp;
    cicp.color_primaries = TRY(decoder.decode<u8>());
    cicp.transfer_characteristics = TRY(decoder.decode<u8>());
    cicp.matrix_coefficients = TRY(decoder.decode<u8>());
    cicp.range = TRY(decoder.decode<u8>());
    if (!cicp.is_valid())
        return Error::from_string_literal("IPC: Invalid CICP metadata"sv);
    return cicp;
}

}
