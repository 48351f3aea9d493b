#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Stream.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Core {

// A file opened by path, read and written as a seekable stream. Every file
// is close-on-exec unless KeepOnExec is asked for.
class File final : public SeekableStream {
    AK_MAKE_NONCOPYABLE(File);
    AK_MAKE_NONMOVABLE(File);

public:
    enum class OpenMode : u32 {
        NotOpen = 0,
        Read = 1,
        Write = 2,
        ReadWrite = Read | Write,
        Append = 4,
        Truncate = 8,
        MustBeNew = 16,
        KeepOnExec = 32,
        Nonblocking = 64,
        DontCreate = 128,
        NoFollow = 256,
    };

    static ErrorOr<NonnullOwnPtr<File>> open(StringView path, OpenMode, mode_t permissions = 0644);
    virtual ~File() override;

    virtual ErrorOr<Bytes> read_some(Bytes) override;
    // Reserves the file's size up front.
    virtual ErrorOr<ByteBuffer> read_until_eof(size_t block_size = 4096) override;
    virtual ErrorOr<size_t> write_some(ReadonlyBytes) override;
    virtual bool is_eof() const override { return m_last_read_was_eof; }
    virtual bool is_open() const override { return m_fd >= 0; }
    virtual void close() override;

    virtual ErrorOr<size_t> seek(i64 offset, SeekMode) override;
    // The file's own account of its position: no system call.
    virtual ErrorOr<size_t> tell() override { return m_position; }
    virtual ErrorOr<void> truncate(size_t length) override;

    int fd() const { return m_fd; }
    ErrorOr<struct stat> stat() const;

    // Hands the descriptor to a new owner: destroying the file then leaves
    // it open.
    int leak_fd()
    {
        m_keep_descriptor = true;
        return m_fd;
    }

private:
    explicit File(OpenMode mode)
        : m_mode(mode)
    {
    }

    ErrorOr<void> open_path(StringView path, mode_t permissions);

    OpenMode m_mode{OpenMode::NotOpen};
    int m_fd{-1};
    bool m_last_read_was_eof{false};
    bool m_keep_descriptor{false};
    u64 m_position{0};
};

constexpr File::OpenMode operator|(File::OpenMode a, File::OpenMode b)
{
    return static_cast<File::OpenMode>(static_cast<u32>(a) | static_cast<u32>(b));
}

constexpr bool has_flag(File::OpenMode value, File::OpenMode flag)
{
    return (static_cast<u32>(value) & static_cast<u32>(flag)) == static_cast<u32>(flag);
}

}
