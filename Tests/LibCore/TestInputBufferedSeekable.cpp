/*
 * Reads small files through InputBufferedSeekable and checks line splitting, seeking and the state
 * after close(). open_buffered() writes the text to disk and wraps the opened file in a buffer of
 * the given capacity; read_lines() drains it by alternating can_read_line() and read_line(). The
 * capacity and the size of the caller's line buffer are separate limits, so the cases vary them
 * separately.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <LibCore/File.h>
#include <LibCore/InputBufferedSeekable.h>
#include <gtest/gtest.h>
#include <vector>

using BufferedFile = InputBufferedSeekable<Core::File>;

static NonnullOwnPtr<BufferedFile> open_buffered(TemporaryDirectory const& directory, std::string const& text, size_t capacity = 16384)
{
    directory.write("file", text);
    auto file = MUST(Core::File::open(view_of(directory.file("file")), Core::File::OpenMode::Read));
    return MUST(BufferedFile::create(move(file), capacity));
}

static std::vector<std::string> read_lines(BufferedFile& reader, size_t line_buffer_size)
{
    // One buffer serves all lines: each piece becomes a string of its own before the next read
    // overwrites it.
    std::vector<u8> line_buffer(line_buffer_size);
    std::vector<std::string> lines;
    while (MUST(reader.can_read_line()))
        lines.push_back(text_of(MUST(reader.read_line({line_buffer.data(), line_buffer.size()}))));
    return lines;
}

TEST(InputBufferedSeekable, ReadsLinesInPiecesOfTheLineBuffer)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        size_t capacity;
        size_t line_buffer;
        Lines expected;
    };
    // With a line buffer of 4, the ten digits come in pieces of 4, 4 and 2 bytes. The newline is
    // not part of the result, and a last line without one, such as "c", still counts.
    Case const cases[] = {
        {"a\nbb\nc", 16384, 4096, {"a", "bb", "c"}},
        {"0123456789\nrest\n", 16384, 4, {"0123", "4567", "89", "rest"}},
        // A line that fills the line buffer exactly is not followed by an
        // empty one.
        {"abcd\nef\n", 16384, 4, {"abcd", "ef"}},
        {"\n\nx\n", 16384, 4096, {"", "", "x"}},
        // A buffer of 8 bytes keeps wrapping around.
        {"one\ntwo\nthree\nfour\nfive\nsix\n", 8, 4096, {"one", "two", "three", "four", "five", "six"}},
        {"", 16384, 4096, {}},
    };
    for (auto const& [text, capacity, line_buffer, expected] : cases) {
        TemporaryDirectory directory;
        auto reader = open_buffered(directory, text, capacity);
        EXPECT_EQ(read_lines(*reader, line_buffer), expected) << text;
        // The loop must have stopped because the file ended, not because a line could not be
        // found.
        EXPECT_TRUE(reader->is_eof()) << text;
    }
}

TEST(InputBufferedSeekable, OverlongLastLineIsRefusedOnceTheEndIsKnown)
{
    TemporaryDirectory directory;
    auto reader = open_buffered(directory, "0123456789");
    EXPECT_TRUE(MUST(reader->can_read_line()));
    u8 line[4];
    // A line with a newline may come in pieces, but these ten unterminated bytes do not fit into 4
    // and are refused.
    EXPECT_EQ(error_text(reader->read_line(line)), "Message too long (errno=90)");
}

TEST(InputBufferedSeekable, SeeksWithinAndBeyondTheBuffer)
{
    TemporaryDirectory directory;
    auto reader = open_buffered(directory, "0123456789abcdef");
    u8 two[2];
    EXPECT_EQ(text_of(MUST(reader->read_some(two))), "01");
    // The whole file is buffered now: a short skip needs no system call.
    EXPECT_EQ(MUST(reader->seek(3, SeekMode::FromCurrent)), 5u);
    EXPECT_EQ(text_of(MUST(reader->read_some(two))), "56");
    // The position is what the caller has consumed, 5 + 2 = 7, although the file itself has been
    // read to 16.
    EXPECT_EQ(MUST(reader->tell()), 7u);
    // 7 - 2 = 5 goes back over bytes already handed out, so "56" comes again.
    EXPECT_EQ(MUST(reader->seek(-2, SeekMode::FromCurrent)), 5u);
    EXPECT_EQ(text_of(MUST(reader->read_some(two))), "56");
    EXPECT_EQ(MUST(reader->seek(-2, SeekMode::FromEnd)), 14u);
    EXPECT_EQ(text_of(MUST(reader->read_some(two))), "ef");
    EXPECT_EQ(MUST(reader->size()), 16u);
}

TEST(InputBufferedSeekable, ClosedFileIsNotConnected)
{
    TemporaryDirectory directory;
    auto reader = open_buffered(directory, "line\n");
    // Closed before the first read, so nothing is buffered, and both calls must report the closed
    // file rather than an end of file.
    reader->close();
    u8 buffer[8];
    EXPECT_EQ(error_text(reader->read_some(buffer)), "Transport endpoint is not connected (errno=107)");
    EXPECT_EQ(error_text(reader->read_line(buffer)), "Transport endpoint is not connected (errno=107)");
}
