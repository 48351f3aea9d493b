#pragma once

#include <AK/Array.h>
#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

// Thin wrappers over the C library's system calls: a failure comes back as an
// Error that names the call (or as a bare errno), read right after the call.
// Paths are copied with a terminating NUL; a path with a NUL inside is refused
// with EINVAL instead of being cut short silently.
namespace Core::System {

// An unset variable gives nothing; a set, empty one gives an empty view.
Optional<StringView> getenv(StringView name, bool secure = false);
ErrorOr<void> unsetenv(StringView name);

ErrorOr<struct stat> fstat(int fd);
ErrorOr<struct stat> stat(StringView path);
ErrorOr<int> fcntl(int fd, int command, FlatPtr argument = 0);
ErrorOr<void> ioctl(int fd, unsigned long request, FlatPtr argument);

// A memfd of the given size; with sealing its size can never change again.
// Only O_CLOEXEC of the options is looked at.
ErrorOr<int> anon_create(size_t size, int options, bool sealed = true);

// Closes once: on Linux the descriptor is released even when close reports
// EINTR, so that counts as closed and is never retried.
ErrorOr<void> close(int fd);

ErrorOr<int> open(StringView path, int flags, mode_t mode = 0);
ErrorOr<int> openat(int directory_fd, StringView path, int flags, mode_t mode = 0);
ErrorOr<void> ftruncate(int fd, off_t length);
ErrorOr<off_t> lseek(int fd, off_t offset, int whence);
ErrorOr<void> mkdir(StringView path, mode_t mode);
ErrorOr<void> access(StringView path, int mode);

// Both retry while interrupted.
ErrorOr<size_t> read(int fd, Bytes buffer);
ErrorOr<size_t> write(int fd, ReadonlyBytes buffer);

// The lowest free descriptor, close-on-exec.
ErrorOr<int> dup(int fd);

ErrorOr<size_t> send(int fd, ReadonlyBytes buffer, int flags);
ErrorOr<size_t> sendmsg(int fd, msghdr const& message, int flags);
ErrorOr<size_t> recv(int fd, Bytes buffer, int flags);
ErrorOr<size_t> recvmsg(int fd, msghdr& message, int flags);
ErrorOr<void> setsockopt(int fd, int level, int option, void const* value, socklen_t value_size);
ErrorOr<void> socketpair(int domain, int type, int protocol, int fds[2]);

// The read end first.
ErrorOr<Array<int, 2>> pipe2(int flags);

// Both clear every entry's revents first, so entries that are not ready
// read 0. A null timeout waits without limit.
ErrorOr<int> poll(Span<pollfd> fds, int timeout_ms);
ErrorOr<int> ppoll(Span<pollfd> fds, timespec const* timeout, sigset_t const* signal_mask);

// At least 1.
unsigned hardware_concurrency();

// What /proc/self/exe points at, cut at 4095 bytes; empty when it is no link.
ErrorOr<ByteString> current_executable_path();

// The soft limit becomes the smaller of the request and the hard limit.
ErrorOr<void> set_resource_limit(int resource, rlim_t limit);

pid_t getpid();
bool is_socket(int fd);
ErrorOr<void> sleep_ms(u32 milliseconds);
ErrorOr<void> set_close_on_exec(int fd, bool enabled);

// Ends the process at once: no exit handlers, no flushing.
NO_RETURN void immediate_exit(int status);

}
