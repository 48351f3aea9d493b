/*
 * Carries out the file operations that a client asks for. Handlers walk the path with a PathWalk,
 * test the path the walk arrived at against the rules, and then work from the walk's descriptor or
 * recorded status instead of looking the text up again. Those that create, remove or rename an
 * entry walk to its parent and use the final name relative to that descriptor. Results are 0 or an
 * errno value, and a failed walk goes through walk_failure, which hides the real error where the
 * rules do not let the client see the path.
 */
#include <LibSandbox/FileBroker.h>
#include <LibSandbox/PathWalk.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Sandbox {

using Mode = FileBroker::PathWalk::Mode;

// Both bits: O_DIRECTORY alone is a plain directory open.
static constexpr u32 TMPFILE_FLAGS = O_TMPFILE;
// O_TRUNC counts as writing because it empties a file even when the open asks only for reading.
static constexpr u32 WRITING_FLAGS = O_WRONLY | O_RDWR | O_TRUNC;
// The reopen through the walk's descriptor neither creates nor follows.
static constexpr u32 REOPEN_DROPPED_FLAGS = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// "/proc/self/fd/" takes 14 characters, an int at most 11 and the terminator 1, so 26 of the 32
// bytes are the most ever used.
struct ProcFdPath {
    char text[32];
};

// The walk's descriptor as a path: opening it reaches exactly the object the
// rules were checked on, whatever has been renamed since.
static ProcFdPath proc_fd_path(int descriptor)
{
    ProcFdPath path;
    std::snprintf(path.text, sizeof(path.text), "/proc/self/fd/%d", descriptor);
    return path;
}

// Makes a request's path absolute: "a/b" with a descriptor on /srv becomes "/srv/a/b", and with no
// descriptor it is joined to the working directory. An absolute path ignores the descriptor. Links
// and ".." stay in the text for the walk to deal with.
ErrorOr<ByteString> FileBroker::resolve_proc_fd_path(StringView path, int descriptor) const
{
    if (path.is_empty())
        return Error::from_errno(ENOENT);
    if (path.starts_with('/'))
        return ByteString(path);
    if (descriptor < 0) {
        if (m_working_directory.is_empty())
            return Error::from_errno(ENOENT);
        return ByteString::formatted("{}/{}", m_working_directory, path);
    }
    char directory[FILE_BROKER_PATH_CAPACITY];
    ssize_t length = ::readlink(proc_fd_path(descriptor).text, directory, sizeof(directory));
    if (length < 0)
        return Error::from_errno(errno);
    // readlink cuts a long result without an error, so a completely filled buffer may hold only
    // part of the path.
    if (static_cast<size_t>(length) == sizeof(directory))
        return Error::from_errno(ENAMETOOLONG);
    // Sockets, pipes and anonymous objects have no place in the tree.
    if (length == 0 || directory[0] != '/')
        return Error::from_errno(ENOTDIR);
    return ByteString::formatted("{}/{}", StringView(directory, length), path);
}

FileBroker::OpenResult FileBroker::handle_open(StringView path, u32 flags, u32 mode)
{
    if ((flags & TMPFILE_FLAGS) == TMPFILE_FLAGS)
        return {EOPNOTSUPP};
    auto kind = (flags & WRITING_FLAGS) == 0 ? AccessKind::Read : AccessKind::Write;
    bool exclusive_create = (flags & O_CREAT) && (flags & O_EXCL);

    PathWalk walk(m_client_pid);
    // An exclusive create must not follow a final link: the link itself already counts as
    // existing, even when its target is missing.
    int error = walk.walk(path, (flags & O_NOFOLLOW) || exclusive_create ? Mode::NoFollowLast : Mode::Follow);
    if (error == ENOENT && !(flags & O_CREAT))
        return {is_allowed(m_rules.span(), walk.failure_path(), AccessKind::Metadata) ? ENOENT : EACCES};
    if (error == ENOENT) {
        if (path.ends_with('/'))
            return {EISDIR};
        PathWalk parent_walk(m_client_pid);
        if (int parent_error = parent_walk.walk(path, Mode::Parent))
            return {walk_failure(parent_walk, parent_error)};
        if (!check(parent_walk.target_path(), AccessKind::EntryChange))
            return {EACCES};
        // The first walk found nothing here. O_NOFOLLOW makes the call fail if the name is a link
        // by now, instead of creating a file wherever the link points.
        int created = ::openat(parent_walk.descriptor(), parent_walk.final_name().characters(), static_cast<int>(flags | O_CLOEXEC | O_NOFOLLOW), mode);
        if (created < 0)
            return {errno};
        return {0, created};
    }
    if (error)
        return {walk_failure(walk, error)};

    // An O_PATH descriptor can neither read nor write the contents, so the right to see the object
    // is enough.
    if (!check(walk.resolved_path(), (flags & O_PATH) ? AccessKind::Metadata : kind))
        return {EACCES};
    // Comes after the check, so that EEXIST is told only to a client with rights to the path.
    if (exclusive_create)
        return {EEXIST};
    // A link gets this far only under O_NOFOLLOW, for which a plain open also gives ELOOP.
    if (!(flags & O_PATH) && S_ISLNK(walk.status().st_mode))
        return {ELOOP};
    // The /proc/self/fd entry is itself a link, so keeping O_NOFOLLOW would make this open fail.
    int opened = ::open(proc_fd_path(walk.descriptor()).text, static_cast<int>((flags & ~REOPEN_DROPPED_FLAGS) | O_CLOEXEC));
    if (opened < 0)
        return {errno};
    return {0, opened};
}

// Maps the mode to the strongest right it needs: R_OK | W_OK asks for Write, X_OK alone for Read,
// and F_OK, which is 0, only for Metadata. The rules come first, then the kernel answers for the
// object's own permissions.
int FileBroker::handle_access(StringView path, u32 mode, u32 flags)
{
    PathWalk walk(m_client_pid);
    if (int error = walk.walk(path, (flags & AT_SYMLINK_NOFOLLOW) ? Mode::NoFollowLast : Mode::Follow))
        return walk_failure(walk, error);
    auto kind = AccessKind::Metadata;
    if (mode & W_OK)
        kind = AccessKind::Write;
    else if (mode & (R_OK | X_OK))
        kind = AccessKind::Read;
    if (!check(walk.resolved_path(), kind))
        return EACCES;
    return ::access(proc_fd_path(walk.descriptor()).text, static_cast<int>(mode)) < 0 ? errno : 0;
}

int FileBroker::handle_stat(StringView path, bool follow, struct stat& out)
{
    PathWalk walk(m_client_pid);
    if (int error = walk.walk(path, follow ? Mode::Follow : Mode::NoFollowLast))
        return walk_failure(walk, error);
    if (!check(walk.resolved_path(), AccessKind::Metadata))
        return EACCES;
    out = walk.status();
    return 0;
}

int FileBroker::handle_readlink(StringView path, char (&text)[FILE_BROKER_PATH_CAPACITY], u32& length)
{
    PathWalk walk(m_client_pid);
    if (int error = walk.walk(path, Mode::NoFollowLast))
        return walk_failure(walk, error);
    // The text is the process's own id, which tells it nothing it may not
    // know, so it needs no rule for its /proc directory.
    if (walk.is_proc_self()) {
        // snprintf returns the length without the terminator: process 1234 gives 4.
        length = static_cast<u32>(std::snprintf(text, sizeof(text), "%d", m_client_pid));
        return 0;
    }
    if (!check(walk.resolved_path(), AccessKind::Metadata))
        return EACCES;
    if (!S_ISLNK(walk.status().st_mode))
        return EINVAL;
    // The empty name makes readlinkat read the link that the descriptor itself refers to. The text
    // gets no terminator, so length is what bounds it.
    ssize_t read = ::readlinkat(walk.descriptor(), "", text, sizeof(text));
    if (read < 0)
        return errno;
    length = static_cast<u32>(read);
    return 0;
}

int FileBroker::handle_mkdir(StringView path, u32 mode)
{
    PathWalk walk(m_client_pid);
    if (int error = walk.walk(path, Mode::Parent))
        return walk_failure(walk, error);
    auto target = walk.target_path();
    // Uses is_allowed and not check, so that nothing is logged before the harmless case of an
    // existing entry has been ruled out.
    if (is_allowed(m_rules.span(), target, AccessKind::EntryChange))
        return ::mkdirat(walk.descriptor(), walk.final_name().characters(), mode) < 0 ? errno : 0;
    // Creating what exists fails the same with any rights, and a process that
    // may see the entry may learn that.
    struct stat status;
    if (is_allowed(m_rules.span(), target, AccessKind::Metadata)
        && ::fstatat(walk.descriptor(), walk.final_name().characters(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    log_refusal(target, AccessKind::EntryChange);
    return EACCES;
}

int FileBroker::handle_unlink(StringView path, bool remove_directory)
{
    PathWalk walk(m_client_pid);
    if (int error = walk.walk(path, Mode::Parent))
        return walk_failure(walk, error);
    if (!check(walk.target_path(), AccessKind::EntryChange))
        return EACCES;
    // Acts on the entry itself: a final link is removed, not its target.
    return ::unlinkat(walk.descriptor(), walk.final_name().characters(), remove_directory ? AT_REMOVEDIR : 0) < 0 ? errno : 0;
}

// Both ends need the right to change entries, since a rename removes one name and creates or
// replaces the other. Both walks stay alive until the call, which needs the two parent descriptors
// at once.
int FileBroker::handle_rename(StringView path, StringView second_path)
{
    PathWalk from(m_client_pid);
    if (int error = from.walk(path, Mode::Parent))
        return walk_failure(from, error);
    PathWalk to(m_client_pid);
    if (int error = to.walk(second_path, Mode::Parent))
        return walk_failure(to, error);
    if (!check(from.target_path(), AccessKind::EntryChange) || !check(to.target_path(), AccessKind::EntryChange))
        return EACCES;
    return ::renameat(from.descriptor(), from.final_name().characters(), to.descriptor(), to.final_name().characters()) < 0 ? errno : 0;
}

}
