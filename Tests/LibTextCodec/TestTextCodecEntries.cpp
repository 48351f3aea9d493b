/*
 * Exercises the C entries of the text codec library: decoding as a stream and in one go, encoding,
 * label lookup and null arguments. Entries that produce text hand it to a callback together with a
 * context pointer, here a container on the test's stack, and return whether they succeeded. The
 * collectors append one element a call, so the tables of cases pin down how often a callback ran
 * as well as what it received. A streaming decoder carries state between calls, so the steps of a
 * case depend on their order.
 */
#include <ChildProcess.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

using Units = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;

void collect_units(void* context, std::uint16_t const* units, std::size_t count)
{
    auto& calls = *static_cast<std::vector<Units>*>(context);
    // Holds for a count of zero too: empty input still comes with a pointer that is not null.
    EXPECT_NE(units, nullptr);
    calls.emplace_back(units, units + count);
}

void collect_bytes(void* context, std::uint8_t const* bytes, std::size_t length)
{
    auto& calls = *static_cast<std::vector<Bytes>*>(context);
    EXPECT_NE(bytes, nullptr);
    calls.emplace_back(bytes, bytes + length);
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Owns one decoder handle from creation to destruction. An unknown label would give a null handle,
// on which decoding fails and destruction does nothing.
class Streaming {
public:
    Streaming(std::string_view label, bool fatal, bool ignore_bom)
        : m_decoder(textcodec_streaming_decoder_create(label.data(), label.size(), fatal, ignore_bom))
    {
    }
    ~Streaming() { textcodec_streaming_decoder_destroy(m_decoder); }

    // The units of one call, nothing when it failed, and an empty list when
    // it did not call back.
    std::optional<std::vector<Units>> decode(std::string_view bytes, bool last)
    {
        std::vector<Units> calls;
        if (!textcodec_streaming_decoder_decode_to_utf16(m_decoder, reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size(), last, &calls, collect_units))
            return {};
        return calls;
    }

private:
    TextCodecStreamingDecoder* m_decoder;
};

// Keeps two outcomes without units apart: calls({}) is a success that never called back,
// std::nullopt a failed call. calls({{0x41}}) is one callback with one unit.
std::optional<std::vector<Units>> calls(std::initializer_list<Units> list) { return std::vector<Units>(list); }

}

TEST(TextCodecEntries, StreamingDecodingHandlesByteOrderMarksAndCutSequences)
{
    struct Step {
        std::string_view bytes;
        bool last;
        std::optional<std::vector<Units>> calls;
    };
    struct Case {
        char const* name;
        std::string_view label;
        bool fatal;
        bool ignore_bom;
        // Dropping the mark belongs to the start of a stream, not of a call. A mark in a second
        // call comes out as U+FEFF, unless the call before it was the last of its stream. A fatal
        // failure in the middle of a stream does not make the decoder look for a mark again.
        std::vector<Step> steps;
    };
    // Literals are split where a letter after a hex escape is itself a hex digit, since "\xBFA"
    // would be read as a single escape. The sv suffix keeps zero bytes, at which a plain literal
    // would be cut short.
    Case const cases[] = {
        {"a whole UTF-8 mark is dropped", "utf-8", false, false, {{"\xEF\xBB\xBF"
                                                                   "A",
                                                                     false, calls({{0x41}})}}},
        {"a mark cut after its first byte", "utf-8", false, false, {{"\xEF", false, calls({})}, {"\xBB\xBF"
                                                                                                 "A",
                                                                                                    false, calls({{0x41}})}}},
        {"only the first mark of a stream", "utf-8", false, false, {{"\xEF\xBB\xBF", false, calls({})}, {"\xEF\xBB\xBF", false, calls({{0xFEFF}})}}},
        {"a last call starts a new stream", "utf-8", false, false, {{"A", true, calls({{0x41}})}, {"\xEF\xBB\xBF"
                                                                                                   "B",
                                                                                                      false, calls({{0x42}})}}},
        {"marks are kept when asked", "UTF-16LE", false, true, {{"\xFF\xFE"
                                                                 "A\0"sv,
                                                                   false, calls({{0xFEFF, 0x41}})}}},
        {"a UTF-16BE mark", "utf-16be", false, false, {{"\xFE\xFF\0A"sv, false, calls({{0x41}})}}},
        {"legacy encodings keep U+FEFF", "gb18030", false, false, {{"\x84\x31\x95\x33", false, calls({{0xFEFF}})}}},
        {"a cut sequence is completed", "utf-8", false, false, {{"\xE2\x82", false, calls({})}, {"\xAC", false, calls({{0x20AC}})}}},
        {"a cut sequence that ends the stream", "utf-8", false, false, {{"\xE2\x82", true, calls({{0xFFFD}})}, {"A", false, calls({{0x41}})}}},
        {"the same in fatal mode fails", "utf-8", true, false, {{"\xE2\x82", true, std::nullopt}, {"A", false, calls({{0x41}})}}},
        {"a cut UTF-16 unit", "utf-16le", false, false, {{"A", false, calls({})}, {"\0"sv, true, calls({{0x41}})}}},
        {"a cut surrogate pair", "utf-16le", false, false, {{"\x3D\xD8", false, calls({})}, {"\x00\xDE"sv, false, calls({{0xD83D, 0xDE00}})}}},
        {"a lone lead surrogate at the end", "utf-16le", false, false, {{"\x3D\xD8", true, calls({{0xFFFD}})}}},
        {"a cut Shift_JIS character", "shift_jis", false, false, {{"\x82", false, calls({})}, {"\xA0", true, calls({{0x3042}})}}},
        {"the same cut at the end", "shift_jis", false, false, {{"\x82", true, calls({{0xFFFD}})}}},
        {"fatal mode keeps the mark state after a failure", "utf-8", true, false, {{"\xEF\xBB\xBF"
                                                                                    "A",
                                                                                       false, calls({{0x41}})},
                                                                                      {"\xFF", false, std::nullopt}, {"\xEF\xBB\xBF", false, calls({{0xFEFF}})}}},
        {"replacement reports one error a stream", "iso-2022-kr", false, false, {{"ab", false, calls({{0xFFFD}})}, {"cd", true, calls({})}, {"e", false, calls({{0xFFFD}})}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One decoder serves the whole case. Given "\xE2\x82", it holds both bytes back without a
        // callback, and "\xAC" then completes U+20AC. If the first step is the last of its stream,
        // the held bytes become one U+FFFD, or a failure in fatal mode, and the next step starts
        // afresh.
        Streaming decoder{c.label, c.fatal, c.ignore_bom};
        for (auto const& step : c.steps)
            EXPECT_EQ(decoder.decode(step.bytes, step.last), step.calls);
    }
}

TEST(TextCodecEntries, OneShotDecodingKeepsALeadingMark)
{
    struct Case {
        std::string_view label;
        std::string_view input;
        bool fatal;
        // Nothing where decoding has to fail. The UTF-16 entry takes no fatal flag, so its
        // expectation is always a list, with U+FFFD for bad input.
        std::optional<Bytes> utf8;
        Units utf16;
    };
    // In UTF-16LE, "\xFF\xFE" and "a" are a mark and half a unit, hence U+FEFF and U+FFFD. Byte
    // 0x81 of windows-1252 maps to U+0081 and passes even in fatal mode, while 0xA5 of iso-8859-3
    // has no mapping and fails.
    Case const cases[] = {
        {"UTF-8", "\xFF", false, bytes_of("\xEF\xBF\xBD"), {0xFFFD}},
        {"UTF-8", "\xFF", true, std::nullopt, {0xFFFD}},
        {"utf-8", "\xEF\xBB\xBF"
                  "a",
            true, bytes_of("\xEF\xBB\xBF"
                           "a"),
            {0xFEFF, 0x61}},
        {"utf-16le", "\xFF\xFE"
                     "a",
            false, bytes_of("\xEF\xBB\xBF\xEF\xBF\xBD"), {0xFEFF, 0xFFFD}},
        {"windows-1252", "\x80\x81", true, bytes_of("\xE2\x82\xAC\xC2\x81"), {0x20AC, 0x81}},
        {"iso-8859-3", "\xA5", true, std::nullopt, {0xFFFD}},
        {"latin1", "", false, Bytes{}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string{c.label} + " " + std::string{c.input});
        auto const* input = reinterpret_cast<std::uint8_t const*>(c.input.data());
        std::vector<Bytes> utf8_calls;
        bool const utf8_done = textcodec_decode_to_utf8(c.label.data(), c.label.size(), input, c.input.size(), c.fatal, &utf8_calls, collect_bytes);
        EXPECT_EQ(utf8_done, c.utf8.has_value());
        // Success means exactly one callback with the whole output, even when that is empty;
        // failure means none.
        EXPECT_EQ(utf8_calls, c.utf8.has_value() ? std::vector<Bytes>{*c.utf8} : std::vector<Bytes>{});

        std::vector<Units> utf16_calls;
        EXPECT_TRUE(textcodec_decode_to_utf16(c.label.data(), c.label.size(), input, c.input.size(), &utf16_calls, collect_units));
        EXPECT_EQ(utf16_calls, std::vector<Units>{c.utf16});
    }
}

namespace {

// Two lists alone would lose how the callbacks interleaved, so each call also adds a letter: "ucu"
// is unmappable, chunk, unmappable.
struct Encoded {
    std::vector<Bytes> chunks;
    std::vector<std::uint32_t> unmappable;
    // The order of both kinds of callback: 'c' or 'u'.
    std::string order;
};

std::optional<Encoded> encode(std::string_view label, std::string_view text)
{
    Encoded encoded;
    // Captures nothing, so that it converts to a plain function pointer; the result arrives
    // through the context instead.
    auto const on_chunk = [](void* context, std::uint8_t const* bytes, std::size_t length) {
        auto& result = *static_cast<Encoded*>(context);
        result.chunks.emplace_back(bytes, bytes + length);
        result.order += 'c';
    };
    auto const on_unmappable = [](void* context, std::uint32_t code_point) {
        auto& result = *static_cast<Encoded*>(context);
        result.unmappable.push_back(code_point);
        result.order += 'u';
    };
    if (!textcodec_encode(label.data(), label.size(), text.data(), text.size(), &encoded, on_chunk, on_unmappable))
        return {};
    return encoded;
}

}

TEST(TextCodecEntries, EncodingReportsUnmappableCodePointsInOrder)
{
    struct Case {
        std::string_view label;
        std::string_view text;
        std::vector<Bytes> chunks;
        std::vector<std::uint32_t> unmappable;
        std::string order;
    };
    // Bytes before an unmappable code point are delivered before it is reported, so U+4E00, "a",
    // U+1F600 gives "ucu". The labels utf-16le and replacement encode to UTF-8. The euro sign is
    // the single byte 0x80 in gbk but 0xA2 0xE3 in gb18030, and iso-2022-jp switches back to ASCII
    // at the end. Empty text succeeds without a callback, unlike empty input to one-shot decoding.
    Case const cases[] = {
        {"windows-1252", "\xC3\xA9\xE4\xB8\x80", {bytes_of("\xE9")}, {0x4E00}, "cu"},
        {"windows-1252", "\xE4\xB8\x80"
                         "a\xF0\x9F\x98\x80",
            {bytes_of("a")}, {0x4E00, 0x1F600}, "ucu"},
        {"utf-16le", "\xC3\xA9", {bytes_of("\xC3\xA9")}, {}, "c"},
        {"replacement", "\xE4\xB8\x80", {bytes_of("\xE4\xB8\x80")}, {}, "c"},
        {"iso-8859-16", "\xC8\x98\xE2\x82\xAC", {bytes_of("\xAA\xA4")}, {}, "c"},
        {"x-user-defined", "a\xEF\x9E\x80\xC2\x80", {bytes_of("a\x80")}, {0x80}, "cu"},
        {"shift_jis", "\xE3\x81\x82\xC3\xA9", {bytes_of("\x82\xA0")}, {0xE9}, "cu"},
        {"iso-2022-jp", "\xE3\x81\x82", {bytes_of("\x1B$B$\"\x1B(B")}, {}, "c"},
        {"gbk", "\xE2\x82\xAC", {bytes_of("\x80")}, {}, "c"},
        {"gb18030", "\xE2\x82\xAC", {bytes_of("\xA2\xE3")}, {}, "c"},
        {"windows-1252", "", {}, {}, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string{c.label} + " " + std::string{c.text});
        auto const encoded = encode(c.label, c.text);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(encoded->chunks, c.chunks);
        EXPECT_EQ(encoded->unmappable, c.unmappable);
        EXPECT_EQ(encoded->order, c.order);
    }

    // The text must be valid UTF-8: 0xFF cannot occur in it, and ED A0 80 would stand for the
    // surrogate U+D800. Both make the call fail instead of being replaced.
    EXPECT_FALSE(encode("windows-1252", "\xFF").has_value());
    EXPECT_FALSE(encode("windows-1252", "\xED\xA0\x80").has_value());
    EXPECT_FALSE(encode("no-such-encoding", "a").has_value());
}

TEST(TextCodecEntries, LongOutputComesInChunksOfAtMost4096Bytes)
{
    // Each round adds two characters in five bytes, which makes 15000 bytes of UTF-8 and 3000 * 2
    // = 6000 of windows-1252. Both exceed 4096, so one chunk cannot be enough.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "\xC3\xA9\xE2\x82\xAC";
    for (std::string_view const label : {"windows-1252", "utf-8"}) {
        auto const encoded = encode(label, text);
        ASSERT_TRUE(encoded.has_value());
        ASSERT_GT(encoded->chunks.size(), 1u);
        Bytes joined;
        for (auto const& chunk : encoded->chunks) {
            EXPECT_LE(chunk.size(), 4096u);
            EXPECT_FALSE(chunk.empty());
            // Joined before comparing, so the test leaves open where the chunks are cut.
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        if (label == "utf-8") {
            EXPECT_EQ(joined, bytes_of(text));
        } else {
            EXPECT_EQ(joined.size(), 6000u);
            EXPECT_EQ(joined[0], 0xE9);
            EXPECT_EQ(joined[1], 0x80);
        }
    }
}

TEST(TextCodecEntries, NamesComeFromLabels)
{
    struct Case {
        std::string_view label;
        std::optional<std::string_view> name;
    };
    // Lookup ignores ASCII case and strips tab, line feed, form feed, carriage return and space
    // around a label. Vertical tab and the no-break space (C2 A0) are not stripped, which leaves
    // those labels unknown.
    Case const cases[] = {
        {"latin1", "windows-1252"},
        {" UTF8 ", "UTF-8"},
        {"\t\n\f\rShift-JIS\r", "Shift_JIS"},
        {"csiso2022kr", "replacement"},
        {"utf-16", "UTF-16LE"},
        {"x-user-defined", "x-user-defined"},
        {"iso-8859-8-i", "ISO-8859-8-I"},
        {"\v utf-8", std::nullopt},
        {"utf-8\xC2\xA0", std::nullopt},
        {"utf_8", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        char const* name = nullptr;
        std::size_t length = 0;
        bool const found = textcodec_get_encoding_name(c.label.data(), c.label.size(), &name, &length);
        EXPECT_EQ(found, c.name.has_value()) << c.label;
        // Tested again because EXPECT_EQ does not stop the test, and after a mismatch one of the
        // two names would be missing.
        if (found && c.name.has_value()) {
            EXPECT_EQ(std::string_view(name, length), *c.name);
        }
    }
    EXPECT_EQ(textcodec_streaming_decoder_create("utf-7", 5, 0, 0), nullptr);
}

TEST(TextCodecEntries, NullPointersWithALengthFailWithAMessage)
{
    auto const callback = [](void*, std::uint16_t const*, std::size_t) { ADD_FAILURE(); };
    struct Case {
        char const* name;
        std::function<bool()> entry;
        char const* message;
    };
    // The lengths tell which argument was refused, 3 for the input and 7 for the label. The other
    // null pointers with a length of 0 count as empty and pass, so the message comes from the
    // argument the case is named after.
    Case const cases[] = {
        {"input", [&] { return textcodec_decode_to_utf16("utf-8", 5, nullptr, 3, nullptr, callback); }, "bytes_from_raw: null pointer with non-zero length 3\n"},
        {"label", [&] { return textcodec_decode_to_utf16(nullptr, 7, nullptr, 0, nullptr, callback); }, "bytes_from_raw: null pointer with non-zero length 7\n"},
        {"outs", [] { return textcodec_get_encoding_name("utf-8", 5, nullptr, nullptr); }, "set_static_string: null output pointer\n"},
        {"decoder", [&] { return textcodec_streaming_decoder_decode_to_utf16(nullptr, nullptr, 0, 0, nullptr, callback); }, "textcodec_streaming_decoder_decode_to_utf16: null decoder pointer\n"},
    };
    for (auto const& c : cases) {
        // Exit status 0 stands for an entry that returned false, as each should. The child's
        // standard error is compared whole, so the message has to be the only thing written there.
        auto const outcome = TestSupport::run_in_child([&] { _exit(c.entry() ? 1 : 0); });
        EXPECT_EQ(outcome.exit_status, 0) << c.name;
        EXPECT_EQ(outcome.standard_error, c.message) << c.name;
    }

    // Empty means empty, whatever the pointer.
    std::vector<Units> calls;
    EXPECT_TRUE(textcodec_decode_to_utf16("utf-8", 5, nullptr, 0, &calls, collect_units));
    // One callback without units, the same as for any other empty input.
    EXPECT_EQ(calls, std::vector<Units>{Units{}});
    textcodec_streaming_decoder_destroy(nullptr);
}
