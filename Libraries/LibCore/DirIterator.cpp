/*
 * Reads a directory stream one entry ahead. has_next() fills m_next if it is empty and next()
 * hands it out, so repeated has_next() calls do not skip entries. Both rely on advance_next(),
 * which filters names and looks up missing types. A false has_next() can mean the end or a
 * failure, so callers check has_error() afterwards.
 */
#include <AK/Format.h>
#include <LibCore/DirIterator.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Core {

DirIterator::DirIterator(ByteString path, int flags)
    : m_path(move(path))
    , m_flags(flags)
{
    m_dir = ::opendir(m_path.characters());
    if (!m_dir)
        m_error = Error::from_errno(errno);
}

DirIterator::~DirIterator()
{
    if (m_dir)
        ::closedir(m_dir);
}

bool DirIterator::has_next()
{
    if (m_next.has_value())
        return true;
    return advance_next();
}

Optional<DirectoryEntry> DirIterator::next()
{
    if (!m_next.has_value() && !advance_next())
        return {};
    // Emptying m_next is what makes the following call read on.
    return m_next.release_value();
}

bool DirIterator::fail(Error error)
{
    dbgln("DirIteration error: {}", error);
    m_error = error;
    m_next.clear();
    return false;
}

bool DirIterator::should_skip(DirectoryEntry const& entry) const
{
    if ((m_flags & SkipDots) && entry.name.starts_with('.'))
        return true;
    return (m_flags & SkipParentAndBaseDir) && (entry.name == "."sv || entry.name == ".."sv);
}

bool DirIterator::advance_next()
{
    if (!m_dir)
        return false;
    while (true) {
        // readdir() returns null both at the end and on failure, and leaves errno alone at the
        // end, so errno has to be zero beforehand to tell them apart.
        errno = 0;
        auto* raw_entry = ::readdir(m_dir);
        if (!raw_entry) {
            if (errno != 0)
                return fail(Error::from_errno(errno));
            m_next.clear();
            return false;
        }
        auto entry = DirectoryEntry::from_dirent(*raw_entry);
        if (entry.name.is_empty())
            return false;
        if (should_skip(entry))
            continue;
        if (entry.type == DirectoryEntry::Type::Unknown && !(m_flags & NoStat)) {
            struct stat status { };
            // The entry itself, not what a symbolic link points at.
            if (::fstatat(::dirfd(m_dir), entry.name.characters(), &status, AT_SYMLINK_NOFOLLOW) < 0)
                return fail(Error::from_errno(errno));
            entry.type = DirectoryEntry::type_from_stat_mode(status.st_mode);
        }
        m_next = move(entry);
        return true;
    }
}

}
