// Calls the base64 entry points as the libraries' second half does: through
// their C declarations only.
#include <AK/FFI/Base64.h>
#include <AK/FFI/Utf16String.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Reads a raw string value without the C++ class. Bit 0 set marks a short string held in the value
// itself: the first byte in memory carries the length above two low bits, so 17 means length 4,
// and the characters follow. Otherwise the value is a pointer to a header with the characters
// straight after it. One byte is read per character, so this suits ASCII storage only.
static std::string ascii_of(uint64_t raw)
{
    if (raw & 1) {
        char bytes[8];
        std::memcpy(bytes, &raw, sizeof(raw));
        return {bytes + 1, static_cast<size_t>(static_cast<unsigned char>(bytes[0]) >> 2)};
    }
    auto const* header = reinterpret_cast<AkUtf16StringData const*>(raw);
    return {reinterpret_cast<char const*>(header + 1), header->length_in_code_units};
}

TEST(Base64FFI, EncodesWithTheFlagsChoosingAlphabetAndPadding)
{
    struct Case {
        std::string bytes;
        bool url;
        bool omit_padding;
        char const* text;
        bool is_short;
    } const cases[] = {
        {"Man", false, false, "TWFu", true},
        {"M", false, false, "TQ==", true},
        {"M", false, true, "TQ", true},
        {"\xFB\xFF", true, false, "-_8=", true},
        {"\xFB\xFF", true, true, "-_8", true},
        {"Many hands", false, false, "TWFueSBoYW5kcw==", false},
        {"", false, false, "", true},
    };
    for (auto const& test : cases) {
        auto raw = ak_base64_encode(reinterpret_cast<uint8_t const*>(test.bytes.data()), test.bytes.size(), test.url, test.omit_padding);
        EXPECT_EQ(ascii_of(raw), test.text);
        EXPECT_EQ((raw & 1) != 0, test.is_short);
        // The caller holds a reference to the result and gives it back once the text has been
        // copied out.
        ak_utf16_string_unref(raw);
    }
    // A null pointer is accepted with length 0; the result 1 is the short mark with a length of 0.
    EXPECT_EQ(ak_base64_encode(nullptr, 0, false, false), 1u);
}

TEST(Base64FFI, DecodesEightAndSixteenBitText)
{
    uint8_t output[16];
    // Holds the capacity going in and the count of bytes written coming out, so it is set again
    // before each call.
    size_t output_length = sizeof(output);
    size_t out_value = 0;
    EXPECT_EQ(ak_base64_decode("TWFu", 4, true, false, AK_BASE64_LAST_CHUNK_STRICT, output, &output_length, &out_value), AK_BASE64_DECODE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), output_length), "Man");
    EXPECT_EQ(out_value, 4u);

    // Lengths count code units, so the 4 passed below leaves out the literal's terminating NUL.
    char16_t const units[] = u"-_8=";
    output_length = sizeof(output);
    EXPECT_EQ(ak_base64_decode(units, 4, false, true, AK_BASE64_LAST_CHUNK_STRICT, output, &output_length, &out_value), AK_BASE64_DECODE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), output_length), "\xFB\xFF");

    output_length = sizeof(output);
    EXPECT_EQ(ak_base64_decode("TWFuT!", 6, true, false, AK_BASE64_LAST_CHUNK_LOOSE, output, &output_length, &out_value), AK_BASE64_DECODE_INVALID_CHARACTER);
    // On failure this is the position of the bad character and not a consumed count. The lone T
    // before it holds six bits, too few for a byte, so 3 bytes were written.
    EXPECT_EQ(out_value, 5u);
    EXPECT_EQ(output_length, 3u);

    output_length = sizeof(output);
    EXPECT_EQ(ak_base64_decode("TWG=", 4, true, false, AK_BASE64_LAST_CHUNK_STRICT, output, &output_length, &out_value), AK_BASE64_DECODE_EXTRA_BITS);
    output_length = sizeof(output);
    EXPECT_EQ(ak_base64_decode("T", 1, true, false, AK_BASE64_LAST_CHUNK_LOOSE, output, &output_length, &out_value), AK_BASE64_DECODE_TRAILING_DATA);

    output_length = 0;
    EXPECT_EQ(ak_base64_decode(nullptr, 0, true, false, AK_BASE64_LAST_CHUNK_STRICT, nullptr, &output_length, &out_value), AK_BASE64_DECODE_OK);
    EXPECT_EQ(out_value, 0u);
}

TEST(Base64FFI, MaximalDecodedLength)
{
    EXPECT_EQ(ak_base64_max_decoded_length("TWE=", 4, true), 2u);
    // With a null pointer the answer is 0 whatever length comes with it.
    EXPECT_EQ(ak_base64_max_decoded_length(nullptr, 7, true), 0u);
    char16_t const units[] = u"TWFuTQ";
    EXPECT_EQ(ak_base64_max_decoded_length(units, 6, false), 4u);
    EXPECT_EQ(ak_base64_max_decoded_length(nullptr, 0, false), 0u);
}

TEST(Base64FFI, UnknownLastChunkHandlingStops)
{
    // The C interface takes a plain number, so 3 gets through to the decoder's own check, which
    // traps; hence the child process.
    auto outcome = TestSupport::run_in_child([] {
        uint8_t output[4];
        size_t output_length = sizeof(output);
        size_t out_value = 0;
        (void)ak_base64_decode("TWFu", 4, true, false, 3, output, &output_length, &out_value);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: false at AK/Base64.cpp:"), std::string::npos);
}
