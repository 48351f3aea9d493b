/*
 * Answers whether encoded filter bytes are anything but a simple colour chain by walking them in
 * wire order, with no tree built. The recursive steps share one decoder, whose position carries
 * the walk forward, so fields have to be read in the order they were encoded. The walk stops at
 * the first disqualifying kind, and the free function turns errors and leftover bytes into true.
 */
#include <ZazUri/SecondHalf/filter/encoding.h>
#include <ZazUri/SecondHalf/filter/wire_fields.h>

namespace gfx::filter {

using wire::DecodeError;
using wire::DecodeResult;
using namespace wire_fields;

namespace {

    // Reads a chain of colour steps without building it: only the kind, the
    // checked enumerations and the presence bytes; any other kind answers at
    // once without reading its fields.
    class ChainWalker {
    public:
        explicit ChainWalker(wire::Decoder& decoder)
            : m_decoder(decoder)
        {
        }

        DecodeResult<bool> is_not_simple_color_chain(unsigned depth)
        {
            using Type = Gfx::FilterOperationType;
            switch (WIRE_TRY(read_kind(m_decoder, depth))) {
            case Type::Compose:
                if (WIRE_TRY(is_not_simple_color_chain(depth + 1)))
                    return true;
                // A false from the outer side means its bytes are fully consumed, so the decoder
                // now stands at the inner node.
                return is_not_simple_color_chain(depth + 1);
            case Type::ColorFilter:
                WIRE_TRY(read_color_filter_type(m_decoder));
                WIRE_TRY(m_decoder.read_number<float>());
                return input(depth + 1);
            case Type::ScalarColorA:
            case Type::ScalarColorB:
                WIRE_TRY(m_decoder.read_number<float>());
                return input(depth + 1);
            case Type::ColorSpaceConversion:
                WIRE_TRY(read_interpolation_color_space(m_decoder));
                WIRE_TRY(read_interpolation_color_space(m_decoder));
                return input(depth + 1);
            default:
                return true;
            }
        }

    private:
        // The source image ends a simple chain.
        DecodeResult<bool> input(unsigned depth)
        {
            if (!WIRE_TRY(read_bool(m_decoder)))
                return false;
            return is_not_simple_color_chain(depth);
        }

        wire::Decoder& m_decoder;
    };

}

bool encoding_is_not_simple_color_chain(std::span<std::uint8_t const> bytes)
{
    wire::Decoder decoder(bytes, {});
    auto answer = ChainWalker(decoder).is_not_simple_color_chain(1);
    if (answer.is_error() || answer.value())
        return true;
    // A ColorFilter on the source image takes 10 bytes: kind 1, type 4, amount 4, presence 1. An
    // eleventh byte makes this true.
    return decoder.remaining_bytes() != 0;
}

}
