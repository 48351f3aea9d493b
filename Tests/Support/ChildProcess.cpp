/*
 * Runs a function in a forked child, captures its standard output and standard error separately
 * and reports how it ended. The parent reads both streams to their end before it waits for the
 * child, since a child blocked on a full pipe would never exit.
 */
#include "ChildProcess.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

static void drain(int output_fd, int error_fd, ChildOutcome& outcome)
{
    pollfd fds[2] = { { output_fd, POLLIN, 0 }, { error_fd, POLLIN, 0 } };
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // One read per ready stream and round, so neither stream can fill up while the other is
        // being read.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t count = read(fds[i].fd, buffer, sizeof(buffer));
            if (count > 0) {
                (i == 0 ? outcome.standard_output : outcome.standard_error).append(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            // Reached at end of file or on a read error, which is how Linux reports a
            // pseudo-terminal whose other side has closed. poll skips negative descriptors.
            fds[i].fd = -1;
            --open_count;
        }
    }
}

ChildOutcome run_in_child(std::function<void()> const& body, ErrorStream error_stream)
{
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(stdout);
    std::fflush(stderr);

    int output_pipe[2];
    if (pipe(output_pipe) < 0)
        std::abort();

    int error_read_fd = -1;
    pid_t pid;
    if (error_stream == ErrorStream::Terminal) {
        int terminal_fd;
        pid = forkpty(&terminal_fd, nullptr, nullptr, nullptr);
        if (pid == 0)
            dup2(STDIN_FILENO, STDERR_FILENO);
        error_read_fd = terminal_fd;
    } else {
        int error_pipe[2];
        if (pipe(error_pipe) < 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(error_pipe[1], STDERR_FILENO);
            close(error_pipe[0]);
            close(error_pipe[1]);
        } else {
            close(error_pipe[1]);
            error_read_fd = error_pipe[0];
        }
    }
    if (pid < 0)
        std::abort();

    if (pid == 0) {
        dup2(output_pipe[1], STDOUT_FILENO);
        close(output_pipe[0]);
        close(output_pipe[1]);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // Skips the exit handlers and static destructors inherited from the parent; it does not
        // flush stdio either, hence the flushes above.
        _exit(0);
    }

    // While the parent holds this write end, drain would never see end of file.
    close(output_pipe[1]);
    ChildOutcome outcome;
    drain(output_pipe[0], error_read_fd, outcome);
    close(output_pipe[0]);
    close(error_read_fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        outcome.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

}
