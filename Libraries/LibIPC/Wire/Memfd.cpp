/*
 * Writes a payload into an anonymous memory file and reads one back into a vector. Both directions
 * loop, since one call may move fewer bytes than asked, and an OwnedFd closes the file on each
 * early return.
 */
#include <LibIPC/Wire/Memfd.h>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wire::socket {

IoResult<OwnedFd> create_memfd()
{
    int fd = ::memfd_create("", MFD_CLOEXEC);
    if (fd < 0)
        return IoError::system(errno);
    return OwnedFd{fd};
}

IoResult<OwnedFd> create_payload_memfd(std::span<Byte const> bytes)
{
    auto file = WIRE_TRY(create_memfd());
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t const count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            // An interrupted call wrote nothing, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return IoError::system(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    return file;
}

}

namespace wire {

IoResult<ak::Vector<Byte>> read_payload_from_memfd(OwnedFd file, std::uint64_t size)
{
    struct stat status { };
    if (::fstat(file.get(), &status) < 0)
        return IoError::system(errno);
    // Checked before allocating, so that an announced size beyond the file's real length costs no
    // memory.
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) < size)
        return IoError::unexpected_end();
    ak::Vector<Byte> payload;
    // Beyond this limit resize would throw instead of returning an error.
    if (size > payload.max_size())
        return IoError::out_of_memory();
    payload.resize(size);
    std::uint64_t filled = 0;
    while (filled < size) {
        // Writing leaves the file position at the end, and a passed descriptor shares that
        // position, so a plain read would find nothing.
        ssize_t const count = ::pread(file.get(), payload.data() + filled, size - filled, static_cast<off_t>(filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return IoError::system(errno);
        }
        // The file can shrink after the fstat; without this check the loop would never end.
        if (count == 0)
            return IoError::unexpected_end("failed to fill whole buffer");
        filled += static_cast<std::uint64_t>(count);
    }
    return payload;
}

}
