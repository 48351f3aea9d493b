/*
 * Resolves a path by keeping two stacks in step: the open descriptors and the names they were
 * reached by. The root has a descriptor but no name, so m_directories is one longer than
 * m_components. walk() takes names from a third stack of pending components, to which
 * follow_link() adds the parts of a link's target. m_stat has to describe the top descriptor after
 * each change.
 */
#include <AK/StringBuilder.h>
#include <LibSandbox/PathWalk.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Sandbox {

FileBroker::PathWalk::~PathWalk()
{
    // The descriptors live as long as the walk, so descriptor() may not be used after it is gone.
    for (int descriptor : m_directories)
        ::close(descriptor);
}

// The non-empty parts other than ".", pushed so that the first part is taken
// next: pending components are a stack with the next one last.
static void push_components(StringView path, Vector<ByteString>& pending)
{
    // "/usr//lib" pushes "lib" and then "usr". A ".." is kept, since walk() must apply it to the
    // objects really opened.
    auto parts = path.split_view('/');
    for (size_t i = parts.size(); i-- > 0;) {
        if (parts[i] != "."sv)
            pending.append(ByteString(parts[i]));
    }
}

int FileBroker::PathWalk::push_root()
{
    int root = ::open("/", O_PATH | O_CLOEXEC | O_DIRECTORY);
    if (root < 0)
        return errno;
    if (::fstat(root, &m_stat) < 0) {
        int error = errno;
        ::close(root);
        return error;
    }
    // Stored only after fstat() succeeded; until then this method closes it itself.
    m_directories.append(root);
    return 0;
}

int FileBroker::PathWalk::pop()
{
    ::close(m_directories.take_last());
    m_components.take_last();
    return ::fstat(m_directories.last(), &m_stat) < 0 ? errno : 0;
}

void FileBroker::PathWalk::pop_to_root()
{
    while (m_directories.size() > 1)
        ::close(m_directories.take_last());
    m_components.clear();
}

void FileBroker::PathWalk::set_failure_path(StringView component)
{
    auto parent = resolved_path();
    m_failure_path = parent == "/"sv ? ByteString::formatted("/{}", component) : ByteString::formatted("{}/{}", parent, component);
}

int FileBroker::PathWalk::follow_link(int descriptor, StringView component, Vector<ByteString>& pending)
{
    char text[FILE_BROKER_PATH_CAPACITY];
    // The empty path reads the very link that was opened, even if its name has been replaced
    // meanwhile. This method owns the descriptor and closes it whatever the outcome.
    ssize_t length = ::readlinkat(descriptor, "", text, sizeof(text));
    int error = length < 0 ? errno : 0;
    ::close(descriptor);
    // A completely filled buffer may hold a cut-off target, so it counts as too long. The 41st
    // link ends the walk.
    if (length < 0 || static_cast<size_t>(length) == sizeof(text) || ++m_links_followed > MAX_LINKS) {
        set_failure_path(component);
        if (length < 0)
            return error;
        return static_cast<size_t>(length) == sizeof(text) ? ENAMETOOLONG : ELOOP;
    }
    StringView target{text, static_cast<size_t>(length)};
    // The link itself was never pushed, so a relative target continues from its directory: with
    // "/a/b" linking to "c/d" and "e" still pending, the walk goes on to "/a/c/d/e".
    if (target.starts_with('/')) {
        pop_to_root();
        if (::fstat(m_directories.first(), &m_stat) < 0)
            return errno;
    }
    push_components(target, pending);
    return 0;
}

int FileBroker::PathWalk::walk(StringView path, Mode mode)
{
    bool trailing_slash = path.ends_with('/');
    // Parent mode is not changed by a trailing slash.
    if (mode == Mode::NoFollowLast && trailing_slash)
        mode = Mode::Follow;
    if (int error = push_root())
        return error;

    Vector<ByteString> pending;
    push_components(path, pending);
    while (!pending.is_empty()) {
        auto component = pending.take_last();
        size_t remaining = pending.size();
        if (component == ".."sv) {
            // At the root, ".." stays at the root, as it does in the kernel.
            if (!m_components.is_empty()) {
                if (int error = pop())
                    return error;
            }
            continue;
        }
        // The final name is neither opened nor checked for being a link; it need not exist.
        if (mode == Mode::Parent && remaining == 0) {
            m_final_name = move(component);
            return 0;
        }
        // The broker's own /proc/self would name the broker: the client
        // means itself.
        if (m_components.size() == 1 && m_components[0] == "proc"sv) {
            // For client 123, "/proc/self/maps" becomes "/proc/123/maps". The test uses resolved
            // names, so arriving at "/proc" through a link or ".." counts as well.
            if (component == "self"sv) {
                component = ByteString::formatted("{}", m_client_pid);
                m_is_proc_self = remaining == 0;
            } else if (component == "thread-self"sv) {
                set_failure_path(component);
                return ENOENT;
            }
        }

        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, which lets the check
        // below see it.
        int descriptor = ::openat(m_directories.last(), component.characters(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0) {
            int error = errno;
            set_failure_path(component);
            return error;
        }
        struct stat status;
        if (::fstat(descriptor, &status) < 0) {
            int error = errno;
            ::close(descriptor);
            set_failure_path(component);
            return error;
        }
        if (S_ISLNK(status.st_mode) && (remaining > 0 || mode != Mode::NoFollowLast)) {
            if (int error = follow_link(descriptor, component, pending))
                return error;
            continue;
        }
        // From here on the destructor or a pop closes the descriptor.
        m_directories.append(descriptor);
        m_components.append(move(component));
        m_stat = status;
    }

    // Reached when no last name was left to hand over, as for "/" or a path ending in "..".
    if (mode == Mode::Parent)
        return EEXIST;
    // Splitting dropped the trailing slash, so its demand for a directory is checked here.
    if (trailing_slash && !S_ISDIR(m_stat.st_mode)) {
        m_failure_path = resolved_path();
        return ENOTDIR;
    }
    return 0;
}

ByteString FileBroker::PathWalk::resolved_path() const
{
    if (m_components.is_empty())
        return "/"sv;
    StringBuilder builder;
    for (auto const& component : m_components) {
        builder.append('/');
        builder.append(component.view());
    }
    return builder.to_byte_string();
}

ByteString FileBroker::PathWalk::target_path() const
{
    auto parent = resolved_path();
    if (parent == "/"sv)
        return ByteString::formatted("/{}", m_final_name);
    return ByteString::formatted("{}/{}", parent, m_final_name);
}

}
