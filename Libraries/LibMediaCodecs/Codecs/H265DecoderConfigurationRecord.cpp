#include <LibMediaCodecs/Codecs/H265DecoderConfigurationRecord.h>

namespace Media {

Optional<u8> parse_hevc_decoder_configuration_record(ReadonlyBytes record)
{
    // The fixed part ends with numOfArrays at byte 22. The parameter-set
    // arrays after it are left to the decoder, which reads them itself.
    static constexpr size_t fixed_part_size = 23;
    if (record.size() < fixed_part_size || record[0] > 1)
        return {};
    u8 const nal_length_size = (record[21] & 3) + 1;
    if (nal_length_size == 3)
        return {};
    return nal_length_size;
}

}
