/*
 * Checks thin wrappers around system calls, chiefly what they add to the plain calls: errors that
 * carry the name of the call, refusal of paths with an inner null, and close-on-exec on duplicated
 * descriptors. Each test calls the wrapper and then confirms the effect, often through the plain
 * system call. Most run in the test process itself, so they close their descriptors and put the
 * changed resource limit back.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <LibCore/System.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(System, GetenvTellsUnsetFromEmpty)
{
    ::unsetenv("TARNWICK_TEST_VARIABLE");
    // An unset variable gives no value, while one set to nothing gives an empty string, so callers
    // can tell the two apart.
    EXPECT_FALSE(Core::System::getenv("TARNWICK_TEST_VARIABLE"sv).has_value());

    ::setenv("TARNWICK_TEST_VARIABLE", "", 1);
    auto empty = Core::System::getenv("TARNWICK_TEST_VARIABLE"sv);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->is_empty());

    MUST(Core::System::unsetenv("TARNWICK_TEST_VARIABLE"sv));
    EXPECT_EQ(::getenv("TARNWICK_TEST_VARIABLE"), nullptr);
}

TEST(System, PathsWithAnInnerNulAreRefusedNotCut)
{
    TemporaryDirectory directory;
    ::close(::open(directory.file("real").c_str(), O_CREAT | O_WRONLY, 0644));
    // The explicit length of 9 keeps the null and the eight characters after it. A plain C call
    // would stop at the null and find the existing file "real", so a cut path would succeed here.
    std::string const cut_path = directory.file("real") + std::string("\0.ignored", 9);

    EXPECT_EQ(error_text(Core::System::open(view_of(cut_path), O_RDONLY)), "open: Invalid argument (errno=22)");
    EXPECT_EQ(error_text(Core::System::stat(view_of(cut_path))), "stat: Invalid argument (errno=22)");
    EXPECT_EQ(error_text(Core::System::access(view_of(cut_path), F_OK)), "access: Invalid argument (errno=22)");
    EXPECT_EQ(error_text(Core::System::mkdir(view_of(directory.file("new") + std::string("\0x", 2)), 0755)), "mkdir: Invalid argument (errno=22)");
    // Confirms that the refused mkdir did not create the shortened name either.
    EXPECT_EQ(::access(directory.file("new").c_str(), F_OK), -1);
}

TEST(System, FailuresNameTheCall)
{
    TemporaryDirectory directory;
    EXPECT_EQ(error_text(Core::System::open(view_of(directory.file("missing")), O_RDONLY)), "open: No such file or directory (errno=2)");
    // A view without a pointer is reported as a bad address, not as a missing file.
    EXPECT_EQ(error_text(Core::System::open(StringView{}, O_RDONLY)), "open: Bad address (errno=14)");
    EXPECT_EQ(error_text(Core::System::stat(StringView{})), "stat: Bad address (errno=14)");
    EXPECT_EQ(error_text(Core::System::fstat(-1)), "fstat: Bad file descriptor (errno=9)");
    EXPECT_EQ(error_text(Core::System::close(-1)), "close: Bad file descriptor (errno=9)");
    EXPECT_EQ(error_text(Core::System::lseek(-1, 0, SEEK_SET)), "lseek: Bad file descriptor (errno=9)");
    EXPECT_EQ(error_text(Core::System::dup(-1)), "dup: Bad file descriptor (errno=9)");
    // This call answers with a plain bool, so a bad descriptor is simply not a socket.
    EXPECT_FALSE(Core::System::is_socket(-1));
}

TEST(System, DupGivesACloseOnExecDescriptor)
{
    auto pipe = MUST(Core::System::pipe2(0));
    int copy = MUST(Core::System::dup(pipe[1]));
    // The source was made without the flag, so the flag on the copy must have been set by dup
    // itself.
    EXPECT_EQ(MUST(Core::System::fcntl(pipe[1], F_GETFD)) & FD_CLOEXEC, 0);
    EXPECT_NE(MUST(Core::System::fcntl(copy, F_GETFD)) & FD_CLOEXEC, 0);

    MUST(Core::System::set_close_on_exec(copy, false));
    EXPECT_EQ(MUST(Core::System::fcntl(copy, F_GETFD)) & FD_CLOEXEC, 0);

    u8 const byte = 'x';
    // Writing through the copy and reading from the pipe shows that both refer to the same open
    // pipe.
    EXPECT_EQ(MUST(Core::System::write(copy, {&byte, 1})), 1u);
    u8 received = 0;
    EXPECT_EQ(MUST(Core::System::read(pipe[0], {&received, 1})), 1u);
    EXPECT_EQ(received, 'x');
    for (int fd : {pipe[0], pipe[1], copy})
        MUST(Core::System::close(fd));
}

TEST(System, PollClearsStaleReadiness)
{
    auto quiet = MUST(Core::System::pipe2(O_CLOEXEC));
    auto ready = MUST(Core::System::pipe2(O_CLOEXEC));
    u8 const byte = 1;
    MUST(Core::System::write(ready[1], {&byte, 1}));

    timespec const no_wait{};
    for (bool use_ppoll : {false, true}) {
        // The result fields start with leftover bits that must be overwritten. The quiet pipe
        // still has its write end open, so neither data nor a hang-up is due and its field has to
        // become 0.
        pollfd entries[2] = {{quiet[0], POLLIN, POLLIN | POLLHUP}, {ready[0], POLLIN, POLLERR}};
        // Both calls get a zero timeout and return at once. The byte is never read, so the second
        // round finds the same state as the first.
        int const count = use_ppoll ? MUST(Core::System::ppoll(entries, &no_wait, nullptr)) : MUST(Core::System::poll(entries, 0));
        EXPECT_EQ(count, 1) << use_ppoll;
        EXPECT_EQ(entries[0].revents, 0) << use_ppoll;
        EXPECT_EQ(entries[1].revents, POLLIN) << use_ppoll;
    }
    for (int fd : {quiet[0], quiet[1], ready[0], ready[1]})
        MUST(Core::System::close(fd));
}

TEST(System, AnonCreateWithSealsKeepsItsSize)
{
    // The size is one byte more than a 4096-byte page, which would reveal any rounding to whole
    // pages.
    int fd = MUST(Core::System::anon_create(4097, O_CLOEXEC, true));
    EXPECT_EQ(MUST(Core::System::fstat(fd)).st_size, 4097);
    EXPECT_NE(MUST(Core::System::fcntl(fd, F_GETFD)) & FD_CLOEXEC, 0);
    // The seals forbid both directions: shrinking to 4096 and growing to 8192 each fail with
    // EPERM.
    EXPECT_EQ(error_text(Core::System::ftruncate(fd, 4096)), "ftruncate: Operation not permitted (errno=1)");
    EXPECT_EQ(error_text(Core::System::ftruncate(fd, 8192)), "ftruncate: Operation not permitted (errno=1)");
    MUST(Core::System::close(fd));

    int unsealed = MUST(Core::System::anon_create(10, 0, false));
    EXPECT_EQ(MUST(Core::System::fcntl(unsealed, F_GETFD)) & FD_CLOEXEC, 0);
    // Without seals the same kind of file can still be resized.
    MUST(Core::System::ftruncate(unsealed, 20));
    MUST(Core::System::close(unsealed));
}

TEST(System, ResourceLimitIsCappedAtTheHardLimit)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Asking for no limit raises the soft limit as far as the hard one and leaves the hard one
    // alone. Going beyond it would need privileges.
    MUST(Core::System::set_resource_limit(RLIMIT_NOFILE, RLIM_INFINITY));
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(System, CurrentExecutablePathIsThisProgram)
{
    auto path = MUST(Core::System::current_executable_path());
    EXPECT_TRUE(path.starts_with('/'));
    EXPECT_TRUE(path.ends_with("/LibCore_TestSystem"sv));
}

TEST(System, HardwareConcurrencyIsNeverZero)
{
    // The standard library may answer 0 when the number is unknown, so callers that divide by it
    // or start that many threads rely on this lower bound.
    EXPECT_GE(Core::System::hardware_concurrency(), 1u);
}

// 4294968 ms in microseconds no longer fits 32 bits; wrapped, it would be a
// sleep of about 0.67 s.
TEST(System, LongSleepsDoNotWrapAround)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)Core::System::sleep_ms(4294968);
        ::_exit(0);
    }
    // The parent waits longer than a wrapped sleep would last, so by then a child with the wrong
    // duration would have exited.
    MUST(Core::System::sleep_ms(1200));
    int status = 0;
    // A result of 0 means the child is still asleep. It is then killed and reaped, since its real
    // sleep would last more than an hour.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}
