/*
 * Exercises wire::Encoder and wire::Decoder directly, with no socket between them. Encoding is
 * held against literal hex, so a mistake that the decoder mirrors would still show; decoding is
 * fed hand-made bytes, and its errors are compared by kind and by the number they carry. The round
 * trips then pass the encoder's bytes or descriptors into a decoder. Descriptors sit in a queue
 * beside the bytes, and the decoder takes them from its front.
 */
#include "WireHelpers.h"
#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using wire::DecodeError;
using wire::EncodeError;

TEST(WireEncoder, FieldsHaveTheirWireBytes)
{
    struct Case {
        char const* name;
        std::function<wire::EncodeResult(wire::Encoder&)> encode;
        std::string expected;
    };
    // Counts are 32-bit little-endian and give bytes for strings, elements for arrays and units
    // for UTF-16. A UTF-16 string starts with a flag: 1 when its units fit in a byte each, else 0
    // with two bytes per unit. So A and U+0100 become 00, then 02 00 00 00, then 41 00 and 00 01.
    // write_slice puts out the elements with no count.
    Case const cases[] = {
        {"empty string", [](auto& e) { return e.encode_string(""); }, "00 00 00 00"},
        {"string", [](auto& e) { return e.encode_string("h\xc3\xa9"); }, "03 00 00 00 68 c3 a9"},
        {"byte buffer", [](auto& e) { return e.encode_byte_buffer({1, 0, 2}); }, "03 00 00 00 01 00 02"},
        {"empty UTF-16 string", [](auto& e) { return e.encode_utf16_string({}); }, "01 00 00 00 00"},
        {"UTF-16 string of byte units", [](auto& e) { return e.encode_utf16_string(units_of(u"A\u00ff")); }, "01 02 00 00 00 41 ff"},
        {"UTF-16 string with a wide unit", [](auto& e) { return e.encode_utf16_string(units_of(u"A\u0100")); }, "00 02 00 00 00 41 00 00 01"},
        {"array of bytes", [](auto& e) { return e.encode_array(ak::Vector<i8>{-1, 2}); }, "02 00 00 00 ff 02"},
        {"array of 16-bit units", [](auto& e) { return e.encode_array(ak::Vector<u16>{1, 0x0302}); }, "02 00 00 00 01 00 02 03"},
        {"array of floats", [](auto& e) { return e.encode_array(ak::Vector<float>{1.0f}); }, "01 00 00 00 00 00 80 3f"},
        {"array of 64-bit integers", [](auto& e) { return e.encode_array(ak::Vector<i64>{-2}); }, "01 00 00 00 fe ff ff ff ff ff ff ff"},
        {"slice without count", [](auto& e) { u32 const values[] = { 7, 8 }; e.write_slice(std::span<u32 const>(values)); return wire::EncodeResult {}; }, "07 00 00 00 08 00 00 00"},
    };
    for (auto const& test_case : cases) {
        wire::Encoder encoder;
        auto result = test_case.encode(encoder);
        EXPECT_FALSE(result.is_error()) << test_case.name;
        EXPECT_EQ(hex_of({encoder.bytes().data(), encoder.bytes().size()}), test_case.expected) << test_case.name;
    }
}

TEST(WireEncoder, RefusesLengthsBeyondTheSizeFieldBeforeWriting)
{
    // Address space for 2^32 bytes that is never touched.
    size_t const length = size_t{1} << 32;
    // 2^32 is the first length a 32-bit size field cannot hold. The refusal has to come from the
    // length alone, since reading the mapping would go through 4 GiB.
    void* reserved = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    wire::Encoder encoder;
    auto result = encoder.encode_bytes({static_cast<wire::Byte const*>(reserved), length});
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), EncodeError::size_too_large(length));
    auto string_result = encoder.encode_string({static_cast<char const*>(reserved), length});
    ASSERT_TRUE(string_result.is_error());
    EXPECT_EQ(string_result.error(), EncodeError::size_too_large(length));
    // A refused field leaves no bytes behind, not even its size, so the encoder's output holds
    // whole fields.
    EXPECT_TRUE(encoder.bytes().empty());
    ::munmap(reserved, length);
}

TEST(WireDecoder, MalformedFieldsAreErrorKinds)
{
    struct Case {
        char const* name;
        std::string bytes;
        size_t descriptors;
        std::function<std::optional<DecodeError>(wire::Decoder&)> decode;
        DecodeError expected;
    };
    // A size may be as large as the remaining bytes plus the queued descriptors. Size 5 with 3
    // bytes and 2 descriptors passes that check and then runs out of bytes; with 1 descriptor, 5
    // exceeds 4 and the size itself is refused. The array cases turn on the byte count fitting in
    // 64 bits: 2^61 elements of 8 bytes make 2^64 and are too large, while one element fewer makes
    // 2^64 - 8, which fits and ends as unexpected_end.
    Case const cases[] = {
        {"header of 6 bytes", "01 02 03 04 05 06", 0, [](auto& d) { return decode_error(d.decode_message_header()); }, DecodeError::unexpected_end(4)},
        {"short size", "05 00", 0, [](auto& d) { return decode_error(d.decode_byte_buffer()); }, DecodeError::unexpected_end(4)},
        {"string past the bytes but within the descriptors", "05 00 00 00 61 62 63", 2, [](auto& d) { return decode_error(d.decode_string()); }, DecodeError::unexpected_end(5)},
        {"string past the bytes and the descriptors", "05 00 00 00 61 62 63", 1, [](auto& d) { return decode_error(d.decode_string()); }, DecodeError::size_too_large(5)},
        {"largest size", "ff ff ff ff", 0, [](auto& d) { return decode_error(d.decode_byte_buffer()); }, DecodeError::size_too_large(0xffffffff)},
        {"UTF-16 string without flag", "", 0, [](auto& d) { return decode_error(d.decode_utf16_string()); }, DecodeError::unexpected_end(1)},
        {"UTF-16 flag 2", "02 00 00 00 00", 0, [](auto& d) { return decode_error(d.decode_utf16_string()); }, DecodeError::invalid_bool(2)},
        {"UTF-16 units past the bytes", "00 03 00 00 00 41 00 42 00", 0, [](auto& d) { return decode_error(d.decode_utf16_string()); }, DecodeError::unexpected_end(6)},
        {"raw bytes past the end", "01 02", 0, [](auto& d) { return decode_error(d.read_bytes(3)); }, DecodeError::unexpected_end(3)},
        {"byte array past the end", "01 02", 0, [](auto& d) { return decode_error(d.template read_array<u8>(1ull << 63)); }, DecodeError::unexpected_end(1ull << 63)},
        {"16-bit array beyond a signed length", "", 0, [](auto& d) { return decode_error(d.template read_array<u16>(1ull << 63)); }, DecodeError::size_too_large(1ull << 63)},
        {"32-bit array beyond a signed length", "", 0, [](auto& d) { return decode_error(d.template read_array<i32>(1ull << 62)); }, DecodeError::size_too_large(1ull << 62)},
        {"64-bit array beyond a signed length", "", 0, [](auto& d) { return decode_error(d.template read_array<double>(1ull << 61)); }, DecodeError::size_too_large(1ull << 61)},
        {"64-bit array within a signed length", "", 0, [](auto& d) { return decode_error(d.template read_array<u64>((1ull << 61) - 1)); }, DecodeError::unexpected_end(((1ull << 61) - 1) * 8)},
        {"descriptor from an empty queue", "", 0, [](auto& d) { return decode_error(d.take_fd()); }, DecodeError::missing_attachment()},
    };
    for (auto const& test_case : cases) {
        auto bytes = from_hex(test_case.bytes);
        std::vector<int> fds;
        // Duplicates give the queue real descriptors it can own and close while the test's own
        // standard error stays open.
        for (size_t i = 0; i < test_case.descriptors; ++i)
            fds.push_back(::dup(STDERR_FILENO));
        wire::Decoder decoder{byte_span(bytes), fd_queue(fds)};
        EXPECT_EQ(test_case.decode(decoder), test_case.expected) << test_case.name;
    }
}

TEST(WireDecoder, MaximumSizeGovernsExactlyOneSizedField)
{
    auto bytes = from_hex("03 00 00 00 61 62 63 03 00 00 00 61 62 63");
    wire::Decoder decoder{byte_span(bytes), {}};
    // The limit of 2 refuses the first field's size of 3 and is spent by it, so the second field
    // with the same size decodes below.
    decoder.set_max_size(2);
    EXPECT_EQ(decode_error(decoder.decode_string()), DecodeError::size_too_large(3));
    // The position stands after the refused size field.
    EXPECT_EQ(decoder.position(), 4u);
    EXPECT_FALSE(decode_error(decoder.read_bytes(3)));
    EXPECT_EQ(decoder.decode_string().release_value(), "abc");
}

TEST(WireDecoder, GeneralizedUtf8AcceptsEncodedSurrogatesOnly)
{
    struct Case {
        std::string bytes;
        bool generalized;
        bool strict;
    };
    // ed 9f bf is U+D7FF, the last code point before the surrogates, and passes both checks. ed a0
    // 80 is the surrogate U+D800, which the generalized form takes and the strict one refuses; a
    // high and a low one in a row fare the same. Cut sequences, the overlong c0 80 and the byte ff
    // fail in both.
    Case const cases[] = {
        {"68 c3 a9", true, true},
        {"ed 9f bf", true, true},
        {"ed a0 80", true, false},
        {"61 ed a0 80 ed b0 80 62", true, false},
        {"ed a0", false, false},
        {"ed a0 80 c3", false, false},
        {"c0 80", false, false},
        {"ff", false, false},
    };
    for (auto const& test_case : cases) {
        auto bytes = from_hex(test_case.bytes);
        // The size field is put together as hex text with one digit for the count, so a case may
        // have at most 9 bytes; the longest here has 8 and gives 08 00 00 00.
        auto field = from_hex("0" + std::to_string(bytes.size()) + " 00 00 00");
        field.insert(field.end(), bytes.begin(), bytes.end());

        wire::Decoder generalized{byte_span(field), {}};
        auto text = generalized.decode_string();
        EXPECT_EQ(!text.is_error(), test_case.generalized) << test_case.bytes;
        if (!text.is_error())
            EXPECT_EQ(hex_of({reinterpret_cast<u8 const*>(text.value().data()), text.value().size()}), test_case.bytes);
        else
            EXPECT_EQ(text.error(), DecodeError::invalid_utf8());
        wire::Decoder strict{byte_span(field), {}};
        EXPECT_EQ(!strict.decode_utf8_string().is_error(), test_case.strict) << test_case.bytes;
        EXPECT_EQ(wire::is_generalized_utf8(byte_span(bytes)), test_case.generalized) << test_case.bytes;
        EXPECT_EQ(!wire::string_from_generalized_utf8({bytes.begin(), bytes.end()}).is_error(), test_case.generalized) << test_case.bytes;
    }
}

TEST(WireCodec, Utf16StringsComeBackAsTheirUnits)
{
    // The second text fits in one byte per unit and the third does not, so both layouts are read
    // back. The lone 0xd800 shows that units are carried as they are, without a check for pairs.
    for (std::u16string_view text : {std::u16string_view(u""), std::u16string_view(u"Latin-1 \u00e9\u00ff"), std::u16string_view(u"wide \u0100 \xd800 \U0001f600")}) {
        wire::Encoder encoder;
        ASSERT_FALSE(encoder.encode_utf16_string(units_of(text)).is_error());
        wire::Decoder decoder{{encoder.bytes().data(), encoder.bytes().size()}, {}};
        auto units = decoder.decode_utf16_string().release_value();
        EXPECT_EQ(std::u16string(units.begin(), units.end()), text);
        EXPECT_EQ(decoder.remaining_bytes(), 0u);
    }
}

TEST(WireCodec, DescriptorsTravelInFieldOrder)
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    wire::Encoder encoder;
    encoder.encode_fd(wire::OwnedFd{pipe_fds[0]});
    // encode_fd takes over the descriptor it is given, while the borrowed one is duplicated, so
    // the test still has to close its own.
    ASSERT_FALSE(encoder.encode_borrowed_fd(pipe_fds[1]).is_error());
    ASSERT_EQ(encoder.fds().size(), 2u);
    int const duplicate = encoder.fds()[1].get();
    EXPECT_GE(duplicate, 3);
    EXPECT_NE(duplicate, pipe_fds[1]);
    EXPECT_TRUE(same_file(duplicate, pipe_fds[1]));
    EXPECT_NE(::fcntl(duplicate, F_GETFD) & FD_CLOEXEC, 0);

    wire::FdQueue queue;
    for (auto& fd : encoder.fds())
        queue.push_back(std::move(fd));
    wire::Decoder decoder{{}, std::move(queue)};
    EXPECT_EQ(decoder.take_fd().release_value().get(), pipe_fds[0]);
    auto second = decoder.take_fd().release_value();
    EXPECT_EQ(second.get(), duplicate);
    EXPECT_EQ(decode_error(decoder.take_fd()), DecodeError::missing_attachment());
    // The caller's own descriptor stays open.
    EXPECT_TRUE(is_open(pipe_fds[1]));
    ::close(pipe_fds[1]);

    // The descriptor is closed by now, so duplicating it fails and the system's error number comes
    // back in the result.
    EXPECT_EQ(wire::Encoder{}.encode_borrowed_fd(pipe_fds[1]).error(), EncodeError::attachment(EBADF));
}

// -1 stands for no descriptor and may not be owned. The panic ends its process with SIGABRT, hence
// the child, and the message shows that it came from this assertion.
TEST(WireCodec, AdoptingNoDescriptorPanics)
{
    // As behind a flat entry point, where every panic ends.
    auto outcome = TestSupport::run_in_child([] { ak::guard_entry_point([] { wire::OwnedFd{-1}; }); });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("fd != -1"), std::string::npos) << outcome.standard_error;
}
