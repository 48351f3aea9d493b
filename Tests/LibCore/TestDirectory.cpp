/*
 * Exercises creating, opening and walking directories against the real file system, with a fresh
 * temporary directory for each test. Failures are compared as full error texts, so both the
 * failing call and the errno are fixed. Walks go through a helper that collects and sorts names,
 * or through the iterator directly when entry types matter. The last test closes the walk's own
 * descriptor in the middle to see that a read error is passed on.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <ChildProcess.h>
#include <LibCore/DirIterator.h>
#include <LibCore/Directory.h>
#include <LibCore/System.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Core::Directory;
using Core::DirectoryEntry;
using Core::DirIterator;

// Returns the names sorted, because a directory yields its entries in no fixed order. The count is
// checked after a name is added, so stop_after = 1 gives one name and the default never breaks
// off. MUST allows no failure, so tests that expect an error call for_each_entry themselves.
static std::vector<std::string> walk(std::string const& path, int flags, size_t stop_after = SIZE_MAX)
{
    std::vector<std::string> names;
    MUST(Directory::for_each_entry(view_of(path), flags, [&](DirectoryEntry const& entry, Directory const&) -> ErrorOr<IterationDecision> {
        names.emplace_back(entry.name.characters(), entry.name.length());
        return names.size() >= stop_after ? IterationDecision::Break : IterationDecision::Continue;
    }));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Directory, EnsureDirectoryCreatesEveryMissingAncestor)
{
    TemporaryDirectory directory;
    // The umask and the current directory belong to the whole process, so they are changed in a
    // child where other tests do not see them.
    auto outcome = TestSupport::run_in_child([&] {
        ::umask(022);
        // Starts one level down, so that "../up/d" still lands inside the temporary directory.
        if (::chdir(directory.path().c_str()) != 0 || ::mkdir("sub", 0755) != 0 || ::chdir("sub") != 0)
            ::_exit(2);
        // With the umask 022 set above, a requested 0777 becomes 0755, the mode expected below for
        // each of the three levels.
        MUST(Directory::ensure_directory(LexicalPath("a/b/c"), 0777));
        // Repeats the call on purpose: a directory that already exists is not an error.
        MUST(Directory::ensure_directory(LexicalPath("a/b/c"), 0777));
        // Paths that climb above the current directory end their walk
        // upwards at the first "..".
        MUST(Directory::ensure_directory(LexicalPath("../up/d"), 0700));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    struct Case {
        char const* path;
        mode_t mode;
    };
    for (auto [path, mode] : {Case{"sub/a", 0755}, Case{"sub/a/b", 0755}, Case{"sub/a/b/c", 0755}, Case{"up", 0700}, Case{"up/d", 0700}}) {
        struct stat status { };
        ASSERT_EQ(::stat(directory.file(path).c_str(), &status), 0) << path;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << path;
        // Ancestors created on the way get the requested mode too, so "up" is 0700 just like
        // "up/d".
        EXPECT_EQ(status.st_mode & 0777, mode) << path;
    }
}

TEST(Directory, CreateOpensOnlyDirectories)
{
    TemporaryDirectory directory;
    // Neither x nor y exists yet, so opening works only because the missing directories are made
    // first.
    auto made = MUST(Directory::create(LexicalPath(directory.file("x/y").c_str()), Directory::CreateDirectories::Yes));
    EXPECT_EQ(::fcntl(made.fd(), F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(S_ISDIR(MUST(Core::System::fstat(made.fd())).st_mode));
    EXPECT_EQ(made.path().string(), view_of(directory.file("x/y")));

    auto moved = move(made);
    // The moved-from object gives up its descriptor, so only one of the two owns it.
    EXPECT_EQ(made.fd(), -1);
    EXPECT_GE(moved.fd(), 0);

    directory.write("file", "x");
    // A regular file and a device can both be opened, so these cases show that a path which opens
    // is still refused when it is not a directory.
    for (auto path : {directory.file("file"), std::string("/dev/null")})
        EXPECT_EQ(error_text(Directory::create_from_path(path.c_str(), Directory::CreateDirectories::No)), "Not a directory (errno=20)") << path;
    EXPECT_EQ(error_text(Directory::create_from_path(directory.file("missing").c_str(), Directory::CreateDirectories::No)), "open: No such file or directory (errno=2)");
    // The parent exists but is a regular file, so mkdir fails with ENOTDIR and that error reaches
    // the caller.
    EXPECT_EQ(error_text(Directory::ensure_directory(LexicalPath(directory.file("file/below").c_str()))), "mkdir: Not a directory (errno=20)");
}

TEST(Directory, WalksHonourTheSkipFlagsAndBreak)
{
    TemporaryDirectory directory;
    for (auto name : {"x", "y", ".hidden"})
        directory.write(name, "");
    using Names = std::vector<std::string>;
    // A dot sorts before letters, which puts ".", ".." and ".hidden" first in the expected list.
    EXPECT_EQ(walk(directory.path(), DirIterator::NoFlags), (Names{".", "..", ".hidden", "x", "y"}));
    EXPECT_EQ(walk(directory.path(), DirIterator::SkipParentAndBaseDir), (Names{".hidden", "x", "y"}));
    // SkipDots leaves out each name that starts with a dot, while SkipParentAndBaseDir above still
    // keeps ".hidden".
    EXPECT_EQ(walk(directory.path(), DirIterator::SkipDots), (Names{"x", "y"}));
    EXPECT_EQ(walk(directory.path(), DirIterator::SkipDots, 1).size(), 1u);
    EXPECT_EQ(error_text(Directory::for_each_entry(view_of(directory.file("missing")), 0, [](auto&, auto&) -> ErrorOr<IterationDecision> { return IterationDecision::Continue; })),
        "open: No such file or directory (errno=2)");
    // An error returned by the callback ends the walk and comes back unchanged, with no prefix
    // such as "open: ".
    EXPECT_EQ(error_text(Directory::for_each_entry(view_of(directory.path()), DirIterator::SkipDots, [](auto&, auto&) -> ErrorOr<IterationDecision> { return Error::from_errno(EPERM); })),
        "Operation not permitted (errno=1)");
}

TEST(Directory, EntriesCarryTheirOwnType)
{
    TemporaryDirectory directory;
    directory.write("file", "");
    ASSERT_EQ(::mkdir(directory.file("dir").c_str(), 0755), 0);
    // The link points to a directory and is still expected to be reported as a link, so the type
    // must not come from following it.
    ASSERT_EQ(::symlink(directory.file("dir").c_str(), directory.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(directory.file("fifo").c_str(), 0600), 0);
    int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminating null. The zeroed address and the one byte held back supply it.
    directory.file("socket").copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    using Type = DirectoryEntry::Type;
    std::map<std::string, Type> const expected{
        {"file", Type::File}, {"dir", Type::Directory}, {"link", Type::SymbolicLink}, {"fifo", Type::NamedPipe}, {"socket", Type::Socket}};
    std::map<std::string, Type> seen;
    DirIterator iterator(directory.path().c_str(), DirIterator::SkipDots);
    while (iterator.has_next()) {
        auto entry = iterator.next().value();
        seen[entry.name.characters()] = entry.type;
        EXPECT_NE(entry.inode_number, 0u);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(iterator.has_error());
    // Asking again after the end gives an empty value, and has_error() above has already shown
    // that the end was not a failure.
    EXPECT_FALSE(iterator.next().has_value());
    ::close(socket_fd);

    // The permission bits do not disturb the result, and a mode without file type bits maps to
    // Unknown.
    EXPECT_EQ(DirectoryEntry::type_from_stat_mode(S_IFLNK | 0777), Type::SymbolicLink);
    EXPECT_EQ(DirectoryEntry::type_from_stat_mode(0), Type::Unknown);
}

// The walk's own directory stream, found among the open descriptors by its
// path: the one that is not the Directory's.
static int walk_stream_fd(std::string const& path, int directory_fd)
{
    // Starts after the three standard streams. Returns -1 when no other descriptor below 1024
    // leads to the path.
    for (int fd = 3; fd < 1024; ++fd) {
        // readlink does not terminate what it writes, so the buffer is zeroed and its last byte is
        // never offered.
        char target[4096] = {};
        auto link = "/proc/self/fd/" + std::to_string(fd);
        if (fd != directory_fd && ::readlink(link.c_str(), target, sizeof(target) - 1) > 0 && path == target)
            return fd;
    }
    return -1;
}

// A walk whose directory can no longer be read must report that instead of
// passing a short list off as the whole directory.
TEST(Directory, WalkThatCannotReadOnFails)
{
    TemporaryDirectory directory;
    directory.write("entry", "");
    bool broke_stream = false;
    auto result = Directory::for_each_entry(view_of(directory.path()), DirIterator::NoFlags, [&](DirectoryEntry const&, Directory const& open_directory) -> ErrorOr<IterationDecision> {
        // Closes the stream once only. A second close could hit a descriptor number that had been
        // reused since.
        if (!broke_stream) {
            int const stream_fd = walk_stream_fd(directory.path(), open_directory.fd());
            // The entry in hand was already read, so the failure appears when the walk next reads
            // the directory.
            broke_stream = stream_fd >= 0 && ::close(stream_fd) == 0;
        }
        return IterationDecision::Continue;
    });
    // If the stream had not been found and closed, the error check below would say nothing about a
    // broken walk.
    EXPECT_TRUE(broke_stream);
    EXPECT_EQ(error_text(result), "Bad file descriptor (errno=9)");
}
