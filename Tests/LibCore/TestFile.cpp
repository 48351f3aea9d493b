/*
 * Runs File against real files, mostly in a temporary directory, and compares contents, positions,
 * descriptor flags and error texts. Written data is read back through the directory helper rather
 * than through the File under test, so a write that only seemed to succeed is noticed. The
 * expected error texts contain Linux errno numbers.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <LibCore/File.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using Core::File;
using OpenMode = Core::File::OpenMode;

TEST(File, OpenModesDecideCreationAndTruncation)
{
    struct Case {
        char const* name;
        OpenMode mode;
        bool exists_before;
        std::string expected; // after writing "new", or the open error
    };
    // The old file holds "old content". ReadWrite starts at position 0 and replaces only the first
    // three bytes, which gives "new content", while Append writes behind the old text.
    Case const cases[] = {
        {"Write truncates", OpenMode::Write, true, "new"},
        {"Write creates", OpenMode::Write, false, "new"},
        {"Append appends", OpenMode::Write | OpenMode::Append, true, "old contentnew"},
        {"ReadWrite never truncates", OpenMode::ReadWrite, true, "new content"},
        {"ReadWrite creates", OpenMode::ReadWrite, false, "new"},
        {"ReadWrite with Truncate", OpenMode::ReadWrite | OpenMode::Truncate, true, "new"},
        {"MustBeNew on an existing file", OpenMode::Write | OpenMode::MustBeNew, true, "open: File exists (errno=17)"},
        {"MustBeNew on a missing file", OpenMode::Write | OpenMode::MustBeNew, false, "new"},
        {"DontCreate", OpenMode::Write | OpenMode::DontCreate, false, "open: No such file or directory (errno=2)"},
    };
    for (auto const& [name, mode, exists_before, expected] : cases) {
        // A fresh directory for each row, so a file created by one row does not count as existing
        // in the next.
        TemporaryDirectory directory;
        auto const path = directory.file("file");
        if (exists_before)
            directory.write("file", "old content");
        auto file = File::open(view_of(path), mode);
        // Rows that expect an error end here. If such a row opens after all, it fails below,
        // because the contents do not match the error text.
        if (file.is_error()) {
            EXPECT_EQ(error_text(file), expected) << name;
            continue;
        }
        MUST(file.value()->write_until_depleted(bytes_of("new")));
        file.value()->close();
        EXPECT_EQ(directory.read("file"), expected) << name;
    }
}

TEST(File, DescriptorFlagsFollowTheMode)
{
    TemporaryDirectory directory;
    auto const path = directory.file("file");
    directory.write("file", "x");

    auto plain = MUST(File::open(view_of(path), OpenMode::Read));
    // Close-on-exec is the default; KeepOnExec below leaves the descriptor flags at 0.
    EXPECT_EQ(::fcntl(plain->fd(), F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(::fcntl(plain->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);

    auto inherited = MUST(File::open(view_of(path), OpenMode::Write | OpenMode::Append | OpenMode::Nonblocking | OpenMode::KeepOnExec));
    EXPECT_EQ(::fcntl(inherited->fd(), F_GETFD), 0);
    // The mask drops other status bits, since the kernel may report some that were not asked for.
    EXPECT_EQ(::fcntl(inherited->fd(), F_GETFL) & (O_ACCMODE | O_APPEND | O_NONBLOCK), O_WRONLY | O_APPEND | O_NONBLOCK);

    ASSERT_EQ(::symlink(path.c_str(), directory.file("link").c_str()), 0);
    EXPECT_EQ(error_text(File::open(view_of(directory.file("link")), OpenMode::Read | OpenMode::NoFollow)), "open: Too many levels of symbolic links (errno=40)");
    // The explicit length of 2 keeps the zero byte in the string. Passed on as a C string, the
    // path would end at that byte and name the existing file, so it has to be refused.
    EXPECT_EQ(error_text(File::open(view_of(path + std::string("\0x", 2)), OpenMode::Read)), "Invalid argument (errno=22)");
}

TEST(File, AccessIsCheckedAgainstTheMode)
{
    TemporaryDirectory directory;
    auto const path = directory.file("file");
    directory.write("file", "content");
    u8 buffer[4];

    auto reader = MUST(File::open(view_of(path), OpenMode::Read));
    // The descriptor is open and the file exists; it is only the direction that is refused, here
    // and for the read below.
    EXPECT_EQ(error_text(reader->write_some(bytes_of("x"))), "Bad file descriptor (errno=9)");
    auto writer = MUST(File::open(view_of(path), OpenMode::Write | OpenMode::Append));
    EXPECT_EQ(error_text(writer->read_some(buffer)), "Bad file descriptor (errno=9)");
}

TEST(File, EndOfFileComesWithTheEmptyReadAndGoesWithASeek)
{
    TemporaryDirectory directory;
    auto const path = directory.file("file");
    directory.write("file", "0123456789");
    auto file = MUST(File::open(view_of(path), OpenMode::Read));
    u8 buffer[16];

    EXPECT_EQ(text_of(MUST(file->read_some(buffer))), "0123456789");
    // Ten bytes into a buffer of 16 is a short read, but it does not count as the end yet. Only
    // the next, empty read does.
    EXPECT_FALSE(file->is_eof());
    EXPECT_EQ(MUST(file->tell()), 10u);
    EXPECT_TRUE(MUST(file->read_some(buffer)).is_empty());
    EXPECT_TRUE(file->is_eof());

    // 10 - 3 = 7. The seek also clears the end-of-file state.
    EXPECT_EQ(MUST(file->seek(-3, SeekMode::FromEnd)), 7u);
    EXPECT_FALSE(file->is_eof());
    EXPECT_EQ(text_of(MUST(file->read_some(buffer))), "789");
    EXPECT_EQ(MUST(file->size()), 10u);
    // Asking for the size must not move the position, which the last read left at 7 + 3 = 10.
    EXPECT_EQ(MUST(file->tell()), 10u);
    // 10 - 11 lies before the start of the file.
    EXPECT_EQ(error_text(file->seek(-11, SeekMode::FromCurrent)), "lseek: Invalid argument (errno=22)");
}

TEST(File, TruncatePullsThePositionBack)
{
    TemporaryDirectory directory;
    auto const path = directory.file("file");
    auto file = MUST(File::open(view_of(path), OpenMode::ReadWrite));
    MUST(file->write_until_depleted(bytes_of("0123456789")));
    // The position was 10, beyond the new end. Left there, the next write would leave a gap of
    // zeros between 4 and 10.
    MUST(file->truncate(4));
    EXPECT_EQ(MUST(file->tell()), 4u);
    EXPECT_EQ(directory.read("file"), "0123");
    // One more than INT64_MAX would turn negative as a signed file offset.
    EXPECT_EQ(error_text(file->truncate(static_cast<size_t>(INT64_MAX) + 1)), "Length is larger than the maximum supported length");
}

TEST(File, ReadUntilEofReadsEverything)
{
    TemporaryDirectory directory;
    // An empty file must give empty data and no error. 10000 is two blocks of 4096 and a rest of
    // 1808, so the size is not a whole number of blocks.
    for (size_t size : {0, 1, 4096, 10000}) {
        std::string const text(size, 'q');
        directory.write("file", text);
        auto file = MUST(File::open(view_of(directory.file("file")), OpenMode::Read));
        auto data = MUST(file->read_until_eof());
        EXPECT_EQ(text_of(data.bytes()), text) << size;
    }

    // Files in /proc report a size of 0 and are read all the same.
    auto status = MUST(File::open("/proc/self/status"sv, OpenMode::Read));
    auto data = MUST(status->read_until_eof());
    EXPECT_NE(text_of(data.bytes()).find("TracerPid:"), std::string::npos);
}

TEST(File, LeakedDescriptorOutlivesTheFile)
{
    TemporaryDirectory directory;
    auto file = MUST(File::open(view_of(directory.file("file")), OpenMode::Write));
    int const fd = file->leak_fd();
    // The assignment destroys the first File, which must not close the descriptor it gave up in
    // leak_fd(). The second file is opened while the first still exists, so it gets a different
    // number and cannot make the check below pass by accident.
    file = MUST(File::open(view_of(directory.file("other")), OpenMode::Write));
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
    ::close(fd);
}
