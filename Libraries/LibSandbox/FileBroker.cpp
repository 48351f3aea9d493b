/*
 * Forks a helper process that answers file requests over a socket pair, then puts the calling
 * process under a filter that sends its file calls there. The rules are resolved before the fork,
 * so a bad one reaches the caller as an error. The child drops inherited descriptors, restricts
 * itself and sends one byte. The parent waits for that byte before it publishes its socket and
 * loads the client filter.
 */
#include <AK/Vector.h>
#include <LibSandbox/FileBroker.h>
#include <LibSandbox/FileBrokerClientFilter.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sandbox {

static constexpr u8 READY_BYTE = 1;

FileBroker::FileBroker(Vector<BrokerRule>&& rules, pid_t client_pid, ByteString working_directory, ByteString client_name)
    : m_rules(move(rules))
    , m_client_pid(client_pid)
    , m_working_directory(move(working_directory))
    , m_client_name(move(client_name))
    , m_debug(sandbox_debug_enabled())
{
}

static ErrorOr<Vector<FileBroker::BrokerRule>> resolve_rules(PathRule const* rules, size_t count)
{
    Vector<FileBroker::BrokerRule> resolved;
    for (size_t i = 0; i < count; ++i) {
        // The C library would stop at a NUL and grant what precedes it.
        if (rules[i].path.view().contains('\0'))
            return Error::from_syscall("realpath"sv, EINVAL);
        char real_path[PATH_MAX]{};
        // realpath() fails for a path that does not exist, so one missing path fails the whole
        // list before anything is forked.
        if (!::realpath(rules[i].path.characters(), real_path))
            return Error::from_syscall("realpath"sv, errno);
        TRY(resolved.try_append({rules[i].path, ByteString(real_path), rules[i].access, rules[i].is_directory}));
    }
    return resolved;
}

static ByteString working_directory()
{
    char directory[PATH_MAX]{};
    // Failure is not reported as an error: the broker then starts with an empty working directory.
    if (!::getcwd(directory, sizeof(directory)))
        return {};
    return ByteString(directory);
}

void FileBroker::close_other_descriptors(int descriptor_to_keep)
{
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory)
        ::_exit(1);
    // The numbers are collected first because closing while reading would change the directory
    // being listed. The listing's own descriptor is left out, as closedir() closes it.
    Vector<int> to_close;
    while (auto* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        int descriptor = std::atoi(entry->d_name);
        if (descriptor > STDERR_FILENO && descriptor != descriptor_to_keep && descriptor != ::dirfd(directory))
            to_close.append(descriptor);
    }
    ::closedir(directory);
    for (int descriptor : to_close)
        ::close(descriptor);
}

ErrorOr<void> FileBroker::restrict_broker_process()
{
    SeccompProgram program;
    program.allow_file_metadata();
    program.allow_file_writes();
    program.allow_descriptor_io();
    program.allow_socket_io();
    program.allow_bind();
    program.allow_memory();
    program.allow_signals();
    program.allow_time();
    program.allow_exit();
    return install_seccomp_filter(program);
}

// Runs in the forked child and never returns.
[[noreturn]] static void run_broker(int socket, Vector<FileBroker::BrokerRule>&& rules, pid_t client_pid, ByteString working_directory)
{
    FileBroker::close_other_descriptors(socket);
    // The fork copied the client's thread name, so it has to be read before PR_SET_NAME replaces
    // it. The kernel writes at most 16 bytes, terminator included.
    char client_name[17]{};
    ::prctl(PR_GET_NAME, client_name, 0, 0, 0);
    ::prctl(PR_SET_NAME, "FileBroker", 0, 0, 0);
    // The broker must not outlive the process it serves; if that process is
    // already gone, nobody will ever close the socket.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) < 0 || ::getppid() != client_pid)
        ::_exit(1);

    FileBroker broker(move(rules), client_pid, move(working_directory), ByteString(client_name));
    if (FileBroker::restrict_broker_process().is_error())
        ::_exit(1);
    // Sent after the filter is loaded, so the byte also tells the parent that the broker is
    // already restricted.
    if (::send(socket, &READY_BYTE, 1, MSG_NOSIGNAL) != 1)
        ::_exit(1);
    broker.serve(socket);
    ::_exit(0);
}

static ErrorOr<void> wait_until_ready(int socket)
{
    u8 byte = 0;
    ssize_t received;
    while ((received = ::recv(socket, &byte, 1, 0)) < 0 && errno == EINTR) {
    }
    // A child that exits early gives 0 here, because start() has closed the parent's copy of the
    // child's end. With that copy open, recv() would wait forever.
    if (received != 1 || byte != READY_BYTE)
        return Error::from_string_literal("The file broker could not start"sv);
    return {};
}

ErrorOr<void> FileBroker::start(PathRule const* rules, size_t count)
{
    auto broker_rules = TRY(resolve_rules(rules, count));
    auto directory = working_directory();

    int sockets[2];
    // SOCK_SEQPACKET keeps packet boundaries, so one receive yields one request and never parts of
    // two.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) < 0)
        return Error::from_syscall("socketpair"sv, errno);
    // Taken before the fork so that the child can compare it with getppid() and notice a parent
    // that died before the death signal was set up.
    pid_t client_pid = ::getpid();
    pid_t child = ::fork();
    if (child < 0) {
        // Saved first, since close() may overwrite errno.
        int error = errno;
        ::close(sockets[0]);
        ::close(sockets[1]);
        return Error::from_syscall("fork"sv, error);
    }
    if (child == 0) {
        ::close(sockets[0]);
        run_broker(sockets[1], move(broker_rules), client_pid, move(directory));
    }

    ::close(sockets[1]);
    if (auto ready = wait_until_ready(sockets[0]); ready.is_error()) {
        ::close(sockets[0]);
        return ready.release_error();
    }
    // The socket must be in place before the filter loads: from then on a trapped file call looks
    // it up.
    set_file_broker_socket(sockets[0]);
    return install_file_broker_client_filter();
}

}
