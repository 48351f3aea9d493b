/*
 * Turns a filter tree into wire bytes and back. NodeWriter walks the tree depth first and writes a
 * kind byte, then that kind's fields with child nodes inline; NodeReader uses the kind byte to
 * pick a reader from a table. Nothing on the wire marks where a node ends, so each fields overload
 * and its reader must agree on order and width. Reading carries the nesting depth along, starting
 * at 1, and the first error ends the walk in either direction. The public decoding functions
 * differ in who supplies the count and in whether leftover bytes are refused.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibIPC/Wire/ErrorText.h>
#include <ZazUri/SecondHalf/filter/encoding.h>
#include <ZazUri/SecondHalf/filter/wire_fields.h>
#include <algorithm>
#include <iterator>
#include <type_traits>

namespace gfx::filter {

using wire::DecodeError;
using wire::DecodeResult;
using wire::EncodeResult;
using namespace wire_fields;

namespace {

    // Entries in a transfer table. It is written in front of the entries as a 32-bit count and is
    // the only count the reader accepts.
    constexpr std::uint32_t table_size = 256;

    template<typename T>
    concept Enumeration = std::is_enum_v<T>;

    // Writes a node and everything below it to an encoder it borrows. Any change to the order of
    // the fields here needs the same change in NodeReader.
    class NodeWriter {
    public:
        explicit NodeWriter(wire::Encoder& encoder)
            : m_encoder(encoder)
        {
        }

        EncodeResult node(FilterOperation const& operation)
        {
            // The reader uses this number as an index into its table, so renumbering the kinds
            // changes the format.
            put(static_cast<std::uint8_t>(operation.kind()));
            return std::visit([this](auto const& kind) { return fields(kind); }, operation.node);
        }

    private:
        // The width on the wire follows from the argument's type, while the reader names its types
        // itself. Changing the type of a filter's member therefore needs a matching change there.
        template<wire::Element T>
        void put(T value)
        {
            m_encoder.write_slice<T>({&value, 1});
        }

        // Goes out at the width of the enumeration's underlying type, so that type is part of the
        // format.
        template<Enumeration E>
        void put(E value)
        {
            put(static_cast<std::underlying_type_t<E>>(value));
        }

        // Pointers convert to bool as well, so callers compare with nullptr explicitly to show
        // that a presence byte is meant.
        void put(bool value) { put(static_cast<std::uint8_t>(value ? 1 : 0)); }

        // The order that NodeReader::rect reads back.
        void put(RectI const& rect)
        {
            for (auto value : {rect.x, rect.y, rect.width, rect.height})
                put(value);
        }

        // A missing input is a single 0 byte; a present one is a 1 byte followed by the whole
        // node.
        EncodeResult optional_input(FilterInput const& input)
        {
            put(input != nullptr);
            if (!input)
                return {};
            return node(*input);
        }

        // A present table takes a presence byte, the count and the 256 entries; a missing one is
        // just a 0 byte.
        void optional_table(TransferTable const& table)
        {
            put(table != nullptr);
            if (!table)
                return;
            put(table_size);
            m_encoder.write_bytes(*table);
        }

        EncodeResult fields(Arithmetic const& operation)
        {
            // Background goes before foreground. Both have the same type, so swapping them on one
            // side only would still compile and decode, with the layers exchanged.
            WIRE_TRY(optional_input(operation.background));
            WIRE_TRY(optional_input(operation.foreground));
            for (float k : {operation.k1, operation.k2, operation.k3, operation.k4})
                put(k);
            return {};
        }

        // Both halves are required and go out without presence bytes, so both must be set before
        // encoding.
        EncodeResult fields(Compose const& operation)
        {
            WIRE_TRY(node(*operation.outer));
            return node(*operation.inner);
        }

        EncodeResult fields(Blend const& operation)
        {
            WIRE_TRY(optional_input(operation.background));
            WIRE_TRY(optional_input(operation.foreground));
            put(operation.blend_operator);
            return {};
        }

        // A leaf: it has no input, so the recursion ends here.
        EncodeResult fields(Flood const& operation)
        {
            put(operation.color);
            put(operation.opacity);
            return {};
        }

        EncodeResult fields(DisplacementMap const& operation)
        {
            WIRE_TRY(optional_input(operation.color_input));
            WIRE_TRY(optional_input(operation.displacement_input));
            put(operation.scale);
            put(operation.x_channel);
            put(operation.y_channel);
            return {};
        }

        // Kinds with a single optional input write their own values first and the input last;
        // those with a background and foreground, or a colour and displacement input, write the
        // inputs first.
        EncodeResult fields(DropShadow const& operation)
        {
            put(operation.offset_x);
            put(operation.offset_y);
            put(operation.std_deviation);
            put(operation.color);
            return optional_input(operation.input);
        }

        EncodeResult fields(Blur const& operation)
        {
            put(operation.std_deviation_x);
            put(operation.std_deviation_y);
            put(operation.flag);
            return optional_input(operation.input);
        }

        EncodeResult fields(ColorFilter const& operation)
        {
            put(operation.filter_type);
            put(operation.amount);
            return optional_input(operation.input);
        }

        // No count is written. Writer and reader both loop over the matrix itself, so its size is
        // part of the format.
        EncodeResult fields(ColorMatrix const& operation)
        {
            for (float entry : operation.matrix)
                put(entry);
            return optional_input(operation.input);
        }

        EncodeResult fields(ComponentTransfer const& operation)
        {
            // The four tables have the same type, so only this order, alpha first, tells them
            // apart when they are read back.
            for (auto const* table : {&operation.alpha_table, &operation.red_table, &operation.green_table, &operation.blue_table})
                optional_table(*table);
            return optional_input(operation.input);
        }

        // Both kinds share one layout; the kind byte written before it is what tells them apart.
        template<OneOf<ScalarColorA, ScalarColorB> Scalar>
        EncodeResult fields(Scalar const& operation)
        {
            put(operation.value);
            return optional_input(operation.input);
        }

        // Only the image's id is written, not its pixels, so the receiving side needs its own way
        // to find the image.
        EncodeResult fields(Image const& operation)
        {
            put(operation.image_id);
            put(operation.source_rect);
            put(operation.destination_rect);
            put(operation.scaling_mode);
            return {};
        }

        EncodeResult fields(Merge const& operation)
        {
            // The one check in the writer that yields an error. The kind byte, and whatever came
            // before this node, is already in the encoder by then, so a failed encode leaves a
            // partial message behind.
            if (operation.slots.size() > wire::max_size)
                return wire::EncodeError::size_too_large(operation.slots.size());
            // An empty merge writes a count of 0 and nothing more.
            put(static_cast<std::uint32_t>(operation.slots.size()));
            for (auto const& slot : operation.slots)
                WIRE_TRY(optional_input(slot));
            return {};
        }

        // One layout for both kinds, as with the scalar colours.
        template<OneOf<Erode, Dilate> Morphology>
        EncodeResult fields(Morphology const& operation)
        {
            put(operation.radius_x);
            put(operation.radius_y);
            return optional_input(operation.input);
        }

        EncodeResult fields(Offset const& operation)
        {
            put(operation.dx);
            put(operation.dy);
            return optional_input(operation.input);
        }

        EncodeResult fields(Turbulence const& operation)
        {
            put(operation.turbulence_type);
            put(operation.base_frequency_x);
            put(operation.base_frequency_y);
            put(operation.octaves);
            put(operation.seed);
            put(operation.tile_width);
            put(operation.tile_height);
            return {};
        }

        // Source space first, then target; they are read back in the same order.
        EncodeResult fields(ColorSpaceConversion const& operation)
        {
            put(operation.from);
            put(operation.to);
            return optional_input(operation.input);
        }

        wire::Encoder& m_encoder;
    };

    // Reads nodes in wire order, one level of call depth per level of
    // nesting; read_kind refuses nesting past the limit. Each kind has its own
    // small reader, so that a level costs only the frames of the kind at hand.
    // What a node decoded before an error is freed with it.
    class NodeReader {
    public:
        explicit NodeReader(wire::Decoder& decoder)
            : m_decoder(decoder)
        {
        }

        // Reads one node and, through its kind's reader, everything below it. The depth is this
        // node's own level: the root is read at 1, its inputs at 2, and so on.
        DecodeResult<FilterInput> node(unsigned depth)
        {
            using KindReader = DecodeResult<FilterInput> (NodeReader::*)(unsigned);
            // Indexed by the kind byte, so the entries must stand in the order of the kinds'
            // numbers. All of them have the same type, so a swapped pair would compile and read
            // the wrong fields.
            static constexpr KindReader readers[] = {
                &NodeReader::arithmetic,
                &NodeReader::compose,
                &NodeReader::blend,
                &NodeReader::flood,
                &NodeReader::displacement_map,
                &NodeReader::drop_shadow,
                &NodeReader::blur,
                &NodeReader::color_filter,
                &NodeReader::color_matrix,
                &NodeReader::component_transfer,
                &NodeReader::scalar_color<ScalarColorA>,
                &NodeReader::scalar_color<ScalarColorB>,
                &NodeReader::image,
                &NodeReader::merge,
                &NodeReader::offset,
                &NodeReader::morphology<Erode>,
                &NodeReader::morphology<Dilate>,
                &NodeReader::turbulence,
                &NodeReader::color_space_conversion,
            };
            // Catches a kind added without a reader, but not a wrong order.
            static_assert(std::size(readers) == Gfx::filter_operation_type_count);
            // The result serves as an index without another test, so it must be below the number
            // of readers.
            auto const kind = WIRE_TRY(read_kind(m_decoder, depth));
            return (this->*readers[static_cast<std::size_t>(kind)])(depth + 1);
        }

        // Reads as many optional nodes as the caller says, in order. A failing slot ends the loop
        // with its error, and the slots read so far are freed.
        DecodeResult<ak::Vector<FilterInput>> slots(std::uint64_t count, unsigned depth)
        {
            ak::Vector<FilterInput> slots;
            // Grown as slots arrive rather than reserved from the count:
            // nested lists would otherwise each reserve for the whole message.
            slots.reserve(std::min<std::uint64_t>(count, 4));
            // A count beyond what the message holds does no more than run into the end of the
            // bytes, because storage grows only with slots that were really read.
            for (std::uint64_t i = 0; i < count; ++i)
                slots.push_back(WIRE_TRY(optional_input(depth)));
            return slots;
        }

        DecodeResult<ak::Vector<FilterInput>> slot_list(unsigned depth)
        {
            // With a count of 10 and 6 bytes left, the check below answers with an unexpected end
            // before any slot is read.
            std::uint64_t const count = WIRE_TRY(array_length());
            // Every slot takes at least its presence byte.
            if (count > m_decoder.remaining_bytes())
                return DecodeError::unexpected_end(count);
            return slots(count, depth);
        }

    private:
        // Moves a finished operation into a heap node, the form in which parents hold their
        // children.
        template<typename Kind>
        static FilterInput boxed(Kind operation)
        {
            return ak::make_box<FilterOperation>(FilterOperation{std::move(operation)});
        }

        template<wire::Element T>
        DecodeResult<T> number()
        {
            return m_decoder.read_number<T>();
        }

        // An absent input is a null FilterInput and still a success; only an error stops the
        // parent. The depth is tested only when a node follows, so an absent input passes at any
        // level.
        DecodeResult<FilterInput> optional_input(unsigned depth)
        {
            if (!WIRE_TRY(read_bool(m_decoder)))
                return FilterInput{};
            return node(depth);
        }

        // The wire layer counts a size beyond what is left as too large; for
        // a filter that is a message cut short. A size beyond both the
        // caller's one-shot maximum and what is left counts as cut short too.
        DecodeResult<std::uint64_t> array_length()
        {
            auto length = m_decoder.read_size();
            if (!length.is_error())
                return length.release_value();
            auto error = length.release_error();
            // Attachments count along with the bytes as what is left.
            std::uint64_t const left = static_cast<std::uint64_t>(m_decoder.remaining_bytes()) + m_decoder.attachments().size();
            // A refused size of 500 with 100 left becomes an unexpected end; with 1000 left it
            // stays too large.
            if (error.kind == DecodeError::Kind::SizeTooLarge && error.value > left)
                return DecodeError::unexpected_end(error.value);
            return error;
        }

        // A null table is a valid result and means that none was sent.
        DecodeResult<TransferTable> optional_table()
        {
            if (!WIRE_TRY(read_bool(m_decoder)))
                return TransferTable{};
            // Another count is refused before any entry is read, which keeps the copy below within
            // the array.
            if (WIRE_TRY(array_length()) != table_size)
                return DecodeError::invalid_value("Array size");
            auto const bytes = WIRE_TRY(m_decoder.read_bytes(table_size));
            auto table = ak::make_box<std::array<std::uint8_t, table_size>>();
            // The entries are copied, so the table does not depend on the message's buffer.
            std::copy(bytes.begin(), bytes.end(), table->begin());
            return table;
        }

        DecodeResult<RectI> rect()
        {
            RectI rect;
            // One statement per field keeps the reads in wire order; as arguments of a single
            // call, their order would be unspecified.
            rect.x = WIRE_TRY(number<std::int32_t>());
            rect.y = WIRE_TRY(number<std::int32_t>());
            rect.width = WIRE_TRY(number<std::int32_t>());
            rect.height = WIRE_TRY(number<std::int32_t>());
            return rect;
        }

        DecodeResult<FilterInput> arithmetic(unsigned depth)
        {
            Arithmetic operation;
            // The inputs come first here, background before foreground, as the writer puts them.
            operation.background = WIRE_TRY(optional_input(depth));
            operation.foreground = WIRE_TRY(optional_input(depth));
            operation.k1 = WIRE_TRY(number<float>());
            operation.k2 = WIRE_TRY(number<float>());
            operation.k3 = WIRE_TRY(number<float>());
            operation.k4 = WIRE_TRY(number<float>());
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> compose(unsigned depth)
        {
            Compose operation;
            // Read with node rather than optional_input, so a decoded Compose has both halves.
            operation.outer = WIRE_TRY(node(depth));
            operation.inner = WIRE_TRY(node(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> blend(unsigned depth)
        {
            Blend operation;
            operation.background = WIRE_TRY(optional_input(depth));
            operation.foreground = WIRE_TRY(optional_input(depth));
            // The accepted range starts at 1; the other enumerations read with explicit limits
            // here start at 0.
            operation.blend_operator = WIRE_TRY(read_enumeration<Gfx::CompositingAndBlendingOperator>(m_decoder, 1, 30, "Gfx::CompositingAndBlendingOperator"));
            return boxed(std::move(operation));
        }

        // The depth goes unused because a leaf has nothing below it.
        DecodeResult<FilterInput> flood(unsigned)
        {
            Flood operation;
            operation.color = WIRE_TRY(number<std::uint32_t>());
            operation.opacity = WIRE_TRY(number<float>());
            return boxed(operation);
        }

        DecodeResult<FilterInput> displacement_map(unsigned depth)
        {
            DisplacementMap operation;
            operation.color_input = WIRE_TRY(optional_input(depth));
            operation.displacement_input = WIRE_TRY(optional_input(depth));
            operation.scale = WIRE_TRY(number<float>());
            // The x channel is read before the y channel; both are the same type, so only the
            // order separates them.
            operation.x_channel = WIRE_TRY(read_enumeration<Gfx::ChannelSelector>(m_decoder, 0, 3, "Gfx::ChannelSelector"));
            operation.y_channel = WIRE_TRY(read_enumeration<Gfx::ChannelSelector>(m_decoder, 0, 3, "Gfx::ChannelSelector"));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> drop_shadow(unsigned depth)
        {
            DropShadow operation;
            operation.offset_x = WIRE_TRY(number<float>());
            operation.offset_y = WIRE_TRY(number<float>());
            operation.std_deviation = WIRE_TRY(number<float>());
            operation.color = WIRE_TRY(number<std::uint32_t>());
            // The input follows the shadow's own values, so it can take up any number of bytes
            // without moving them.
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> blur(unsigned depth)
        {
            Blur operation;
            operation.std_deviation_x = WIRE_TRY(number<float>());
            operation.std_deviation_y = WIRE_TRY(number<float>());
            operation.flag = WIRE_TRY(read_bool(m_decoder));
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> color_filter(unsigned depth)
        {
            ColorFilter operation;
            operation.filter_type = WIRE_TRY(read_color_filter_type(m_decoder));
            operation.amount = WIRE_TRY(number<float>());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> color_matrix(unsigned depth)
        {
            ColorMatrix operation;
            // Reads exactly as many numbers as the matrix has entries, matching the writer's loop.
            for (auto& entry : operation.matrix)
                entry = WIRE_TRY(number<float>());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> component_transfer(unsigned depth)
        {
            ComponentTransfer operation;
            // Same order as the writer: alpha, red, green, blue. A table that was not sent leaves
            // its member null.
            operation.alpha_table = WIRE_TRY(optional_table());
            operation.red_table = WIRE_TRY(optional_table());
            operation.green_table = WIRE_TRY(optional_table());
            operation.blue_table = WIRE_TRY(optional_table());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        // Instantiated once for each of the two scalar kinds, so the table entry decides which
        // type is built from the same layout.
        template<typename Scalar>
        DecodeResult<FilterInput> scalar_color(unsigned depth)
        {
            Scalar operation;
            operation.value = WIRE_TRY(number<float>());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> image(unsigned)
        {
            Image operation;
            operation.image_id = WIRE_TRY(number<std::uint64_t>());
            operation.source_rect = WIRE_TRY(rect());
            // Source rectangle first, then destination. The destination is the one that bounds
            // later use.
            operation.destination_rect = WIRE_TRY(rect());
            operation.scaling_mode = WIRE_TRY(read_enumeration<Gfx::ScalingMode>(m_decoder, 0, 3, "Gfx::ScalingMode"));
            return boxed(operation);
        }

        DecodeResult<FilterInput> merge(unsigned depth)
        {
            // The slots are read at the depth this reader was given, so nested merges count
            // towards the same nesting limit as other kinds.
            return boxed(Merge{WIRE_TRY(slot_list(depth))});
        }

        DecodeResult<FilterInput> offset(unsigned depth)
        {
            Offset operation;
            operation.dx = WIRE_TRY(number<float>());
            operation.dy = WIRE_TRY(number<float>());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        // The template argument, Erode or Dilate, comes from the reader table, since the fields
        // are alike.
        template<typename Morphology>
        DecodeResult<FilterInput> morphology(unsigned depth)
        {
            Morphology operation;
            operation.radius_x = WIRE_TRY(number<float>());
            operation.radius_y = WIRE_TRY(number<float>());
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        DecodeResult<FilterInput> turbulence(unsigned)
        {
            Turbulence operation;
            operation.turbulence_type = WIRE_TRY(read_enumeration<Gfx::TurbulenceType>(m_decoder, 0, 1, "Gfx::TurbulenceType"));
            operation.base_frequency_x = WIRE_TRY(number<float>());
            operation.base_frequency_y = WIRE_TRY(number<float>());
            operation.octaves = WIRE_TRY(number<std::uint32_t>());
            // The seed is read as a float, while the octaves before it are an unsigned integer and
            // the tile sizes after it signed ones.
            operation.seed = WIRE_TRY(number<float>());
            operation.tile_width = WIRE_TRY(number<std::int32_t>());
            operation.tile_height = WIRE_TRY(number<std::int32_t>());
            return boxed(operation);
        }

        DecodeResult<FilterInput> color_space_conversion(unsigned depth)
        {
            ColorSpaceConversion operation;
            // The two colour spaces share a type, so reading them in the other order would turn
            // the conversion around without an error.
            operation.from = WIRE_TRY(read_interpolation_color_space(m_decoder));
            operation.to = WIRE_TRY(read_interpolation_color_space(m_decoder));
            operation.input = WIRE_TRY(optional_input(depth));
            return boxed(std::move(operation));
        }

        wire::Decoder& m_decoder;
    };

}

// Appends to the caller's encoder, so a filter can be part of a larger message.
EncodeResult FilterOperation::encode(wire::Encoder& encoder) const
{
    return NodeWriter(encoder).node(*this);
}

ak::Vector<std::uint8_t> FilterOperation::encode_to_bytes() const
{
    wire::Encoder encoder;
    auto result = encode(encoder);
    // There is no way to return an error from here, so a filter that does not encode, such as a
    // merge with too many slots, ends in a panic.
    if (result.is_error()) {
        auto const message = ak::String("a filter encodes: ") + wire::error_text(result.error());
        ak::panic(message);
    }
    return std::move(encoder.bytes());
}

DecodeResult<FilterOperation> FilterOperation::decode(wire::Decoder& decoder)
{
    // A successful read yields a node, never null, because only optional inputs can be absent; the
    // operation can be moved straight out of its box.
    auto root = WIRE_TRY(NodeReader(decoder).node(1));
    // Bytes after the filter stay in the decoder for the caller to read.
    return std::move(*root);
}

std::optional<FilterOperation> FilterOperation::decode_from_bytes(std::span<std::uint8_t const> bytes)
{
    wire::Decoder decoder(bytes, {});
    auto result = decode(decoder);
    // The span must hold one filter and nothing else: a valid filter followed by a single extra
    // byte gives std::nullopt, just as a malformed one does.
    if (result.is_error() || decoder.remaining_bytes() != 0)
        return std::nullopt;
    return result.release_value();
}

// The count comes from the message itself. Each slot may be null, and each present one starts at
// depth 1 like a root.
DecodeResult<ak::Vector<FilterInput>> decode_filter_sequence(wire::Decoder& decoder)
{
    return NodeReader(decoder).slot_list(1);
}

// For callers that have already read the count; unlike decode_filter_sequence, it does not compare
// the count with the bytes left before it starts.
DecodeResult<ak::Vector<FilterInput>> decode_filter_operations(wire::Decoder& decoder, std::uint64_t count)
{
    return NodeReader(decoder).slots(count, 1);
}

}
