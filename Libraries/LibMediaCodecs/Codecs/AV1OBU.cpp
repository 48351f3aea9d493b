/*
 * Splits the next OBU off an AV1 temporal unit: a header byte, an optional extension byte, an
 * optional leb128 size and the payload. Repeated calls with the same reader walk the unit.
 */
#include <LibMediaCodecs/BitReader.h>
#include <LibMediaCodecs/Codecs/AV1OBU.h>

namespace Media {

Optional<AV1OBU> read_av1_obu(BitReader& temporal_unit)
{
    if (temporal_unit.has_error() || temporal_unit.remaining_bytes() == 0)
        return {};

    u8 const header = temporal_unit.read_bits<u8>(8);
    if ((header & 0x80) != 0) {
        temporal_unit.set_error();
        return {};
    }
    // For example, 0x2A is type 5 with a size field and no extension.
    u8 const obu_type = (header >> 3) & 0x0f;
    bool const has_extension = (header & 0x04) != 0;
    bool const has_size_field = (header & 0x02) != 0;

    if (has_extension)
        temporal_unit.skip_bits(8);
    if (temporal_unit.has_error())
        return {};

    // Without a size field the OBU takes all that is left, so it is the last one.
    u64 size = temporal_unit.remaining_bytes();
    if (has_size_field) {
        size = temporal_unit.read_leb128();
        if (temporal_unit.has_error())
            return {};
        // Against the bytes after the size field, so that the payload never
        // reaches past the temporal unit.
        if (size > temporal_unit.remaining_bytes()) {
            temporal_unit.set_error();
            return {};
        }
    }
    return AV1OBU{obu_type, temporal_unit.read_bytes(size)};
}

}
