/*
 * Implements a file stream directly on system calls. open() builds the object first and then opens
 * the path with flags derived from the mode, so a failed open just destroys an object that holds
 * no descriptor. Reads and writes check the mode before the system call and add the bytes moved to
 * m_position. Closing resets the descriptor to -1, which makes a later close, including the
 * destructor's, do nothing.
 */
#include <AK/Try.h>
#include <LibCore/File.h>
#include <LibCore/System.h>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace Core {

ErrorOr<NonnullOwnPtr<File>> File::open(StringView path, OpenMode mode, mode_t permissions)
{
    // The system call takes a NUL-terminated path, so an embedded NUL would cut it short and open
    // a different file.
    if (path.contains('\0'))
        return Error::from_errno(EINVAL);
    auto* file = new (std::nothrow) File(mode);
    if (!file)
        return Error::from_errno(ENOMEM);
    auto owned = adopt_own(*file);
    TRY(owned->open_path(path, permissions));
    return owned;
}

static int open_flags_for(File::OpenMode mode)
{
    using OpenMode = File::OpenMode;
    int flags = O_RDONLY;
    // has_flag() needs both bits, so ReadWrite has to be tested before Write, which it contains.
    // Write alone empties an existing file, giving O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    // ReadWrite alone keeps the contents.
    if (has_flag(mode, OpenMode::ReadWrite)) {
        flags = O_RDWR | O_CREAT;
    } else if (has_flag(mode, OpenMode::Write)) {
        flags = O_WRONLY | O_CREAT;
        if (!has_flag(mode, OpenMode::Append) && !has_flag(mode, OpenMode::MustBeNew))
            flags |= O_TRUNC;
    }
    if (has_flag(mode, OpenMode::Truncate))
        flags |= O_TRUNC;
    if (has_flag(mode, OpenMode::Append))
        flags |= O_APPEND;
    if (has_flag(mode, OpenMode::MustBeNew))
        flags |= O_EXCL;
    if (has_flag(mode, OpenMode::Nonblocking))
        flags |= O_NONBLOCK;
    if (has_flag(mode, OpenMode::NoFollow))
        flags |= O_NOFOLLOW;
    if (!has_flag(mode, OpenMode::KeepOnExec))
        flags |= O_CLOEXEC;
    // Comes last so that it removes the O_CREAT set above.
    if (has_flag(mode, OpenMode::DontCreate))
        flags &= ~O_CREAT;
    return flags;
}

ErrorOr<void> File::open_path(StringView path, mode_t permissions)
{
    VERIFY(m_fd == -1);
    m_fd = TRY(System::openat(AT_FDCWD, path, open_flags_for(m_mode), permissions));
    return {};
}

File::~File()
{
    if (!m_keep_descriptor)
        close();
}

ErrorOr<Bytes> File::read_some(Bytes buffer)
{
    if (!has_flag(m_mode, OpenMode::Read))
        return Error::from_errno(EBADF);
    size_t count = TRY(System::read(m_fd, buffer));
    m_last_read_was_eof = count == 0;
    m_position += count;
    return buffer.trim(count);
}

ErrorOr<ByteBuffer> File::read_until_eof(size_t block_size)
{
    auto const status = TRY(stat());
    return read_until_eof_impl(block_size, status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0);
}

ErrorOr<size_t> File::write_some(ReadonlyBytes buffer)
{
    if (!has_flag(m_mode, OpenMode::Write))
        return Error::from_errno(EBADF);
    size_t count = TRY(System::write(m_fd, buffer));
    m_position += count;
    return count;
}

void File::close()
{
    if (!is_open())
        return;
    MUST(System::close(m_fd));
    m_fd = -1;
}

static int whence_for(SeekMode mode)
{
    switch (mode) {
    case SeekMode::FromStart:
        return SEEK_SET;
    case SeekMode::FromCurrent:
        return SEEK_CUR;
    case SeekMode::FromEnd:
        return SEEK_END;
    }
    VERIFY_NOT_REACHED();
}

ErrorOr<size_t> File::seek(i64 offset, SeekMode mode)
{
    off_t position = TRY(System::lseek(m_fd, offset, whence_for(mode)));
    m_position = static_cast<u64>(position);
    // There may be more to read from the new position, so the end of the file has to be found
    // again.
    m_last_read_was_eof = false;
    return m_position;
}

ErrorOr<void> File::truncate(size_t length)
{
    // off_t is signed, so a larger length would turn negative in the cast below.
    if (length > static_cast<size_t>(INT64_MAX))
        return Error::from_string_literal("Length is larger than the maximum supported length"sv);
    if (length < m_position)
        m_position = length;
    return System::ftruncate(m_fd, static_cast<off_t>(length));
}

ErrorOr<struct stat> File::stat() const
{
    return System::fstat(m_fd);
}

}
