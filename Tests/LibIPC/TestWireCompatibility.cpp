// Messages encoded by either half decode on the other, byte for byte.
#include "WireHelpers.h"
#include <LibCore/AnonymousBuffer.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace {

// One field, written and checked by each half in its own terms.
struct Field {
    char const* name;
    // Each half is tested against the other's output: the bytes of encode_first go to check_second
    // and those of encode_second to check_first.
    std::function<ErrorOr<void>(IPC::Encoder&)> encode_first;
    std::function<wire::EncodeResult(wire::Encoder&)> encode_second;
    std::function<void(IPC::Decoder&)> check_first;
    std::function<void(wire::Decoder&)> check_second;
};

template<wire::Element T>
void write_scalar(wire::Encoder& encoder, T value)
{
    encoder.write_slice(std::span<T const>{&value, 1});
}

template<wire::Element T>
T read_scalar(wire::Decoder& decoder)
{
    return decoder.read_array<T>(1).release_value()[0];
}

// The lambdas outlive this call in the table of fields, so they capture name and value by copy.
template<wire::Element T>
Field scalar_field(char const* name, T value)
{
    return {
        name,
        [=](auto& e) { return e.encode(value); },
        [=](auto& e) { write_scalar(e, value); return wire::EncodeResult {}; },
        [=](auto& d) { EXPECT_EQ(MUST(d.template decode<T>()), value) << name; },
        [=](auto& d) { EXPECT_EQ(read_scalar<T>(d), value) << name; },
    };
}

// The text may not contain a NUL byte: the second half's result is compared with text.c_str(),
// which ends at the first one.
Field string_field(char const* name, std::string text)
{
    return {
        name,
        [=](auto& e) { return e.encode(ByteString{view_of(text)}); },
        [=](auto& e) { return e.encode_string(text); },
        [=](auto& d) { EXPECT_EQ(MUST(d.decode_byte_string()), view_of(text)) << name; },
        [=](auto& d) { EXPECT_EQ(d.decode_string().release_value(), text.c_str()) << name; },
    };
}

Field byte_buffer_field(std::vector<u8> bytes)
{
    return {
        "byte buffer",
        [=](auto& e) { return e.encode(MUST(ByteBuffer::copy({bytes.data(), bytes.size()}))); },
        [=](auto& e) { return e.encode_byte_buffer({bytes.begin(), bytes.end()}); },
        [=](auto& d) { auto buffer = MUST(d.decode_byte_buffer()); EXPECT_EQ(std::vector<u8>(buffer.bytes().begin(), buffer.bytes().end()), bytes); },
        [=](auto& d) { auto buffer = d.decode_byte_buffer().release_value(); EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.end()), bytes); },
    };
}

// A duration is 12 bytes: the seconds as i64, then the nanoseconds as i32. For 1500 ms that is 1
// and 500000000.
Field duration_field(Duration duration)
{
    return {
        "duration",
        [=](auto& e) { return e.encode(duration); },
        [=](auto& e) {
            write_scalar<i64>(e, duration.seconds_part());
            write_scalar<i32>(e, static_cast<i32>(duration.nanoseconds_part()));
            return wire::EncodeResult{};
        },
        [=](auto& d) { EXPECT_EQ(MUST(d.template decode<Duration>()), duration); },
        [=](auto& d) {
            EXPECT_EQ(read_scalar<i64>(d), duration.seconds_part());
            EXPECT_EQ(read_scalar<i32>(d), static_cast<i32>(duration.nanoseconds_part()));
        },
    };
}

Field optional_field(Optional<u16> value)
{
    return {
        "optional",
        [=](auto& e) { return e.encode(value); },
        [=](auto& e) {
            // The flag byte comes first and the value follows if it is 1: an empty optional is 00,
            // and 7 is 01 07 00.
            write_scalar<u8>(e, value.has_value());
            if (value.has_value())
                write_scalar<u16>(e, value.value());
            return wire::EncodeResult{};
        },
        [=](auto& d) { EXPECT_EQ(MUST(d.template decode<Optional<u16>>()), value); },
        [=](auto& d) {
            bool const present = read_scalar<u8>(d) == 1;
            EXPECT_EQ(present, value.has_value());
            if (present) {
                EXPECT_EQ(read_scalar<u16>(d), value.value());
            }
        },
    };
}

Field array_field(std::vector<u32> elements)
{
    return {
        "array",
        [=](auto& e) -> ErrorOr<void> {
            // The first half writes the count and then one element at a time, the second the whole
            // array in one call; the bytes still have to match.
            TRY(e.encode_size(elements.size()));
            for (auto element : elements)
                TRY(e.encode(element));
            return {};
        },
        [=](auto& e) { return e.encode_array(ak::Vector<u32>(elements.begin(), elements.end())); },
        [=](auto& d) {
            // A wrong count ends the check here, before the loop reads elements that are not
            // there.
            ASSERT_EQ(MUST(d.decode_size()), elements.size());
            for (auto element : elements)
                EXPECT_EQ(MUST(d.template decode<u32>()), element);
        },
        [=](auto& d) {
            auto count = read_scalar<u32>(d);
            auto received = d.template read_array<u32>(count).release_value();
            EXPECT_EQ(std::vector<u32>(received.begin(), received.end()), elements);
        },
    };
}

// A descriptor field that names the file it must deliver.
Field file_field(int fd)
{
    // The first half adopts its descriptor and so gets a duplicate, the second duplicates by
    // itself, and fd stays open for both rounds and for the checks. The delivered descriptor may
    // have another number, which is why files are compared instead.
    return {
        "file",
        [=](auto& e) { auto file = IPC::File::adopt_fd(::dup(fd)); return e.encode_file(file); },
        [=](auto& e) { return e.encode_borrowed_fd(fd); },
        [=](auto& d) { EXPECT_TRUE(same_file(MUST(d.decode_file()).fd(), fd)); },
        [=](auto& d) { EXPECT_TRUE(same_file(d.take_fd().release_value().get(), fd)); },
    };
}

Field shared_buffer_field(Core::AnonymousBuffer buffer)
{
    return {
        "shared buffer",
        [=](auto& e) { return e.encode(buffer); },
        [=](auto& e) {
            // The bytes hold a 1 and the size as u64, nine bytes in all; the memory itself travels
            // as the descriptor.
            write_scalar<u8>(e, 1);
            write_scalar<u64>(e, buffer.size());
            return e.encode_borrowed_fd(buffer.fd());
        },
        [=](auto& d) {
            auto received = MUST(d.template decode<Core::AnonymousBuffer>());
            EXPECT_EQ(received.size(), buffer.size());
            // The contents are not in the encoded bytes, so equal text shows that the descriptor
            // arrived and was used.
            EXPECT_EQ(text_of(received.bytes()), text_of(buffer.bytes()));
        },
        [=](auto& d) {
            EXPECT_EQ(read_scalar<u8>(d), 1);
            EXPECT_EQ(read_scalar<u64>(d), buffer.size());
            EXPECT_TRUE(same_file(d.take_fd().release_value().get(), buffer.fd()));
        },
    };
}

std::vector<u8> bytes_of_first(IPC::MessageBuffer const& buffer)
{
    return {buffer.data().bytes().begin(), buffer.data().bytes().end()};
}

}

// Every field takes the same path: both halves encode it, the outputs are compared, and then each
// half decodes what the other wrote and must use up all of it.
TEST(WireCompatibility, EachFieldDecodesOnTheOtherHalf)
{
    auto shared = MUST(Core::AnonymousBuffer::create_with_size(100));
    std::memcpy(shared.data(), "shared", 6);
    // The read end is there to be recognised as a file, so the write end can close at once. EXPECT
    // is used because a failing ASSERT returns without a value and so cannot stand in a lambda
    // that returns one.
    int const pipe_read_end = [] { int fds[2]; EXPECT_EQ(::pipe(fds), 0); ::close(fds[1]); return fds[0]; }();

    Field const fields[] = {
        scalar_field<u32>("endpoint magic", 0x147bc47d),
        scalar_field<i32>("message id", 3),
        scalar_field<u8>("u8", 0xab),
        scalar_field<i16>("i16", -2),
        scalar_field<u64>("u64", std::numeric_limits<u64>::max()),
        scalar_field<i64>("i64", std::numeric_limits<i64>::min()),
        scalar_field<float>("float", 1.5f),
        scalar_field<double>("double", -0.1),
        string_field("empty string", ""),
        string_field("string", "h\xc3\xa9llo"),
        byte_buffer_field(std::vector<u8>(40, 0xee)),
        byte_buffer_field({}),
        duration_field(Duration::from_nanoseconds(-1)),
        duration_field(Duration::from_milliseconds(1500)),
        optional_field({}),
        optional_field(7),
        array_field({}),
        array_field({1, 0xffffffff, 3}),
        file_field(pipe_read_end),
        shared_buffer_field(shared),
    };
    // Counted after the buffer and the pipe are open, so they belong to the baseline. A higher
    // count at the end means that some field left a descriptor open.
    size_t const descriptors_before = open_descriptor_count();
    for (auto const& field : fields) {
        auto first = encoded_message(field.encode_first);
        wire::Encoder second;
        ASSERT_FALSE(field.encode_second(second).is_error()) << field.name;
        auto first_bytes = bytes_of_first(first);
        std::vector<u8> second_bytes{second.bytes().begin(), second.bytes().end()};
        EXPECT_EQ(hex_of({first_bytes.data(), first_bytes.size()}), hex_of({second_bytes.data(), second_bytes.size()})) << field.name;
        // Descriptors do not show in the bytes, so their number is checked separately before they
        // are handed over.
        ASSERT_EQ(first.attachments().size(), second.fds().size()) << field.name;

        std::vector<int> first_fds;
        // take_fd here and release below give up ownership, so the receiving decoder is the one
        // owner; without that a descriptor would be closed twice.
        for (auto& attachment : first.attachments())
            first_fds.push_back(attachment.take_fd());
        wire::Decoder on_second{byte_span(first_bytes), fd_queue(first_fds)};
        field.check_second(on_second);
        EXPECT_EQ(on_second.remaining_bytes(), 0u) << field.name;
        // A descriptor left over would mean that the decoder took fewer than the encoder attached.
        EXPECT_TRUE(on_second.attachments().empty()) << field.name;

        std::vector<int> second_fds;
        for (auto& fd : second.fds())
            second_fds.push_back(fd.release());
        ReceivedMessage on_first{second_bytes, second_fds};
        field.check_first(on_first.decoder);
        EXPECT_EQ(on_first.decoder.remaining_bytes(), 0u) << field.name;
        EXPECT_TRUE(on_first.attachments.is_empty()) << field.name;
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
    ::close(pipe_read_end);
}

// Both halves refuse the same sizes.
TEST(WireCompatibility, SizeChecksAgree)
{
    struct Case {
        std::string bytes;
        size_t descriptors;
        bool accepted;
    };
    // The size may count remaining bytes and descriptors together, but bytes for the content must
    // be there all the same: 5 is refused with 3 bytes, whether 2 descriptors let the size through
    // or 1 does not. An empty buffer is accepted, and three bytes are too few for the size field.
    Case const cases[] = {
        {"03 00 00 00 61 62 63", 0, true},
        {"05 00 00 00 61 62 63", 2, false},
        {"05 00 00 00 61 62 63", 1, false},
        {"00 00 00 00", 0, true},
        {"01 00 00", 0, false},
    };
    for (auto const& test_case : cases) {
        auto bytes = from_hex(test_case.bytes);
        std::vector<int> first_fds, second_fds;
        // Each decoder owns the descriptors it is given, so each half gets duplicates of its own.
        for (size_t i = 0; i < test_case.descriptors; ++i) {
            first_fds.push_back(::dup(STDERR_FILENO));
            second_fds.push_back(::dup(STDERR_FILENO));
        }
        ReceivedMessage on_first{bytes, first_fds};
        wire::Decoder on_second{byte_span(bytes), fd_queue(second_fds)};
        EXPECT_EQ(!on_first.decoder.decode_byte_buffer().is_error(), test_case.accepted) << test_case.bytes;
        EXPECT_EQ(!on_second.decode_byte_buffer().is_error(), test_case.accepted) << test_case.bytes;
    }
}
