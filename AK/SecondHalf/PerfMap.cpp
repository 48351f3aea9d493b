/*
 * Appends one line about a piece of code to the process's perf map. The line is built in memory
 * first, then the file is opened, checked and written with a single call. The file is opened anew
 * for each entry, and the descriptor's owner closes it on every return path. System failures come
 * back as errno codes, a partial write as this file's own category.
 */
#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/PerfMap.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ak {

namespace {

    class PerfMapCategory final : public std::error_category {
    public:
        char const* name() const noexcept override { return "perf map"; }
        std::string message(int) const override { return "a short write to the perf map"; }
    };

    constexpr int short_write = 1;

    class FileDescriptor {
    public:
        explicit FileDescriptor(int fd)
            : m_fd(fd)
        {
        }
        ~FileDescriptor()
        {
            // A failed open leaves a negative number, which must not be closed.
            if (m_fd >= 0)
                ::close(m_fd);
        }
        FileDescriptor(FileDescriptor const&) = delete;
        FileDescriptor& operator=(FileDescriptor const&) = delete;

        int get() const { return m_fd; }

    private:
        int m_fd;
    };

    std::error_code last_error() { return {errno, std::system_category()}; }

}

std::error_category const& perf_map_category()
{
    static PerfMapCategory const s_category;
    return s_category;
}

std::error_code write_perf_map_entry(std::uintptr_t start, std::size_t size, std::string_view name)
{
    // Room for two 64-bit numbers of 16 digits each, two spaces and the terminating null: 35
    // bytes.
    char numbers[2 * 16 + 3];
    int const numbers_length = std::snprintf(numbers, sizeof(numbers), "%" PRIxPTR " %zx ", start, size);
    String line{numbers, static_cast<std::size_t>(numbers_length)};
    line += name;
    line += '\n';

    char path[64];
    std::snprintf(path, sizeof(path), "/tmp/perf-%d.map", static_cast<int>(::getpid()));
    // Any local user can create names in /tmp: never follow a planted link,
    // never block on a planted FIFO, and keep the map to ourselves.
    FileDescriptor file{::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)};
    if (file.get() < 0)
        return last_error();
    struct stat status;
    // Checks the opened descriptor, not the path, so the answer is about the very file that gets
    // written.
    if (::fstat(file.get(), &status) < 0)
        return last_error();
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return std::make_error_code(std::errc::permission_denied);

    // One append call for the whole line keeps entries of several threads from being mixed piece
    // by piece.
    ssize_t const written = ::write(file.get(), line.data(), line.size());
    if (written < 0)
        return last_error();
    if (static_cast<std::size_t>(written) != line.size())
        return {short_write, perf_map_category()};
    return {};
}

}
