#pragma once

#include <AK/ByteString.h>
#include <AK/Error.h>
#include <AK/Optional.h>
#include <AK/Platform.h>
#include <LibCore/DirectoryEntry.h>
#include <dirent.h>

namespace Core {

// Walks the names of one directory. A failure to open it or to read on
// leaves an error behind and ends the walk.
class DirIterator {
    AK_MAKE_NONCOPYABLE(DirIterator);
    AK_MAKE_NONMOVABLE(DirIterator);

public:
    enum Flags {
        NoFlags = 0,
        // Every name that begins with ".".
        SkipDots = 1,
        // "." and ".." only.
        SkipParentAndBaseDir = 2,
        // An unknown type stays unknown instead of being looked up.
        NoStat = 4,
    };

    explicit DirIterator(ByteString path, int flags = NoFlags);
    ~DirIterator();

    bool has_next();
    Optional<DirectoryEntry> next();

    bool has_error() const { return m_error.has_value(); }
    Error error() const { return m_error.value(); }

private:
    bool advance_next();
    bool fail(Error);
    bool should_skip(DirectoryEntry const&) const;

    DIR* m_dir{nullptr};
    Optional<Error> m_error;
    Optional<DirectoryEntry> m_next;
    ByteString m_path;
    int m_flags{NoFlags};
};

}
