/*
 * Checks the structure of an avcC record and extracts its NAL length size. After the fixed fields
 * it walks the sequence and picture parameter set entries only to confirm that they fit; their
 * contents are skipped.
 */
#include <LibMediaCodecs/BitReader.h>
#include <LibMediaCodecs/Codecs/H264DecoderConfigurationRecord.h>

namespace Media {

bool read_parameter_set_entries(BitReader& reader, size_t count)
{
    for (size_t index = 0; index < count; ++index) {
        if (reader.remaining_bytes() < 2)
            return false;
        u16 const length = reader.read_bits<u16>(16);
        if (length == 0 || length > reader.remaining_bytes())
            return false;
        (void)reader.read_bytes(length);
    }
    return true;
}

Optional<u8> parse_avc_decoder_configuration_record(ReadonlyBytes record)
{
    if (record.is_empty() || record[0] != 1)
        return {};

    BitReader reader(record.slice(1));
    // Profile, compatibility and level are the codec parameters' business.
    reader.skip_bits(3 * 8 + 6);
    // Stored as the size minus one, so 3 means 4 bytes; a stored 2 would mean 3, which is refused
    // below.
    u8 const nal_length_size = reader.read_bits<u8>(2) + 1;
    reader.skip_bits(3);
    u8 const sequence_parameter_set_count = reader.read_bits<u8>(5);
    if (reader.has_error() || nal_length_size == 3)
        return {};
    // 30 + 2 + 3 + 5 bits make five whole bytes.
    VERIFY(reader.is_byte_aligned());

    if (!read_parameter_set_entries(reader, sequence_parameter_set_count))
        return {};
    // Old writers end the record after the sequence parameter sets.
    if (reader.remaining_bytes() == 0)
        return nal_length_size;
    u8 const picture_parameter_set_count = reader.read_bits<u8>(8);
    if (!read_parameter_set_entries(reader, picture_parameter_set_count))
        return {};
    // Bytes after the picture parameter sets are ignored.
    return nal_length_size;
}

}
