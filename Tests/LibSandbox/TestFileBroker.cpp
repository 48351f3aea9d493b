/*
 * Checks the file broker from its client's side: probes make ordinary file calls in a restricted
 * child, and the tests compare the reported outcomes and the refusal lines on the child's standard
 * error. Tests that need files build a Tree before the child is forked, then hand its rules and
 * their probes to BrokeredChild::run. The probes of a run share one child and go in list order, so
 * a later one sees what an earlier one changed. The last test forks and restricts processes
 * itself, because it is about when the broker ends.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "BrokeredChild.h"
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using BrokeredChild::outcome;
using BrokeredChild::rule;
using Sandbox::PathAccess;

namespace {

// The mode only counts when the flags create a file. O_CLOEXEC is always added, so a probe about
// its absence has to call open itself.
std::string open_outcome(std::string const& path, int flags, int directory = AT_FDCWD)
{
    int descriptor = ::openat(directory, path.c_str(), flags | O_CLOEXEC, 0644);
    auto text = outcome(descriptor);
    if (descriptor >= 0)
        ::close(descriptor);
    return text;
}

std::string stat_outcome(std::string const& path)
{
    struct stat status;
    return outcome(::stat(path.c_str(), &status));
}

// readlink writes no terminator, so the text is cut by the returned length. A target longer than
// the buffer would come back shortened.
std::string readlink_outcome(std::string const& path)
{
    char text[256];
    ssize_t length = ::readlink(path.c_str(), text, sizeof(text));
    return length < 0 ? outcome(length) : std::string(text, length);
}

// A readable file somewhere under /usr/share, where the rules grant reading.
std::string shared_file()
{
    // With an error code, starting the walk and querying an entry report a failure instead of
    // throwing; if /usr/share cannot be opened, the walk is simply empty.
    std::error_code ignored;
    for (auto const& entry : std::filesystem::recursive_directory_iterator("/usr/share", std::filesystem::directory_options::skip_permission_denied, ignored)) {
        // is_regular_file follows links, and a link could lead out of /usr/share to where no rule
        // grants reading, so links are passed over. The access check makes sure that a later
        // refusal is not due to the file's own mode.
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored) && ::access(entry.path().c_str(), R_OK) == 0)
            return entry.path().string();
    }
    return {};
}

// A forked child inherits this name and the refusal lines carry it, so the parent can work out the
// expected prefix itself.
std::string process_name()
{
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The rules the checks below run under: reading /usr/share, everything in a
// work folder.
struct Tree {
    TemporaryDirectory work;
    // No rule covers this folder, so whatever is touched in it from the child is refused.
    TemporaryDirectory outside;
    std::string shared{shared_file()};

    // Runs in the test process before any restriction, so nothing here passes through a broker.
    // The loop makes the 40 links c0 to c39, each to the next, and c40 to f is the 41st. Linux
    // follows at most 40 links in one lookup, which puts c1 exactly at the limit and c0 one past
    // it.
    Tree()
    {
        work.write("f", "text");
        work.write("g", "text");
        ::symlink("/etc/passwd", work.file("l").c_str());
        // c1 reaches f through 40 links, c0 through 41.
        for (int i = 0; i < 40; ++i)
            ::symlink(("c" + std::to_string(i + 1)).c_str(), work.file("c" + std::to_string(i)).c_str());
        ::symlink("f", work.file("c40").c_str());
    }

    std::vector<Sandbox::PathRule> rules() const
    {
        return {rule("/usr/share", PathAccess::Read, true), rule(work.path(), PathAccess::Full, true)};
    }
};

}

TEST(FileBroker, OperationsFollowTheRulesOnTheResolvedObject)
{
    Tree tree;
    ASSERT_FALSE(tree.shared.empty());
    auto const& work = tree.work;
    // Lets a probe leave the work folder through ".." and come back in by name, which resolves to
    // f inside it again.
    auto name = std::filesystem::path(work.path()).filename().string();
    // The order matters. "mkdir with a trailing slash" creates a, which "rename" moves g into and
    // "dot and dot-dot" passes through. The link l is removed only after the probes that open,
    // lstat and read it.
    BrokeredChild::Probes probes{
        {"stat /", [] { return stat_outcome("/"); }},
        {"stat /usr", [] { return stat_outcome("/usr"); }},
        {"stat /etc", [] { return stat_outcome("/etc"); }},
        {"stat /etc again", [] { return stat_outcome("/etc"); }},
        {"stat missing shared", [] { return stat_outcome("/usr/share/missing-file"); }},
        {"stat missing hidden", [] { return stat_outcome("/etc/missing-file"); }},
        {"stat /..", [] { return stat_outcome("/.."); }},
        {"plain stat call", [] { struct stat status; return outcome(::syscall(SYS_stat, "/usr/share", &status)); }},
        {"read shared", [&] { return open_outcome(tree.shared, O_RDONLY); }},
        {"write shared", [&] { return open_outcome(tree.shared, O_RDWR); }},
        {"access shared for reading", [&] { return outcome(::access(tree.shared.c_str(), R_OK)); }},
        {"access shared for writing", [&] { return outcome(::access(tree.shared.c_str(), W_OK)); }},
        {"create", [&] { return open_outcome(work.file("new"), O_CREAT | O_WRONLY); }},
        {"exclusive create of the rule", [&] { return open_outcome(work.path(), O_CREAT | O_EXCL); }},
        {"create with a trailing slash", [&] { return open_outcome(work.file("x/"), O_CREAT | O_WRONLY); }},
        {"trailing slash after a file", [&] { return open_outcome(work.file("f/"), O_RDONLY); }},
        {"temporary file", [&] { return open_outcome(work.path(), O_TMPFILE | O_RDWR); }},
        {"mkdir of the rule", [&] { return outcome(::mkdir(work.path().c_str(), 0755)); }},
        {"rmdir of the rule", [&] { return outcome(::rmdir(work.path().c_str())); }},
        {"mkdir with a trailing slash", [&] { return outcome(::mkdir(work.file("a/").c_str(), 0755)); }},
        {"mkdir outside", [] { return outcome(::mkdir("/usr/share/new-directory", 0755)); }},
        {"rename", [&] { return outcome(::rename(work.file("g").c_str(), work.file("a/g").c_str())); }},
        {"dot and dot-dot", [&] { return open_outcome(work.path() + "/../" + name + "/./a/../f", O_RDONLY); }},
        {"open link to /etc/passwd", [&] { return open_outcome(work.file("l"), O_RDONLY); }},
        {"lstat link", [&] { struct stat status; return outcome(::lstat(work.file("l").c_str(), &status)); }},
        {"readlink link", [&] { return readlink_outcome(work.file("l")); }},
        {"unlink link", [&] { return outcome(::unlink(work.file("l").c_str())); }},
        {"40 links", [&] { return open_outcome(work.file("c1"), O_RDONLY); }},
        {"41 links", [&] { return open_outcome(work.file("c0"), O_RDONLY); }},
        {"readlink /proc/self", [] { return readlink_outcome("/proc/self") == std::to_string(::getpid()) ? "the client's pid" : "another pid"; }},
    };
    auto result = BrokeredChild::run(tree.rules(), probes);
    // / and /usr lie above a granted folder and can be examined, /etc cannot. A missing file under
    // /etc gives EACCES and not ENOENT, so the answer does not tell whether a hidden path exists.
    // Opening l is judged by its target /etc/passwd, while lstat, readlink and unlink act on the
    // link itself, which lies in the work folder.
    EXPECT_EQ(result.results,
        "restricted\n"
        "stat /=ok\nstat /usr=ok\nstat /etc=EACCES\nstat /etc again=EACCES\nstat missing shared=ENOENT\nstat missing hidden=EACCES\n"
        "stat /..=ok\nplain stat call=ok\n"
        "read shared=ok\nwrite shared=EACCES\naccess shared for reading=ok\naccess shared for writing=EACCES\n"
        "create=ok\nexclusive create of the rule=EEXIST\ncreate with a trailing slash=EISDIR\ntrailing slash after a file=ENOTDIR\n"
        "temporary file=EOPNOTSUPP\n"
        "mkdir of the rule=EEXIST\nrmdir of the rule=EACCES\nmkdir with a trailing slash=ok\nmkdir outside=EACCES\nrename=ok\n"
        "dot and dot-dot=ok\n"
        "open link to /etc/passwd=EACCES\nlstat link=ok\nreadlink link=/etc/passwd\nunlink link=ok\n"
        "40 links=ok\n41 links=ELOOP\n"
        "readlink /proc/self=the client's pid\n");
    // Read by the unrestricted parent, so these show that the child's calls changed the real
    // folder and did not merely return success.
    EXPECT_EQ(tree.work.read("new"), "");
    EXPECT_TRUE(std::filesystem::is_directory(work.file("a")));
    EXPECT_EQ(tree.work.read("a/g"), "text");

    auto prefix = "Sandbox refusal in " + process_name() + ": ";
    // Repeated refusals give one line: /etc is refused twice and a missing file below it once, yet
    // /etc appears once, and the two write refusals of the shared file also share a line. The
    // link's refusal names the resolved target. Plain errors such as EEXIST, ENOTDIR or ELOOP are
    // not refusals and leave no line.
    EXPECT_EQ(result.standard_error,
        prefix + "metadata access to /etc\n"
            + prefix + "write access to " + tree.shared + "\n"
            + prefix + "entry change access to " + work.path() + "\n"
            + prefix + "entry change access to /usr/share/new-directory\n"
            + prefix + "read access to /etc/passwd\n");
}

TEST(FileBroker, RelativePathsStartAtTheirDirectoryOrTheStartingWorkingDirectory)
{
    Tree tree;
    auto const& work = tree.work;
    // Worked out against the test's own working directory, which the forked child starts in.
    auto relative_to_start = std::filesystem::relative(work.file("f")).string();
    BrokeredChild::Probes probes{
        {"relative to the directory", [&] {
             // This open is itself answered under the rules; the probe then passes the resulting
             // descriptor as the base for "f".
             int directory = ::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             auto text = open_outcome("f", O_RDONLY, directory);
             ::close(directory);
             return text; }},
        {"absolute beside a directory", [&] {
             // An absolute path makes the base directory irrelevant, so f in the work folder opens
             // although the descriptor is for /usr/share.
             int directory = ::open("/usr/share", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             auto text = open_outcome(work.file("f"), O_RDONLY, directory);
             ::close(directory);
             return text; }},
        {"relative to a socket", [&] {
             // A socket is a valid descriptor but no directory, so a relative path from it has to
             // fail with ENOTDIR, as it would in the kernel.
             int sockets[2];
             ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets);
             auto text = open_outcome("f", O_RDONLY, sockets[0]);
             ::close(sockets[0]);
             ::close(sockets[1]);
             return text; }},
        // The broker resolves against where the process was when it started,
        // wherever the process has moved since.
        {"relative to the starting directory", [&] {
             (void)!::chdir("/");
             return open_outcome(relative_to_start, O_RDONLY); }},
    };
    auto result = BrokeredChild::run(tree.rules(), probes);
    EXPECT_EQ(result.results,
        "restricted\nrelative to the directory=ok\nabsolute beside a directory=ok\nrelative to a socket=ENOTDIR\n"
        "relative to the starting directory=ok\n");
}

TEST(FileBroker, ForwardingWorksUnderTheProcessesOwnFilterToo)
{
    Tree tree;
    BrokeredChild::Probes probes{
        {"own filter", [] {
             // Has to be the first probe, because a seccomp filter cannot be taken off again and
             // the rest are meant to run under both. The kernel runs every installed filter and
             // the strictest answer wins, so this one must not get in the way of the calls the
             // broker serves.
             Sandbox::SeccompProgram program;
             program.allow_read_only_open();
             program.allow_descriptor_io();
             program.allow_basic_process();
             return Sandbox::install_seccomp_filter(program).is_error() ? "failed" : "installed"; }},
        {"read shared", [&] { return open_outcome(tree.shared, O_RDONLY); }},
        {"read without O_CLOEXEC", [&] {
             // F_GETFD gives 0 when the close-on-exec flag is unset, so "inherited" means that the
             // descriptor the client received would survive an exec, as its flags asked.
             int descriptor = ::open(tree.shared.c_str(), O_RDONLY);
             auto text = descriptor >= 0 && ::fcntl(descriptor, F_GETFD) == 0 ? "inherited" : outcome(descriptor);
             ::close(descriptor);
             return text; }},
        {"read /etc/passwd", [] { return open_outcome("/etc/passwd", O_RDONLY); }},
    };
    auto result = BrokeredChild::run(tree.rules(), probes);
    EXPECT_EQ(result.results, "restricted\nown filter=installed\nread shared=ok\nread without O_CLOEXEC=inherited\nread /etc/passwd=EACCES\n");
    // The child still has to write its results and exit under its own filter, so the status is
    // checked along with the text.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

TEST(FileBroker, ProcSelfNamesTheClientNotTheBroker)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // Read outside the sandbox as the value to compare with. The pipe is opened before the fork,
    // so the child holds it under the same number, and the link text identifies the pipe itself.
    auto own_pipe = readlink_outcome("/proc/self/fd/" + std::to_string(pipe[0]));
    BrokeredChild::Probes probes{
        {"readlink /proc/self", [] { return readlink_outcome("/proc/self") == std::to_string(::getpid()) ? "the client's pid" : "another pid"; }},
        {"a descriptor of the client", [&] { return readlink_outcome("/proc/self/fd/" + std::to_string(pipe[0])) == own_pipe ? "the client's pipe" : "something else"; }},
        {"stat /proc/thread-self", [] { return stat_outcome("/proc/thread-self"); }},
    };
    auto result = BrokeredChild::run({rule("/proc", PathAccess::Read, true)}, probes);
    // /proc/thread-self stands for whichever thread looks it up. It is expected to be missing,
    // although the rule covers all of /proc.
    EXPECT_EQ(result.results, "restricted\nreadlink /proc/self=the client's pid\na descriptor of the client=the client's pipe\nstat /proc/thread-self=ENOENT\n");
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(FileBroker, WithoutDebuggingRefusalsAreSilent)
{
    Tree tree;
    BrokeredChild::Probes probes{
        {"stat /etc", [] { return stat_outcome("/etc"); }},
        {"write shared", [&] { return open_outcome(tree.shared, O_RDWR); }},
        {"read work", [&] { return open_outcome(tree.work.file("f"), O_RDONLY); }},
    };
    // Off also makes the child claim a kernel without Landlock, so the broker still answers. The
    // refusals keep their errno and only the log lines go away.
    auto result = BrokeredChild::run(tree.rules(), probes, BrokeredChild::Debug::Off);
    EXPECT_EQ(result.results, "restricted\nstat /etc=EACCES\nwrite shared=EACCES\nread work=ok\n");
    EXPECT_EQ(result.standard_error, "");
}

TEST(FileBroker, RefusalLogEscapesPathBytesAndStopsAfterItsLimit)
{
    Tree tree;
    constexpr int LOGGED = 4096;
    // Creates 4097 files, 0 to 4096, so that the refusals are sure to run past the limit.
    for (int i = 0; i <= LOGGED; ++i)
        tree.outside.write(std::to_string(i), "");
    // Holds an escape sequence, a newline followed by what looks like the start of another
    // refusal, and a backslash. Logged as it is, it could colour a terminal or pass for a second
    // entry.
    std::string const hostile = "a\x1b[31mb\nSandbox refusal in forged\\";
    tree.outside.write(hostile, "");

    BrokeredChild::Probes probes{
        {"hostile name", [&] { return stat_outcome(tree.outside.file(hostile)); }},
        {"past the limit", [&] {
             std::string outcomes;
             for (int i = 0; i <= LOGGED; ++i)
                 outcomes += stat_outcome(tree.outside.file(std::to_string(i))) == "EACCES" ? "" : "?";
             // Adds a mark only for a file that is not refused, so thousands of outcomes shrink to
             // one short line. Refusals past the limit must still be refusals.
             return outcomes.empty() ? "all refused" : outcomes; }},
    };
    auto result = BrokeredChild::run(tree.rules(), probes);
    EXPECT_EQ(result.results, "restricted\nhostile name=EACCES\npast the limit=all refused\n");

    auto prefix = "Sandbox refusal in " + process_name() + ": ";
    // Control bytes become \x and two hex digits and a backslash is doubled, so one refusal stays
    // on one line and the name can still be read back without doubt.
    std::string expected = prefix + "metadata access to " + tree.outside.path() + "/a\\x1b[31mb\\x0aSandbox refusal in forged\\\\\n";
    // The hostile name used the first of the 4096 entries, which leaves 4095 for the files 0 to
    // 4094. File 4095 brings the closing notice and file 4096 adds nothing.
    for (int i = 0; i < LOGGED - 1; ++i)
        expected += prefix + "metadata access to " + tree.outside.file(std::to_string(i)) + "\n";
    expected += prefix + "too many refusals, further refusals are not logged\n";
    EXPECT_EQ(result.standard_error, expected);
}

TEST(FileBroker, BrokerLivesAsLongAsTheProcessItServes)
{
    // Closing the socket ends the broker with status 0.
    auto closing = TestSupport::run_in_child([] {
        // Has to come first: without this flag the kernel refuses a seccomp filter from an
        // unprivileged process.
        MUST(Sandbox::set_no_new_privileges());
        MUST(Sandbox::restrict_file_system(nullptr, 0, 0));
        ::close(Sandbox::file_broker_socket());
        int status = 0;
        // The broker is a child of the process it serves, so wait returns its pid and status. The
        // socket is closed before this, as that is what makes the broker end.
        pid_t broker = ::wait(&status);
        std::string text = broker > 0 && WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status)) : "not exited";
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
    });
    EXPECT_EQ(closing.standard_output, "exited 0");

    // Killing the sandboxed process kills the broker.
    int ready[2];
    // The client writes a byte here once its restriction is in place. Without it the parent could
    // look for the broker before it has been forked.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // Forked by hand, because the parent has to find the broker and kill the client while both are
    // still running.
    pid_t client = ::fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        MUST(Sandbox::set_no_new_privileges());
        MUST(Sandbox::restrict_file_system(nullptr, 0, 0));
        (void)!::write(ready[1], "r", 1);
        // pause returns after a handled signal, so the loop keeps the client alive until it is
        // killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own write end by now, so a client that dies before reporting makes
    // this read return 0 and fail instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The kernel lists the children of a thread in this file as pids separated by spaces. The
    // client has a single thread, whose id equals its pid, and the first number is taken as the
    // broker.
    std::ifstream children("/proc/" + std::to_string(client) + "/task/" + std::to_string(client) + "/children");
    pid_t broker = 0;
    children >> broker;
    ASSERT_GT(broker, 0);
    std::ifstream comm("/proc/" + std::to_string(broker) + "/comm");
    std::string broker_name;
    std::getline(comm, broker_name);
    // Confirms that the pid belongs to the broker before its end is awaited.
    EXPECT_EQ(broker_name, "FileBroker");

    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    // Gone, or a zombie waiting for whoever adopted it.
    auto is_alive = [&] {
        // The line starts with the pid, the name in parentheses and the state letter. Splitting at
        // spaces works because the name FileBroker has none. If the process is gone the reads
        // fail, which counts as not alive.
        std::ifstream stat("/proc/" + std::to_string(broker) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    // The broker ends some time after the client, not at the same moment, so this looks up to 500
    // times, 10 ms apart, and gives up after about 5 seconds.
    for (int i = 0; i < 500 && is_alive(); ++i)
        ::usleep(10'000);
    EXPECT_FALSE(is_alive());
}
