#pragma once

// Real descriptors for the IPC fuzz targets, of the kinds a peer may send, and
// the count of open ones by which a target catches a leak.

#include <AK/Assertions.h>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace FuzzDescriptors {

// Compared before and after one input: libFuzzer itself opens and closes
// files between inputs.
inline size_t open_descriptor_count()
{
    DIR* directory = ::opendir("/proc/self/fd");
    VERIFY(directory);
    size_t count = 0;
    while (::readdir(directory))
        ++count;
    ::closedir(directory);
    return count;
}

inline int memfd_of_size(unsigned flags, off_t size)
{
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC | flags);
    VERIFY(fd >= 0 && ::ftruncate(fd, size) == 0);
    return fd;
}

// Shared memory that can or cannot be sealed, a socket, a pipe, or none.
inline int descriptor_of_kind(uint8_t kind)
{
    switch (kind % 5) {
    case 0:
        return memfd_of_size(MFD_ALLOW_SEALING, 4096);
    case 1:
        return memfd_of_size(0, 8192);
    case 2: {
        int fds[2];
        VERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        ::close(fds[1]);
        return fds[0];
    }
    case 3: {
        int fds[2];
        VERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        ::close(fds[1]);
        return fds[0];
    }
    default:
        return -1;
    }
}

}
