/*
 * Checks restrict_file_system from within short-lived children, because a restriction cannot be
 * taken back and would otherwise bind the test program itself. probe_in_child sets up the child,
 * restricts it, runs the probes and returns their outcomes as text for the parent to compare. The
 * ABI number is passed in, which lets one kernel stand in for older ones and lets 0 select the
 * broker in place of Landlock. The last two tests need no child and call the debugging switch and
 * the access masks directly.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "../LibCore/TextHelpers.h"
#include <ChildProcess.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/Landlock.h>
#include <LibSandbox/ProcessPreparation.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using Sandbox::PathAccess;
using Sandbox::PathRule;

namespace {

// Counts descriptors and other non-negative results as success. Otherwise it reads errno, so it
// has to be called directly on the result, before another call can change it.
std::string outcome(int result)
{
    return result >= 0 ? "ok" : strerrorname_np(errno);
}

std::string open_outcome(std::string const& path, int flags)
{
    // The mode is used only when O_CREAT is among the flags.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    std::string text = outcome(fd);
    if (fd >= 0)
        ::close(fd);
    return text;
}

using Probes = std::vector<std::pair<std::string, std::function<std::string()>>>;

struct ProbeResult {
    // "restricted" or the restriction's error, then "name=outcome" lines.
    std::string results;
    // Holds the warnings printed in the child, which some tests compare in full.
    std::string standard_error;
};

// Prepares a child, restricts it with the rules and the ABI, then runs each
// probe there.
ProbeResult probe_in_child(
    std::vector<PathRule> const& rules, int abi, Probes const& probes, std::function<void()> const& prepare = [] {})
{
    auto child = TestSupport::run_in_child([&] {
        // Runs ahead of the restriction, so it can still change the environment or start a thread
        // that the restriction must notice.
        prepare();
        // Landlock accepts a restriction from an unprivileged process only once this is set.
        MUST(Sandbox::set_no_new_privileges());
        auto result = Sandbox::restrict_file_system(rules.data(), rules.size(), abi);
        // The probes run after a failure too, which is how a test can tell that a failed
        // restriction left the process free.
        std::string lines = (result.is_error() ? error_text(result) : "restricted") + "\n";
        // The lines are gathered and written at the end to standard output, which is already open
        // and so is not subject to the path rules.
        for (auto const& [name, probe] : probes)
            lines += name + "=" + probe() + "\n";
        (void)!::write(STDOUT_FILENO, lines.data(), lines.size());
    });
    return {child.standard_output, child.standard_error};
}

// Goes through a C string and so ends at the first NUL; the cases with a NUL in the path build
// their PathRule by hand.
PathRule rule(std::string const& path, PathAccess access, bool is_directory)
{
    return {ByteString(path.c_str()), access, is_directory};
}

}

// Sets one readable tree, one tree with full access and one tree without a rule side by side, so
// that each refusal can be held against a grant of the same operation elsewhere.
TEST(FileSystemRestriction, RulesGrantWhatTheirAccessSaysAndNothingElse)
{
    TemporaryDirectory read_tree, full_tree, outside;
    read_tree.write("file", "text");
    outside.write("file", "text");
    int abi = Sandbox::Landlock::probe_abi();
    // Truncation became a Landlock right with ABI 3; below that the truncation result would not
    // depend on the rules.
    ASSERT_GE(abi, 3) << "these checks need Landlock with truncation rights";

    // The later probes build on the earlier ones: "new" has to be created before it is truncated,
    // and "directory" has to exist before "new" is moved into it. Moving between directories is a
    // right of its own in Landlock.
    Probes probes{
        {"read", [&] { return open_outcome(read_tree.file("file"), O_RDONLY); }},
        {"list", [&] { return open_outcome(read_tree.path(), O_RDONLY | O_DIRECTORY); }},
        {"write", [&] { return open_outcome(read_tree.file("file"), O_WRONLY); }},
        {"create", [&] { return open_outcome(read_tree.file("new"), O_WRONLY | O_CREAT); }},
        {"outside", [&] { return open_outcome(outside.file("file"), O_RDONLY); }},
        {"full-create", [&] { return open_outcome(full_tree.file("new"), O_WRONLY | O_CREAT); }},
        {"full-truncate", [&] { return outcome(::truncate(full_tree.file("new").c_str(), 0)); }},
        {"full-mkdir", [&] { return outcome(::mkdir(full_tree.file("directory").c_str(), 0755)); }},
        {"full-rename", [&] { return outcome(::rename(full_tree.file("new").c_str(), full_tree.file("directory/moved").c_str())); }},
        {"full-symlink", [&] { return outcome(::symlink("moved", full_tree.file("link").c_str())); }},
        {"full-fifo", [&] { return outcome(::mkfifo(full_tree.file("fifo").c_str(), 0600)); }},
    };
    auto rules = std::vector{rule(read_tree.path(), PathAccess::Read, true), rule(full_tree.path(), PathAccess::Full, true)};
    // Full access stops short of symbolic links: creating one is refused, while files, directories
    // and fifos may be made.
    EXPECT_EQ(probe_in_child(rules, abi, probes).results,
        "restricted\nread=ok\nlist=ok\nwrite=EACCES\ncreate=EACCES\noutside=EACCES\n"
        "full-create=ok\nfull-truncate=ok\nfull-mkdir=ok\nfull-rename=ok\nfull-symlink=EACCES\nfull-fifo=ok\n");
}

TEST(FileSystemRestriction, AnEmptyListRefusesEveryPathButKeepsOpenDescriptors)
{
    TemporaryDirectory directory;
    directory.write("file", "text");
    // Opened before the child exists, so the child inherits it; O_CLOEXEC would close it only on
    // an exec. Landlock checks rights when a file is opened, which is why reading through this
    // descriptor goes on working.
    int kept = ::open(directory.file("file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    Probes probes{
        {"open", [&] { return open_outcome(directory.file("file"), O_RDONLY); }},
        {"root", [&] { return open_outcome("/", O_RDONLY | O_DIRECTORY); }},
        {"kept", [&] { char byte; return outcome(::pread(kept, &byte, 1, 0)); }},
    };
    EXPECT_EQ(probe_in_child({}, Sandbox::Landlock::probe_abi(), probes).results, "restricted\nopen=EACCES\nroot=EACCES\nkept=ok\n");
    ::close(kept);
}

// Runs the same three probes under rising ABI numbers. Truncation is refused from 3 on; signals
// and abstract sockets that reach outside the restricted process are refused from 6 on, with EPERM
// instead of EACCES.
TEST(FileSystemRestriction, OlderAbisHandleFewerRights)
{
    TemporaryDirectory directory;
    directory.write("file", "text");
    int kernel_abi = Sandbox::Landlock::probe_abi();
    ASSERT_GE(kernel_abi, Sandbox::Landlock::FIRST_SCOPING_ABI) << "the scoping checks need Landlock ABI 6";

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract names are shared by the whole network namespace; the process number keeps two runs
    // apart.
    std::string const name = "tarnwick-landlock-test-" + std::to_string(::getpid());
    // The first byte stays NUL, which marks an abstract name that has no file in any directory, so
    // path rules have no bearing on it.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length has to be exact, as each byte counted belongs to an abstract name, trailing zeros
    // too.
    socklen_t address_size = offsetof(sockaddr_un, sun_path) + 1 + name.size();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), address_size), 0);
    // Nothing accepts these connections, so they stay queued. The four cases below that may
    // connect have to fit, as a blocking connect to a full queue would hang.
    ASSERT_EQ(::listen(listener, 4), 0);

    // Signal 0 delivers nothing and only asks whether the parent may be signalled. The parent also
    // owns the listener, so both it and the socket lie outside the child's restriction.
    Probes probes{
        {"truncate-read-only", [&] { return outcome(::truncate(directory.file("file").c_str(), 0)); }},
        {"signal-parent", [] { return outcome(::kill(::getppid(), 0)); }},
        {"connect-abstract", [&] {
             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             auto text = outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), address_size));
             ::close(fd);
             return text; }},
    };
    // Grants reading only. That truncation still succeeds under ABI 1 and 2 shows that a right the
    // ABI does not know is left unrestricted, not refused.
    auto rules = std::vector{rule(directory.path(), PathAccess::Read, true)};
    struct Case {
        int abi;
        char const* results;
        bool warns;
    };
    // The last case uses whatever ABI the running kernel has, which must not lose any of the
    // restrictions of ABI 6.
    Case const cases[] = {
        {1, "restricted\ntruncate-read-only=ok\nsignal-parent=ok\nconnect-abstract=ok\n", true},
        {2, "restricted\ntruncate-read-only=ok\nsignal-parent=ok\nconnect-abstract=ok\n", true},
        {3, "restricted\ntruncate-read-only=EACCES\nsignal-parent=ok\nconnect-abstract=ok\n", false},
        {5, "restricted\ntruncate-read-only=EACCES\nsignal-parent=ok\nconnect-abstract=ok\n", false},
        {6, "restricted\ntruncate-read-only=EACCES\nsignal-parent=EPERM\nconnect-abstract=EPERM\n", false},
        {kernel_abi, "restricted\ntruncate-read-only=EACCES\nsignal-parent=EPERM\nconnect-abstract=EPERM\n", false},
    };
    for (auto const& test_case : cases) {
        auto result = probe_in_child(rules, test_case.abi, probes);
        EXPECT_EQ(result.results, test_case.results) << "ABI " << test_case.abi;
        std::string warning = test_case.warns
            ? "Landlock ABI " + std::to_string(test_case.abi) + " does not restrict file truncation. Linux 6.2 or later is needed for that.\n"
            : "";
        // Compared in full, so a child that should not warn must have printed nothing at all.
        EXPECT_EQ(result.standard_error, warning) << "ABI " << test_case.abi;
    }
    ::close(listener);
}

TEST(FileSystemRestriction, TheTruncationWarningIsPrintedOncePerProcess)
{
    // The second restriction has to count threads again.
    auto rules = std::vector{rule("/proc", PathAccess::Read, true)};
    // The test process never restricts itself, so the child starts with the warning still
    // unprinted. MUST ends the child if either restriction fails, which the exit status then
    // reveals.
    auto child = TestSupport::run_in_child([&] {
        MUST(Sandbox::set_no_new_privileges());
        for (int i = 0; i < 2; ++i)
            MUST(Sandbox::restrict_file_system(rules.data(), rules.size(), 2));
    });
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "Landlock ABI 2 does not restrict file truncation. Linux 6.2 or later is needed for that.\n");
}

// A restriction that reports an error must not be half in force. Each failing case therefore
// expects the write to succeed, and the two cases without an error expect it to be refused.
TEST(FileSystemRestriction, FailuresLeaveTheProcessUnrestricted)
{
    TemporaryDirectory directory;
    directory.write("file", "text");
    // Under the readable rule this write would be refused, so "write=ok" proves that no
    // restriction took hold.
    Probes probes{{"write", [&] { return open_outcome(directory.file("file"), O_WRONLY); }}};
    auto readable = rule(directory.path(), PathAccess::Read, true);
    int abi = Sandbox::Landlock::probe_abi();

    struct Case {
        char const* name;
        std::vector<PathRule> rules;
        int abi;
        std::function<void()> prepare;
        char const* expected;
    };
    // The paths with a NUL hold six bytes: "/tmp", the NUL and a slash. Cut off at the NUL they
    // would name "/tmp" and grant full access to it, so they have to be refused as a whole. The
    // start of each message tells which way was taken: open(O_PATH) for Landlock, realpath for the
    // broker.
    Case const cases[] = {
        {"second thread", {readable}, abi, [] {
             // The thread sleeps in pause, so it is still there when the restriction counts the
             // threads.
             static pthread_t thread;
             pthread_create(&thread, nullptr, [](void*) -> void* { ::pause(); return nullptr; }, nullptr); },
            "The file system must be restricted before the process starts a second thread\nwrite=ok\n"},
        {"vanished path", {readable, rule(directory.file("gone"), PathAccess::Read, false)}, abi, [] {},
            "open(O_PATH): No such file or directory (errno=2)\nwrite=ok\n"},
        {"path with a NUL", {readable, {ByteString(StringView("/tmp\0/x", 6)), PathAccess::Full, true}}, abi, [] {},
            "open(O_PATH): Invalid argument (errno=22)\nwrite=ok\n"},
        // Without Landlock, and in sandbox debugging, the broker restricts;
        // a rule that cannot be resolved stops it before it starts.
        {"no Landlock", {readable}, 0, [] {}, "restricted\nwrite=EACCES\n"},
        {"sandbox debugging", {readable}, abi, [] { ::setenv("TARNWICK_SANDBOX_DEBUG", "00", 1); }, "restricted\nwrite=EACCES\n"},
        {"broker with a vanished path", {readable, rule(directory.file("gone"), PathAccess::Read, false)}, 0, [] {},
            "realpath: No such file or directory (errno=2)\nwrite=ok\n"},
        {"broker with a NUL in a path", {readable, {ByteString(StringView("/tmp\0/x", 6)), PathAccess::Full, true}}, 0, [] {},
            "realpath: Invalid argument (errno=22)\nwrite=ok\n"},
    };
    for (auto const& test_case : cases) {
        // The environment is changed by prepare inside the child, so the debugging variable does
        // not carry over to the next case.
        auto result = probe_in_child(test_case.rules, test_case.abi, probes, test_case.prepare);
        EXPECT_EQ(result.results, test_case.expected) << test_case.name;
    }
}

TEST(FileSystemRestriction, SandboxDebuggingIsOnForAnyValueButEmptyAndZero)
{
    struct Case {
        char const* value;
        bool enabled;
    };
    // The value is judged as text and not as a number: "00" and " 0" switch debugging on although
    // both read as zero, and so does "no".
    Case const cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", true}, {"1", true}, {" 0", true}, {"no", true}};
    for (auto const& test_case : cases) {
        // This changes the environment of the test process itself, so the variable is removed
        // again after the loop; children of later tests would inherit it.
        if (test_case.value)
            ::setenv("TARNWICK_SANDBOX_DEBUG", test_case.value, 1);
        else
            ::unsetenv("TARNWICK_SANDBOX_DEBUG");
        EXPECT_EQ(Sandbox::sandbox_debug_enabled(), test_case.enabled) << (test_case.value ? test_case.value : "unset");
    }
    ::unsetenv("TARNWICK_SANDBOX_DEBUG");
}

TEST(FileSystemRestriction, AccessMasksFollowTheAbi)
{
    using Sandbox::Landlock::allowed_access;
    using Sandbox::Landlock::handled_access_fs;
    struct Case {
        int abi;
        u64 handled;
        u64 full_file;
        u64 full_directory;
    };
    // Each bit is one Landlock right. ABI 1 has 13 of them, 0x1FFF; ABI 2 adds 0x2000 for moving
    // between directories and ABI 3 adds 0x4000 for truncation, after which the handled set stays
    // the same. Full access to a directory leaves out 0x1, 0x40, 0x800 and 0x1000: executing files
    // and making character devices, block devices and symbolic links.
    Case const cases[] = {
        {1, 0x1FFF, 0x6, 0x7BE},
        {2, 0x3FFF, 0x6, 0x27BE},
        {3, 0x7FFF, 0x4006, 0x67BE},
        {5, 0x7FFF, 0x4006, 0x67BE},
        {7, 0x7FFF, 0x4006, 0x67BE},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(handled_access_fs(test_case.abi), test_case.handled) << test_case.abi;
        // A rule on a file may carry only rights that apply to files, so it gets 0x6, writing and
        // reading, plus 0x4000 from ABI 3 on.
        EXPECT_EQ(allowed_access(PathAccess::Full, false, test_case.abi), test_case.full_file) << test_case.abi;
        EXPECT_EQ(allowed_access(PathAccess::Full, true, test_case.abi), test_case.full_directory) << test_case.abi;
        EXPECT_EQ(allowed_access(PathAccess::Read, false, test_case.abi), 0x4u);
        // Directories add 0x8, the right to list them, to the 0x4 for reading files; executing
        // adds 0x1. These masks do not vary with the ABI.
        EXPECT_EQ(allowed_access(PathAccess::Read, true, test_case.abi), 0xCu);
        EXPECT_EQ(allowed_access(PathAccess::ReadExecute, false, test_case.abi), 0x5u);
        EXPECT_EQ(allowed_access(PathAccess::ReadExecute, true, test_case.abi), 0xDu);
    }
}
