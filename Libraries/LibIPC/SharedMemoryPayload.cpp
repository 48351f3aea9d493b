/*
 * Moves large payloads through anonymous shared-memory files: one function fills a new file, the
 * other copies a received one into a private block. Both loop, because one call may transfer less
 * than asked.
 */
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibIPC/SharedMemoryPayload.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace IPC {

ErrorOr<Attachment> create_shared_memory_payload(ReadonlyBytes payload)
{
    auto file = Attachment::from_fd(TRY(Core::System::anon_create(payload.size(), O_CLOEXEC)));
    size_t written = 0;
    while (written < payload.size()) {
        size_t const count = TRY(Core::System::write(file.fd(), payload.slice(written)));
        // A file of the right size that takes nothing more cannot be filled.
        if (count == 0)
            return Error::from_syscall("write"sv, EIO);
        written += count;
    }
    return file;
}

static Error shorter_than_payload()
{
    return Error::from_string_literal("Shared memory is smaller than the payload size"sv);
}

ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> read_shared_memory_payload(int fd, size_t size)
{
    auto const status = TRY(Core::System::fstat(fd));
    // Checked before allocating, so a size larger than the file costs no memory. The sign test
    // comes first because a negative size would turn huge in the cast.
    if (status.st_size < 0 || static_cast<u64>(status.st_size) < size)
        return shorter_than_payload();
    auto payload = TRY(ReceivedMessageBytes::create_zeroed(size));
    auto bytes = payload->bytes();
    size_t filled = 0;
    while (filled < size) {
        // Reads at explicit offsets: the sender's writes moved the file position, which a passed
        // descriptor shares.
        ssize_t const count = ::pread(fd, bytes.data() + filled, size - filled, static_cast<off_t>(filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        // End of file here means that the file shrank after fstat.
        if (count == 0)
            return shorter_than_payload();
        filled += static_cast<size_t>(count);
    }
    return payload;
}

}
