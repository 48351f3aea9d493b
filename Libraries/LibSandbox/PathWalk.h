#pragma once

#include <AK/ByteString.h>
#include <AK/Platform.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibSandbox/FileBroker.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Sandbox {

// One resolution of a path by the broker: from the root, one component at a
// time, each opened with O_PATH and O_NOFOLLOW, links read and followed by
// hand, ".." and "/proc/self" handled here. What the rules are checked on is
// the chain of objects really opened, and the operations then act on the
// descriptors of that chain, never on the path text again.
class FileBroker::PathWalk {
    AK_MAKE_NONCOPYABLE(PathWalk);
    AK_MAKE_NONMOVABLE(PathWalk);

public:
    enum class Mode {
        Follow = 0,
        // A link as the last component is not followed; a trailing "/"
        // makes the walk follow it after all.
        NoFollowLast = 1,
        // Stop before the last component, which the caller creates, removes
        // or renames.
        Parent = 2,
    };

    // More links than this in one walk end it with ELOOP.
    static constexpr size_t MAX_LINKS = 40;

    explicit PathWalk(pid_t client_pid)
        : m_client_pid(client_pid)
    {
    }
    ~PathWalk();

    // 0 on success, else the errno of the step that failed.
    int walk(StringView path, Mode);

    ByteString resolved_path() const;
    // Parent mode: the resolved parent followed by the final name.
    ByteString target_path() const;
    ByteString const& failure_path() const { return m_failure_path; }
    ByteString const& final_name() const { return m_final_name; }
    // The last object reached (the parent, in parent mode).
    int descriptor() const { return m_directories.last(); }
    struct stat const& status() const { return m_stat; }
    bool is_proc_self() const { return m_is_proc_self; }

private:
    int push_root();
    void pop_to_root();
    int pop();
    void set_failure_path(StringView component);
    int follow_link(int descriptor, StringView component, Vector<ByteString>& pending);

    pid_t m_client_pid{0};
    Vector<int> m_directories;
    Vector<ByteString> m_components;
    ByteString m_final_name;
    ByteString m_failure_path;
    bool m_is_proc_self{false};
    size_t m_links_followed{0};
    struct stat m_stat { };
};

}
