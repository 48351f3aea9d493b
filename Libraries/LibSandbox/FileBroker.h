#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/HashTable.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibSandbox/FileBrokerMessages.h>
#include <LibSandbox/PathRule.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Sandbox {

// A separate process, forked from the process to be sandboxed, that performs
// the path-based file operations the rules allow on that process's behalf.
// The sandboxed process's seccomp filter traps those calls and its SIGSYS
// handler sends them here as requests; the broker decides on the object a
// path really names, walking it one component at a time without following
// links on its own, and answers with a result and, for an open, the opened
// descriptor.
class FileBroker {
public:
    using RequestKind = FileBrokerRequestKind;

    // What an operation asks of a path; the numbers key the refusal log.
    enum class AccessKind : u32 {
        Metadata = 0,
        Read = 1,
        Write = 2,
        EntryChange = 3,
    };

    struct BrokerRule {
        ByteString path;
        // Where the path led when the broker started: grants are decided on
        // this, never on what the path names later.
        ByteString resolved_path;
        PathAccess access{PathAccess::Read};
        bool is_directory{false};
    };

    class PathWalk;

    // Restricts the calling process for good: forks the broker with these
    // rules and loads the filter that sends file calls to it. Must run while
    // the process has a single thread.
    static ErrorOr<void> start(PathRule const* rules, size_t count);

    FileBroker(Vector<BrokerRule>&& rules, pid_t client_pid, ByteString working_directory, ByteString client_name);

    // Answers requests until the sandboxed process closes its end.
    void serve(int socket);

    // Closes every descriptor above standard error but the one to keep.
    static void close_other_descriptors(int descriptor_to_keep);
    // Loads the broker's own seccomp filter: file calls, descriptor and
    // socket I/O, memory, signals and time; no threads, processes or exec.
    static ErrorOr<void> restrict_broker_process();

    void log_refusal(StringView path, AccessKind);
    static bool is_allowed(Span<BrokerRule const> rules, StringView path, AccessKind);

    // A request's path made absolute: relative to the received directory
    // descriptor, or to the client's working directory without one.
    ErrorOr<ByteString> resolve_proc_fd_path(StringView path, int descriptor) const;

    // Each operation takes a resolved path and answers 0 or an errno.
    struct OpenResult {
        int error{0};
        int descriptor{-1};
    };
    OpenResult handle_open(StringView path, u32 flags, u32 mode);
    int handle_access(StringView path, u32 mode, u32 flags);
    int handle_stat(StringView path, bool follow, struct stat& out);
    int handle_readlink(StringView path, char (&text)[FILE_BROKER_PATH_CAPACITY], u32& length);
    int handle_mkdir(StringView path, u32 mode);
    int handle_unlink(StringView path, bool remove_directory);
    int handle_rename(StringView path, StringView second_path);

    static StringView access_kind_name(AccessKind);

private:
    void handle_request(FileBrokerRequest const&, int path_descriptor, int second_path_descriptor, FileBrokerReply&, int& opened);
    void handle_bind(FileBrokerRequest const&, int socket, FileBrokerReply&) const;
    int walk_failure(PathWalk const&, int error);
    // Whether the path is allowed for the kind; logs the refusal when not.
    bool check(StringView path, AccessKind);

    Vector<BrokerRule> m_rules;
    pid_t m_client_pid{0};
    ByteString m_working_directory;
    ByteString m_client_name;
    bool m_debug{false};
    HashTable<ByteString> m_logged_refusals;
    bool m_refusal_log_full{false};
};

}
