#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/IterationDecision.h>
#include <AK/LexicalPath.h>
#include <AK/Platform.h>
#include <AK/StringView.h>
#include <LibCore/DirectoryEntry.h>
#include <sys/types.h>

namespace Core {

// An open directory: its path and a descriptor of it.
class Directory {
    AK_MAKE_NONCOPYABLE(Directory);

public:
    enum class CreateDirectories : u8 {
        No,
        Yes,
    };

    static ErrorOr<Directory> create(LexicalPath path, CreateDirectories, mode_t creation_mode = 0755);
    static ErrorOr<Directory> create_from_path(ByteString path, CreateDirectories, mode_t creation_mode = 0755);

    // Creates the directory and every missing ancestor, from the top down,
    // with the same mode; directories that exist already are fine.
    static ErrorOr<void> ensure_directory(LexicalPath const& path, mode_t creation_mode = 0755);

    using ForEachEntryCallback = Function<ErrorOr<IterationDecision>(DirectoryEntry const&, Directory const&)>;
    // Calls back for each entry until the callback breaks the walk or
    // fails. A walk that cannot read on fails too: callers build
    // allow-lists from what it reports, so a silent short walk would be
    // wrong.
    static ErrorOr<void> for_each_entry(StringView path, int dir_iterator_flags, ForEachEntryCallback);

    Directory(Directory&&);
    Directory& operator=(Directory&&) = delete;
    ~Directory();

    int fd() const { return m_fd; }
    LexicalPath const& path() const { return m_path; }

private:
    Directory(LexicalPath path, int fd)
        : m_path(move(path))
        , m_fd(fd)
    {
    }

    LexicalPath m_path;
    int m_fd{-1};
};

}
