/*
 * Opens directories as owned descriptors, creates missing ones and walks their entries. create()
 * optionally runs ensure_directory(), then opens the path and checks the open descriptor's type.
 * for_each_entry() goes through create() too, so a path that is not a directory fails before the
 * first callback.
 */
#include <AK/Try.h>
#include <LibCore/DirIterator.h>
#include <LibCore/Directory.h>
#include <LibCore/File.h>
#include <LibCore/System.h>
#include <cerrno>
#include <sys/stat.h>

namespace Core {

Directory::Directory(Directory&& other)
    : m_path(other.m_path)
    , m_fd(exchange(other.m_fd, -1))
{
}

Directory::~Directory()
{
    if (m_fd != -1)
        MUST(System::close(m_fd));
}

ErrorOr<void> Directory::ensure_directory(LexicalPath const& path, mode_t creation_mode)
{
    if (path.string() == "/"sv || path.string() == "."sv)
        return {};
    // A path that ends in ".." names an ancestor of a directory that exists
    // (the current one, for a relative path), so it exists too; walking on
    // upwards from it would never reach "/" or ".".
    if (path.basename() == ".."sv)
        return {};
    // Ancestors are handled before the mkdir below: for "a/b" the calls go down to ".", then "a"
    // and "a/b" are made in that order.
    TRY(ensure_directory(LexicalPath::join(path.string(), ".."sv), creation_mode));
    auto created = System::mkdir(path.string(), creation_mode);
    // EEXIST also covers a name taken by something other than a directory; create() finds that out
    // with its own type check.
    if (created.is_error() && created.error().code() != EEXIST)
        return created.release_error();
    return {};
}

ErrorOr<Directory> Directory::create(LexicalPath path, CreateDirectories create_directories, mode_t creation_mode)
{
    if (create_directories == CreateDirectories::Yes)
        TRY(ensure_directory(path, creation_mode));
    auto file = TRY(File::open(path.string(), File::OpenMode::Read, 0644));
    auto const status = TRY(file->stat());
    if (!S_ISDIR(status.st_mode))
        return Error::from_errno(ENOTDIR);
    // The descriptor leaves the File here and belongs to the Directory, which closes it.
    return Directory{move(path), file->leak_fd()};
}

ErrorOr<Directory> Directory::create_from_path(ByteString path, CreateDirectories create_directories, mode_t creation_mode)
{
    return create(LexicalPath{move(path)}, create_directories, creation_mode);
}

ErrorOr<void> Directory::for_each_entry(StringView path, int dir_iterator_flags, ForEachEntryCallback callback)
{
    auto directory = TRY(create_from_path(ByteString(path), CreateDirectories::No));
    DirIterator iterator{directory.path().string(), dir_iterator_flags};
    if (iterator.has_error())
        return iterator.error();
    while (iterator.has_next()) {
        auto entry = iterator.next();
        if (!entry.has_value())
            break;
        if (TRY(callback(entry.value(), directory)) == IterationDecision::Break)
            return {};
    }
    // The loop ends the same way for a finished and a failed walk, so the error has to be asked
    // for.
    if (iterator.has_error())
        return iterator.error();
    return {};
}

}
