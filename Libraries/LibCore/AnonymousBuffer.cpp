/*
 * Creates, maps and releases shared memory that is backed by a file descriptor. Both ways of
 * making a buffer end in AnonymousBufferImpl::create, which owns the descriptor from its first
 * line and either hands it to the new object or closes it. Validation is a separate step that the
 * caller has to ask for; creation does not look at the file's real size.
 */
#include <AK/Checked.h>
#include <AK/Try.h>
#include <AK/kmalloc.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/System.h>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace Core {

// On a failed creation the original error is what the caller needs to hear;
// a failing close of the descriptor cannot be acted on any further.
static void close_after_failure(int fd)
{
    (void)System::close(fd);
}

ErrorOr<NonnullRefPtr<AnonymousBufferImpl>> AnonymousBufferImpl::create(int fd, u64 size)
{
    u64 const page_size = static_cast<u64>(::sysconf(_SC_PAGESIZE));
    // The size may come from another process: rounding it up must not wrap.
    if (Checked<u64>::addition_would_overflow(size, page_size - 1)) {
        close_after_failure(fd);
        return Error::from_errno(EOVERFLOW);
    }
    // With pages of 4096 bytes, a size of 1 gives 4096, 4096 stays as it is, and 0 gives 0.
    u64 const mapping_length = (size + page_size - 1) / page_size * page_size;

    void* data = nullptr;
    // mmap refuses a length of zero, so an empty buffer keeps a null pointer and the destructor
    // has nothing to unmap.
    if (size != 0) {
        data = ::mmap(nullptr, mapping_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            // Saved first because closing the descriptor may overwrite errno.
            int const code = errno;
            close_after_failure(fd);
            return Error::from_errno(code);
        }
    }

    void* memory = kmalloc(sizeof(AnonymousBufferImpl));
    if (!memory) {
        close_after_failure(fd);
        if (data)
            VERIFY(::munmap(data, mapping_length) == 0);
        return Error::from_errno(ENOMEM);
    }
    return adopt_ref(*::new (memory) AnonymousBufferImpl(fd, size, data, mapping_length));
}

AnonymousBufferImpl::AnonymousBufferImpl(int fd, u64 size, void* data, u64 mapping_length)
    : m_fd(fd)
    , m_size(size)
    , m_data(data)
    , m_mapping_length(mapping_length)
{
}

AnonymousBufferImpl::~AnonymousBufferImpl()
{
    if (m_fd != -1)
        MUST(System::close(m_fd));
    if (m_data)
        VERIFY(::munmap(m_data, m_mapping_length) == 0);
}

ErrorOr<AnonymousBuffer> AnonymousBuffer::create_with_size(u64 size)
{
    int fd = TRY(System::anon_create(size, O_CLOEXEC, true));
    return create_from_anon_fd(fd, size);
}

ErrorOr<AnonymousBuffer> AnonymousBuffer::create_from_anon_fd(int fd, u64 size)
{
    return AnonymousBuffer{TRY(AnonymousBufferImpl::create(fd, size))};
}

ErrorOr<void> AnonymousBuffer::validate_backing_store() const
{
    if (!is_valid())
        return Error::from_string_literal("Cannot validate the backing store of an invalid anonymous buffer"sv);
    // The seal has to come before the size check; the other way round, the file could shrink
    // between the two.
    int const seals = TRY(System::fcntl(fd(), F_GET_SEALS));
    if (!(seals & F_SEAL_SHRINK))
        TRY(System::fcntl(fd(), F_ADD_SEALS, F_SEAL_SHRINK));
    auto const status = TRY(System::fstat(fd()));
    // The sign is tested before the cast, which would turn a negative size into a huge one. A
    // larger file is accepted.
    if (status.st_size < 0 || static_cast<u64>(status.st_size) < size())
        return Error::from_string_literal("Anonymous buffer is smaller than its claimed size"sv);
    return {};
}

}
