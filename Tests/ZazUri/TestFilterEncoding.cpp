/*
 * Pins the byte format of filter trees from both sides: trees built in memory are encoded and
 * compared with bytes written out by hand, and the same bytes are decoded and encoded again.
 * Malformed input is fed to the decoder to check which error comes back. The flat `gfx_filter_*`
 * entries take a pointer and a length instead of a tree, and their answers are compared with those
 * of the decoded tree. The remaining tests bound resources: nesting depth, stack use, table
 * lengths and memory per empty slot. When a node's layout changes, the hand-written bytes here
 * have to change with the encoder and the decoder.
 */
#include "FilterTestHelpers.h"
#include <ChildProcess.h>
#include <ZazUri/FFI/Filter.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>

using namespace gfx::filter;
using namespace filter_test;
using wire::DecodeError;

namespace {

// Goes through the decoder directly because `decode_from_bytes` returns an optional and so cannot
// say which error occurred. One node is read and leftover bytes are not looked at; the
// trailing-byte rule is tested through `decode_from_bytes`.
std::optional<DecodeError> decode_error(Bytes const& bytes)
{
    wire::Decoder decoder(bytes, {});
    auto result = FilterOperation::decode(decoder);
    if (!result.is_error())
        return std::nullopt;
    return result.error();
}

// Makes a present input. Its counterpart is a null `FilterInput`, which stands for the source
// graphic and is encoded as the single byte 0.
FilterInput boxed(FilterOperation operation)
{
    return ak::make_box<FilterOperation>(std::move(operation));
}

// Nine bytes: one for the kind, four for the colour and four for the opacity. These values must
// stay equal to those in `flood()` below, since the tests use the two as the encoded and the
// in-memory form of one node.
Bytes flood_bytes() { return ByteWriter().u8(3).u32(0x11223344).f32(0.5f).done(); }
FilterOperation flood() { return {Flood{0x11223344, 0.5f}}; }

// The sum wraps modulo 256, so with `first` = 7 entry 0 is 7, entry 248 is 255 and entry 249 is 0.
// All 256 entries differ, which makes a shifted or reordered table visible in the comparison.
TransferTable counting_table(std::uint8_t first)
{
    auto table = ak::make_box<std::array<std::uint8_t, 256>>();
    for (unsigned i = 0; i < 256; ++i)
        (*table)[i] = static_cast<std::uint8_t>(first + i);
    return table;
}

// A chain of ScalarColorA nodes, depth levels deep, ending in the source.
Bytes scalar_chain(unsigned depth)
{
    // A level takes six bytes: kind 10, a four-byte float and a presence byte. That last byte is 1
    // while another level follows and 0 at the innermost one, so depth 2 gives 10, 1.0f, 1, 10,
    // 1.0f, 0.
    ByteWriter writer;
    for (unsigned level = 1; level <= depth; ++level)
        writer.u8(10).f32(1.0f).u8(level < depth ? 1 : 0);
    return writer.done();
}

}

// Checks the encoder and the decoder against the same hand-written bytes, so a mistake shared by
// both cannot cancel itself out as it could in a pure round trip.
TEST(FilterEncoding, EveryKindHasItsWireLayoutAndRoundTrips)
{
    struct Case {
        char const* name;
        std::function<FilterOperation()> make;
        Bytes expected;
    };
    // The encoded form of `counting_table(7)`: presence byte 1, a 32-bit length of 256, then the
    // entries, 261 bytes in all. The 7 must match the argument used in the ComponentTransfer case.
    Bytes table_bytes = ByteWriter().u8(1).u32(256).done();
    for (unsigned i = 0; i < 256; ++i)
        table_bytes.push_back(static_cast<std::uint8_t>(7 + i));

    // Wire order is not member order. Arithmetic, Blend and DisplacementMap write their inputs
    // before their numbers, Image writes its scaling mode last, and Turbulence writes its type
    // first although it is the last member. An optional input is a presence byte followed by the
    // node if there is one. The two sides of a Compose are mandatory, so they follow the kind with
    // no presence byte, which is why that case uses `bytes` and not `input`.
    Case const cases[] = {
        {"Arithmetic", [] { return FilterOperation{Arithmetic{1, 2, 3, 4, boxed(flood()), nullptr}}; },
            ByteWriter().u8(0).input(flood_bytes()).u8(0).f32(1).f32(2).f32(3).f32(4).done()},
        {"Compose of two floods", [] { return FilterOperation::compose(flood(), flood()); },
            ByteWriter().u8(1).bytes(flood_bytes()).bytes(flood_bytes()).done()},
        {"Blend", [] { return FilterOperation{Blend{Gfx::CompositingAndBlendingOperator{30}, nullptr, boxed(flood())}}; },
            ByteWriter().u8(2).u8(0).input(flood_bytes()).u32(30).done()},
        {"Flood", [] { return flood(); }, flood_bytes()},
        {"DisplacementMap", [] { return FilterOperation{DisplacementMap{2.5f, Gfx::ChannelSelector{3}, Gfx::ChannelSelector{1}, boxed(flood()), boxed(flood())}}; },
            ByteWriter().u8(4).input(flood_bytes()).input(flood_bytes()).f32(2.5f).u32(3).u32(1).done()},
        {"DropShadow", [] { return FilterOperation::drop_shadow(1, -2, 3, 0xAABBCCDD, std::nullopt); },
            ByteWriter().u8(5).f32(1).f32(-2).f32(3).u32(0xAABBCCDD).u8(0).done()},
        {"Blur, flag 0, no input", [] { return FilterOperation::blur(1, 2, std::nullopt); },
            ByteWriter().u8(6).f32(1).f32(2).u8(0).u8(0).done()},
        {"flagged Blur over a flood", [] { return FilterOperation::flagged_blur(1, 2, flood()); },
            ByteWriter().u8(6).f32(1).f32(2).u8(1).input(flood_bytes()).done()},
        {"ColorFilter", [] { return FilterOperation::color_filter(Gfx::ColorFilterType{6}, 0.25f, std::nullopt); },
            ByteWriter().u8(7).u32(6).f32(0.25f).u8(0).done()},
        {"ColorMatrix", [] {
             // The values run from -0.5 to 18.5 in steps of 1, so no two coefficients are equal
             // and a row or column mix-up changes the bytes.
             ColorMatrix matrix;
             for (unsigned i = 0; i < 20; ++i)
                 matrix.matrix[i] = static_cast<float>(i) - 0.5f;
             return FilterOperation {std::move(matrix)}; },
            [] {
                // Twenty floats follow the kind byte with no length in front, unlike a transfer
                // table. The closing 0 says that the input is the source.
                ByteWriter writer;
                writer.u8(8);
                for (unsigned i = 0; i < 20; ++i)
                    writer.f32(static_cast<float>(i) - 0.5f);
                return writer.u8(0).done();
            }()},
        {"ComponentTransfer with a green table", [] { return FilterOperation{ComponentTransfer{nullptr, nullptr, counting_table(7), nullptr, nullptr}}; },
            ByteWriter().u8(9).u8(0).u8(0).bytes(table_bytes).u8(0).u8(0).done()},
        {"ScalarColorA", [] { return FilterOperation{ScalarColorA{0.75f, nullptr}}; }, ByteWriter().u8(10).f32(0.75f).u8(0).done()},
        {"ScalarColorB", [] { return FilterOperation::scalar_color_b(-0.75f, flood()); }, ByteWriter().u8(11).f32(-0.75f).input(flood_bytes()).done()},
        {"Image", [] { return FilterOperation{Image{Gfx::ScalingMode{3}, 0x0102030405060708, {1, -2, 3, 4}, {-5, 6, 7, 8}}}; },
            ByteWriter().u8(12).u64(0x0102030405060708).i32(1).i32(-2).i32(3).i32(4).i32(-5).i32(6).i32(7).i32(8).u32(3).done()},
        {"Merge of a node and an empty slot", [] {
             // The slot count comes first on the wire, then a presence byte per slot. An empty
             // slot is still counted, so this Merge writes 2, the boxed flood and a lone 0.
             Merge merge;
             merge.slots.push_back(boxed(flood()));
             merge.slots.push_back(nullptr);
             return FilterOperation{std::move(merge)};
         },
            ByteWriter().u8(13).u32(2).input(flood_bytes()).u8(0).done()},
        {"empty Merge", [] { return FilterOperation{Merge{}}; }, ByteWriter().u8(13).u32(0).done()},
        {"Offset", [] { return FilterOperation{Offset{3, -4, nullptr}}; }, ByteWriter().u8(14).f32(3).f32(-4).u8(0).done()},
        {"Erode", [] { return FilterOperation{Erode{5, 6, nullptr}}; }, ByteWriter().u8(15).f32(5).f32(6).u8(0).done()},
        {"Dilate", [] { return FilterOperation{Dilate{5, 6, boxed(flood())}}; }, ByteWriter().u8(16).f32(5).f32(6).input(flood_bytes()).done()},
        {"Turbulence", [] { return FilterOperation{Turbulence{0.5f, 0.25f, 4, 9.5f, -3, 12, Gfx::TurbulenceType{1}}}; }, ByteWriter().u8(17).u32(1).f32(0.5f).f32(0.25f).u32(4).f32(9.5f).i32(-3).i32(12).done()},
        {"ColorSpaceConversion", [] { return FilterOperation{ColorSpaceConversion{Gfx::InterpolationColorSpace{1}, Gfx::InterpolationColorSpace{0}, nullptr}}; }, ByteWriter().u8(18).u32(1).u32(0).u8(0).done()},
    };
    for (auto const& test_case : cases) {
        auto const encoded = bytes_of(test_case.make());
        EXPECT_EQ(hex(encoded), hex(test_case.expected)) << test_case.name;
        // Decodes the hand-written bytes rather than `encoded`, so the decoder is tested even
        // where the encoder is wrong. The assertion after it has to be fatal because `*decoded` is
        // dereferenced next.
        auto decoded = FilterOperation::decode_from_bytes(test_case.expected);
        ASSERT_TRUE(decoded.has_value()) << test_case.name;
        EXPECT_EQ(hex(bytes_of(*decoded)), hex(test_case.expected)) << test_case.name;
    }
}

// Spells the bytes out literally, without `ByteWriter`, which fixes the byte order itself: 1.0f is
// 3F800000 and appears as 00 00 80 3F. The last two zeros are the blur flag and the absent input.
TEST(FilterEncoding, KnownEncodings)
{
    EXPECT_EQ(hex(bytes_of(FilterOperation::blur(1, 2, std::nullopt))), "06 00 00 80 3F 00 00 00 40 00 00");
    // One kind byte plus two nine-byte floods: 1 + 9 + 9 = 19.
    EXPECT_EQ(bytes_of(FilterOperation::compose(flood(), flood())).size(), 19u);
}

// Covers combinations of nodes that the table above does not list. Trees are compared through
// their encodings, so float values count bit for bit, and a failed decode prints the bytes needed
// to reproduce it.
TEST(FilterEncoding, RandomTreesRoundTrip)
{
    RandomTrees trees(51);
    for (int i = 0; i < 2000; ++i) {
        auto const tree = trees.tree(5);
        auto const encoded = bytes_of(tree);
        auto decoded = FilterOperation::decode_from_bytes(encoded);
        ASSERT_TRUE(decoded.has_value()) << hex(encoded);
        EXPECT_EQ(decoded->kind(), tree.kind());
        EXPECT_EQ(bytes_of(*decoded), encoded);
    }
}

TEST(FilterDecoding, MalformedBytesGiveTheirError)
{
    // `text` is compared in every case, so leaving it empty asserts that the error carries no
    // text. `value` is compared for `InvalidBool` alone, where it holds the offending byte.
    struct Case {
        char const* name;
        Bytes bytes;
        DecodeError::Kind kind;
        std::string_view text{};
        std::uint64_t value{0};
    };
    // Announces 256 table entries but supplies ten.
    auto const truncated_table = ByteWriter().u8(9).u8(1).u32(256).repeat(0, 10).done();
    // Several cases fix the order of the checks. A table length of 255 with all 255 bytes present
    // is a wrong array size, but with 254 bytes present it is an unexpected end, so the remaining
    // input is checked before the size. The turbulence case stops right after its type, which
    // shows that the type is rejected before the later fields are read. A bad node inside a
    // Compose reports the same error as a bad node at the root.
    Case const cases[] = {
        {"no bytes", {}, DecodeError::Kind::UnexpectedEnd},
        {"kind 19", {19}, DecodeError::Kind::InvalidValue, "Gfx::FilterOperationType"},
        {"kind 255", {255}, DecodeError::Kind::InvalidValue, "Gfx::FilterOperationType"},
        {"Merge of five slots with no bytes left", {0x0D, 5, 0, 0, 0}, DecodeError::Kind::UnexpectedEnd},
        {"Merge count cut short", {0x0D, 5, 0}, DecodeError::Kind::UnexpectedEnd},
        {"Flood cut short", {3, 1, 2, 3, 4, 5}, DecodeError::Kind::UnexpectedEnd},
        {"Blend operator 0", ByteWriter().u8(2).u8(0).u8(0).u32(0).done(), DecodeError::Kind::InvalidValue, "Gfx::CompositingAndBlendingOperator"},
        {"Blend operator 31", ByteWriter().u8(2).u8(0).u8(0).u32(31).done(), DecodeError::Kind::InvalidValue, "Gfx::CompositingAndBlendingOperator"},
        {"ColorFilter type 7", ByteWriter().u8(7).u32(7).f32(0).u8(0).done(), DecodeError::Kind::InvalidValue, "Gfx::ColorFilterType"},
        {"channel 4", ByteWriter().u8(4).u8(0).u8(0).f32(1).u32(0).u32(4).done(), DecodeError::Kind::InvalidValue, "Gfx::ChannelSelector"},
        {"colour space 2", ByteWriter().u8(18).u32(0).u32(2).u8(0).done(), DecodeError::Kind::InvalidValue, "Gfx::InterpolationColorSpace"},
        {"turbulence type 2", ByteWriter().u8(17).u32(2).done(), DecodeError::Kind::InvalidValue, "Gfx::TurbulenceType"},
        {"scaling mode 4", ByteWriter().u8(12).u64(1).repeat(0, 32).u32(4).done(), DecodeError::Kind::InvalidValue, "Gfx::ScalingMode"},
        {"table of 255 bytes", ByteWriter().u8(9).u8(1).u32(255).repeat(0, 255).done(), DecodeError::Kind::InvalidValue, "Array size"},
        {"table length past the end", ByteWriter().u8(9).u8(1).u32(255).repeat(0, 254).done(), DecodeError::Kind::UnexpectedEnd},
        {"table cut short", truncated_table, DecodeError::Kind::UnexpectedEnd},
        {"presence byte 2", ByteWriter().u8(10).f32(1).u8(2).done(), DecodeError::Kind::InvalidBool, {}, 2},
        {"Blur flag 2", ByteWriter().u8(6).f32(1).f32(1).u8(2).u8(0).done(), DecodeError::Kind::InvalidBool, {}, 2},
        {"bad node inside a Compose", ByteWriter().u8(1).bytes(flood_bytes()).u8(40).done(), DecodeError::Kind::InvalidValue, "Gfx::FilterOperationType"},
        {"nesting of 257", scalar_chain(257), DecodeError::Kind::InvalidValue, "filter nesting depth"},
    };
    for (auto const& test_case : cases) {
        auto const error = decode_error(test_case.bytes);
        // Fatal because the next lines read through `error`; if the bytes had decoded there would
        // be no error to look at.
        ASSERT_TRUE(error.has_value()) << test_case.name;
        EXPECT_EQ(error->kind, test_case.kind) << test_case.name;
        EXPECT_EQ(error->text, test_case.text) << test_case.name;
        if (test_case.kind == DecodeError::Kind::InvalidBool) {
            EXPECT_EQ(error->value, test_case.value) << test_case.name;
        }
        // The optional-returning entry must refuse the same bytes, whatever the kind of error.
        EXPECT_FALSE(FilterOperation::decode_from_bytes(test_case.bytes).has_value()) << test_case.name;
    }
}

// Holds the limit from both sides. At `max_nesting_depth` levels the chain decodes and counts as a
// simple colour chain; one level more and the query answers true, its answer for bytes that do not
// decode, although the extra node is of the same kind.
TEST(FilterDecoding, NestingUpToTheLimitDecodes)
{
    auto const bytes = scalar_chain(max_nesting_depth);
    auto decoded = FilterOperation::decode_from_bytes(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(bytes_of(*decoded), bytes);
    EXPECT_FALSE(gfx_filter_encoding_is_not_simple_color_chain(bytes.data(), bytes.size()));
    auto const deeper = scalar_chain(max_nesting_depth + 1);
    EXPECT_TRUE(gfx_filter_encoding_is_not_simple_color_chain(deeper.data(), deeper.size()));
}

// The flood is decoded first without the extra byte, so the later refusal can be due to that byte
// alone. The bounds entry must refuse too: it reports no rectangle instead of the bounds of the
// leading node.
TEST(FilterDecoding, TrailingBytesLeaveNoNode)
{
    auto bytes = flood_bytes();
    ASSERT_TRUE(FilterOperation::decode_from_bytes(bytes).has_value());
    bytes.push_back(0);
    EXPECT_FALSE(FilterOperation::decode_from_bytes(bytes).has_value());
    GfxFilterRect const rect{0, 0, 10, 10};
    EXPECT_EQ(gfx_filter_bounds_from_encoding(bytes.data(), bytes.size(), rect).present, 0u);
}

TEST(FilterDecoding, SlotSequencesDecodeOnTheirOwn)
{
    // Three slots: empty, flood, empty. The bytes are 4 for the count, 1, 10 for the presence byte
    // and flood, and 1, or 16 in total.
    auto const bytes = ByteWriter().u32(3).u8(0).input(flood_bytes()).u8(0).done();
    wire::Decoder decoder(bytes, {});
    auto slots = decode_filter_sequence(decoder);
    ASSERT_FALSE(slots.is_error());
    ASSERT_EQ(slots.value().size(), 3u);
    EXPECT_EQ(slots.value()[0], nullptr);
    ASSERT_NE(slots.value()[1], nullptr);
    EXPECT_EQ(slots.value()[1]->kind(), Gfx::FilterOperationType::Flood);
    EXPECT_EQ(slots.value()[2], nullptr);

    // Skips the four count bytes, because `decode_filter_operations` takes the count from its
    // caller. Asking for two of the three slots reads 1 + 10 of the 12 bytes left, so one byte
    // must remain for whoever decodes next.
    wire::Decoder counted(std::span<std::uint8_t const>(bytes).subspan(4), {});
    auto two = decode_filter_operations(counted, 2);
    ASSERT_FALSE(two.is_error());
    EXPECT_EQ(two.value().size(), 2u);
    EXPECT_EQ(counted.remaining_bytes(), 1u);
}

TEST(FilterDecoding, AMaximumSetByTheCallerBoundsTableLengths)
{
    auto const bytes = ByteWriter().u8(9).bytes(ByteWriter().u8(1).u32(256).repeat(0, 256).done()).u8(0).u8(0).u8(0).u8(0).done();
    wire::Decoder decoder(bytes, {});
    // Must come before decoding. The table is complete and 256 is the right length, so the limit
    // of 100 is the one reason to refuse it, and the error reports the length that was asked for.
    decoder.set_max_size(100);
    auto result = FilterOperation::decode(decoder);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), DecodeError::size_too_large(256));
}

namespace {

// Runs the body on a thread with a stack of the given size.
void run_on_small_stack(std::size_t stack_size, std::function<void()> body)
{
    // The fatal assertions work here because the function returns void. They leave only this
    // helper, not the calling test.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that `pthread_create`
    // takes, so the body has to travel through the `void*` argument.
    auto entry = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, &body), 0);
    // The thread holds a pointer to the `body` parameter and the callers' lambdas refer to their
    // locals, so the join must come before this function returns. It also makes what the thread
    // wrote visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// The deepest tree the decoder takes: each level's bytes before its input,
// the innermost node, then each level's bytes after its input.
Bytes deepest(Bytes const& before, Bytes const& innermost, Bytes const& after = {})
{
    // Both loops start at 1 and so run `max_nesting_depth - 1` times; the innermost node supplies
    // the last level. An empty `after` suits nodes whose input is their final field.
    ByteWriter writer;
    for (unsigned i = 1; i < max_nesting_depth; ++i)
        writer.bytes(before);
    writer.bytes(innermost);
    for (unsigned i = 1; i < max_nesting_depth; ++i)
        writer.bytes(after);
    return writer.done();
}

}

// Overrunning the stack would kill the process rather than fail an assertion, so finishing at all
// is part of the result. The inputs nest through different node kinds, since a kind that decodes
// or walks its children in its own way can use a different amount of stack per level.
TEST(FilterDecoding, HostileNestingNeedsNoMoreThanASmallStack)
{
    // Each 0x01 opens another Compose as the outer side of the one before, so a million levels
    // open and none is completed. Decoding has to stop at the nesting limit.
    Bytes const composes(1 << 20, 0x01);
    // The 80 zero bytes are the twenty four-byte coefficients; the presence byte is added
    // separately for the outer and the innermost levels.
    Bytes const color_matrix = ByteWriter().u8(8).repeat(0, 80).done();
    auto const color_matrices = deepest(ByteWriter().bytes(color_matrix).u8(1).done(), ByteWriter().bytes(color_matrix).u8(0).done());
    auto const merges = deepest(ByteWriter().u8(13).u32(2).u8(0).u8(1).done(), ByteWriter().u8(13).u32(0).done());
    auto const nested_composes = deepest({1}, flood_bytes(), flood_bytes());
    // A level opens with kind 4 and a present first input, and closes with an absent map followed
    // by these fields. The scale of 4 gives the widening of 2 that the bounds check below relies
    // on.
    auto const displacement_fields = ByteWriter().f32(4).u32(0).u32(0).done();
    auto const displacements = deepest({4, 1}, ByteWriter().u8(4).u8(0).u8(0).bytes(displacement_fields).done(), ByteWriter().u8(0).bytes(displacement_fields).done());

    // The thread records messages here and the test reads them after the join, so no lock is
    // needed.
    std::vector<std::string> failures;
    run_on_small_stack(256 * 1024, [&] {
        GfxFilterRect const rect{0, 0, 10, 10};
        if (gfx_filter_bounds_from_encoding(composes.data(), composes.size(), rect).present != 0)
            failures.push_back("a megabyte of Compose decoded");
        if (!gfx_filter_encoding_is_not_simple_color_chain(composes.data(), composes.size()))
            failures.push_back("a megabyte of Compose is a colour chain");
        if (gfx_filter_encoding_contains_flagged_blur(composes.data(), composes.size()))
            failures.push_back("a megabyte of Compose has a flagged blur");
        // The trees are decoded, queried, encoded and also destroyed on the small stack, since
        // `tree` goes out of scope at the end of each pass. The query results are discarded
        // because only their stack use matters here.
        for (auto const* bytes : {&color_matrices, &merges, &nested_composes, &displacements}) {
            auto tree = FilterOperation::decode_from_bytes(*bytes);
            if (!tree) {
                failures.push_back("a tree at the nesting limit did not decode");
                continue;
            }
            (void)tree->bounds({0, 0, 10, 10});
            (void)tree->widened_bounds({0, 0, 10, 10});
            (void)tree->contains_flagged_blur();
            (void)tree->is_not_simple_color_chain();
            if (bytes_of(*tree) != *bytes)
                failures.push_back("a tree at the nesting limit did not encode back");
        }
        // Each DisplacementMap widens by 2 on every side.
        auto const bounds = gfx_filter_widened_bounds_from_encoding(displacements.data(), displacements.size(), rect);
        // The source rectangle starts at x = 0 and moves left by 2 per level, which gives -2 times
        // the depth. The absent maps contribute the source rectangle, which already lies inside.
        if (bounds.present != 1 || bounds.rect.x != -2.0f * max_nesting_depth)
            failures.push_back("the deepest displacement chain has the wrong bounds");
    });
    // `failures.front()` is evaluated only when the expectation fails, so it is not called on an
    // empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// For the colour chain query, true also covers bytes that do not decode. A false answer therefore
// requires a complete encoding, with nothing left over, whose nodes are all of the colour kinds.
TEST(FilterEncodingQuery, AnswersFromTheBytes)
{
    struct Case {
        char const* name;
        Bytes bytes;
        bool expected;
    };
    // The amount is a bit pattern that reads as NaN. The answer is still false, so the query
    // depends on the node kinds and not on the numbers they carry.
    auto const color_filter = ByteWriter().u8(7).u32(2).u32(0xFFFFFFFF).u8(0).done();
    Case const cases[] = {
        {"ColorFilter from the source", color_filter, false},
        {"with one byte more", ByteWriter().bytes(color_filter).u8(0).done(), true},
        {"Blur and anything", {6}, true},
        {"Blur and too few bytes", {6, 1, 2}, true},
        {"no bytes", {}, true},
        {"kind 19", {19}, true},
        {"ColorFilter type 7", ByteWriter().u8(7).u32(7).u32(0).u8(0).done(), true},
        {"ColorFilter cut short", ByteWriter().u8(7).u32(2).u32(0).done(), true},
        {"presence byte 2", ByteWriter().u8(10).f32(0).u8(2).done(), true},
        {"ScalarColorA over ScalarColorB over the source", ByteWriter().u8(10).f32(0).u8(1).u8(11).f32(0).u8(0).done(), false},
        {"colour space conversion", ByteWriter().u8(18).u32(1).u32(0).u8(0).done(), false},
        {"colour space 2", ByteWriter().u8(18).u32(1).u32(2).u8(0).done(), true},
        {"ColorFilter over an Offset", ByteWriter().u8(7).u32(0).f32(0).u8(1).u8(14).done(), true},
        {"Compose of two chains", ByteWriter().u8(1).bytes(color_filter).bytes(color_filter).done(), false},
        {"Compose whose outer side answers", ByteWriter().u8(1).u8(6).done(), true},
        {"Compose whose inner side is not a chain", ByteWriter().u8(1).bytes(color_filter).u8(3).done(), true},
        {"Compose cut short", ByteWriter().u8(1).bytes(color_filter).done(), true},
    };
    // For the case without bytes `data()` may be null, which the entries accept together with a
    // size of 0.
    for (auto const& test_case : cases)
        EXPECT_EQ(gfx_filter_encoding_is_not_simple_color_chain(test_case.bytes.data(), test_case.bytes.size()), test_case.expected) << test_case.name;
}

// Uses the tree's own methods as the reference for the flat entries, so it shows that the two
// agree, not that either is right; fixed expectations for the tree are in the operation tests.
TEST(FilterEncodingQuery, FlatEntriesAgreeWithTheDecodedTree)
{
    RandomTrees trees(5151);
    for (int i = 0; i < 2000; ++i) {
        auto const tree = trees.tree(4);
        auto const bytes = bytes_of(tree);
        auto const rect = trees.rect_f();
        GfxFilterRect const flat_rect{rect.x, rect.y, rect.width, rect.height};
        EXPECT_EQ(gfx_filter_encoding_is_not_simple_color_chain(bytes.data(), bytes.size()), tree.is_not_simple_color_chain()) << hex(bytes);
        EXPECT_EQ(gfx_filter_encoding_contains_flagged_blur(bytes.data(), bytes.size()), tree.contains_flagged_blur()) << hex(bytes);
        for (bool widened : {false, true}) {
            auto const expected = widened ? tree.widened_bounds(rect) : tree.bounds(rect);
            auto const flat = widened ? gfx_filter_widened_bounds_from_encoding(bytes.data(), bytes.size(), flat_rect)
                                      : gfx_filter_bounds_from_encoding(bytes.data(), bytes.size(), flat_rect);
            ASSERT_EQ(flat.present, expected ? 1u : 0u) << hex(bytes);
            if (expected) {
                // Copied into the tree's rectangle type so that both sides of the comparison have
                // the same layout. Comparing the floats by value would reject equal NaNs and
                // accept 0 for -0.
                gfx::RectF const got{flat.rect.x, flat.rect.y, flat.rect.width, flat.rect.height};
                // Bit for bit, NaN included.
                EXPECT_EQ(std::memcmp(&got, &*expected, sizeof(got)), 0) << hex(bytes);
            }
        }
    }
}

TEST(FilterFlatEntries, EmptyBytesMayBeNullButNotWithALength)
{
    EXPECT_TRUE(gfx_filter_encoding_is_not_simple_color_chain(nullptr, 0));
    EXPECT_FALSE(gfx_filter_encoding_contains_flagged_blur(nullptr, 0));
    EXPECT_EQ(gfx_filter_bounds_from_encoding(nullptr, 0, {0, 0, 1, 1}).present, 0u);

    // Runs in a child process because the expected outcome is an abort, which would otherwise end
    // the whole test run.
    auto outcome = TestSupport::run_in_child([] { (void)gfx_filter_encoding_contains_flagged_blur(nullptr, 3); });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("a non-empty slice from a null pointer"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("Libraries/ZazUri/SecondHalf/filter/ffi.cpp"), std::string::npos) << outcome.standard_error;
}

namespace {

// Reads the resident set size from the Linux process status file. The six characters of "VmRSS:"
// are cut off, and `stoul` skips the blanks before the number and stops at the unit after it. The
// result is 0 if there is no such line.
std::size_t resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    }
    return 0;
}

}

TEST(FilterDecoding, AnEmptyMergeSlotCostsAPointer)
{
    // A million one-byte empty slots; a whole node per slot would take
    // about a hundred megabytes.
    constexpr std::uint32_t slot_count = 1 << 20;
    // A fresh child process keeps memory used by other tests out of the measurement. `slot_count`
    // needs no capture because it is a compile-time constant.
    auto outcome = TestSupport::run_in_child([] {
        // Built before the first reading, so the megabyte of input is not counted as growth of the
        // tree.
        auto const bytes = ByteWriter().u8(13).u32(slot_count).repeat(0, slot_count).done();
        std::size_t const before = resident_kib();
        auto tree = FilterOperation::decode_from_bytes(bytes);
        std::size_t const grown = resident_kib() - before;
        // Exit code 2 means that the decode went wrong and 1 that it took too much memory, which
        // keeps the two failures apart.
        if (!tree || std::get<Merge>(tree->node).slots.size() != slot_count)
            std::exit(2);
        // The limit is 40 MiB. With eight-byte pointers the slots need 8 MiB, which leaves room
        // for a growing vector and allocator overhead but not for a whole node per slot.
        std::exit(grown < 40 * 1024 ? 0 : 1);
    });
    EXPECT_EQ(outcome.exit_status, 0);
}
