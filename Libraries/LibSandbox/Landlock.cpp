/*
 * Turns a list of path rules into a Landlock ruleset and enforces it. restrict_self() drives the
 * rest: it creates the ruleset descriptor, adds one rule per path and only then restricts the
 * thread, returning at the first error, so a rule that cannot be added leaves the thread
 * unrestricted. handled_access_fs() chooses what is refused by default and allowed_access() what a
 * rule gives back. Both must be given the same ABI, because the kernel rejects a rule that grants
 * a right its ruleset does not handle.
 */
#include <AK/Format.h>
#include <AK/StdLibExtras.h>
#include <LibSandbox/Landlock.h>
#include <LibSandbox/LandlockCompat.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Sandbox::Landlock {

namespace {

    // Closes the descriptor it holds when it goes out of scope.
    class ScopedDescriptor {
        // A copy would close the same descriptor a second time, perhaps after its number had been
        // reused.
        AK_MAKE_NONCOPYABLE(ScopedDescriptor);
        AK_MAKE_NONMOVABLE(ScopedDescriptor);

    public:
        explicit ScopedDescriptor(int fd)
            : m_fd(fd)
        {
        }
        ~ScopedDescriptor() { ::close(m_fd); }

        int fd() const { return m_fd; }

    private:
        int m_fd{-1};
    };

    constexpr u64 READ_ACCESS = LANDLOCK_ACCESS_FS_READ_FILE;
    constexpr u64 LIST_ACCESS = LANDLOCK_ACCESS_FS_READ_DIR;
    constexpr u64 EXECUTE_ACCESS = LANDLOCK_ACCESS_FS_EXECUTE;
    constexpr u64 FILE_WRITE_ACCESS = LANDLOCK_ACCESS_FS_WRITE_FILE;
    // Rights to make device nodes and symbolic links are left out here but are handled by the
    // ruleset, so even a Full rule refuses them.
    constexpr u64 TREE_WRITE_ACCESS = LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE
        | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO;

    constexpr int FIRST_REFER_ABI = 2;
    constexpr int FIRST_TRUNCATE_ABI = 3;

    bool s_truncation_warning_printed = false;

}

int probe_abi()
{
    long version = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 1 ? 0 : static_cast<int>(version);
}

u64 handled_access_fs(int abi)
{
    // Every right up to making symbolic links exists from the first ABI;
    // device ioctls and the network are never restricted.
    u64 handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    // The mask starts as bits 0 to 12, 0x1FFF; bit 13 for REFER and bit 14 for TRUNCATE make it
    // 0x7FFF from ABI 3 on. A kernel refuses the whole ruleset when it meets a right it does not
    // know.
    if (abi >= FIRST_REFER_ABI)
        handled |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= FIRST_TRUNCATE_ABI)
        handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return handled;
}

u64 allowed_access(PathAccess access, bool is_directory, int abi)
{
    u64 allowed = READ_ACCESS;
    // The kernel answers EINVAL to a rule that puts a directory-only right on a file, hence the
    // checks on is_directory here and below.
    if (is_directory)
        allowed |= LIST_ACCESS;
    switch (access) {
    case PathAccess::Read:
        return allowed;
    case PathAccess::ReadExecute:
        return allowed | EXECUTE_ACCESS;
    case PathAccess::Full:
        allowed |= FILE_WRITE_ACCESS;
        if (is_directory) {
            allowed |= TREE_WRITE_ACCESS;
            if (abi >= FIRST_REFER_ABI)
                allowed |= LANDLOCK_ACCESS_FS_REFER;
        }
        // Truncation applies to single files too, so this stands outside the directory branch.
        if (abi >= FIRST_TRUNCATE_ABI)
            allowed |= LANDLOCK_ACCESS_FS_TRUNCATE;
        return allowed;
    }
    VERIFY_NOT_REACHED();
}

static void warn_once_if_truncation_is_unrestricted(int abi)
{
    if (abi >= FIRST_TRUNCATE_ABI || s_truncation_warning_printed)
        return;
    s_truncation_warning_printed = true;
    warnln("Landlock ABI {} does not restrict file truncation. Linux 6.2 or later is needed for that.", abi);
}

static ErrorOr<int> create_ruleset(int abi)
{
    LandlockRulesetAttributes attributes;
    attributes.handled_access_fs = handled_access_fs(abi);
    size_t size = LANDLOCK_RULESET_ATTRIBUTES_SIZE_BEFORE_SCOPING;
    // Below ABI 6 the kernel is told of 8 bytes, from ABI 6 on of all 24. The network field stays
    // zero, which leaves the network unhandled.
    if (abi >= FIRST_SCOPING_ABI) {
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        size = sizeof(attributes);
    }
    long fd = ::syscall(__NR_landlock_create_ruleset, &attributes, size, 0);
    if (fd < 0)
        return Error::from_syscall("landlock_create_ruleset"sv, errno);
    return static_cast<int>(fd);
}

static ErrorOr<void> add_rule(int ruleset_fd, PathRule const& rule, int abi)
{
    // A NUL inside would let the kernel see a shorter path than the rule's.
    if (rule.path.view().contains('\0'))
        return Error::from_syscall("open(O_PATH)"sv, EINVAL);
    // O_PATH needs no read permission on the object itself. A path that has vanished since its
    // rule was made is an error here, while add_path_rule() skips absent ones.
    int path_fd = ::open(rule.path.characters(), O_PATH | O_CLOEXEC);
    if (path_fd < 0)
        return Error::from_syscall("open(O_PATH)"sv, errno);
    ScopedDescriptor path(path_fd);

    landlock_path_beneath_attr path_beneath{};
    path_beneath.allowed_access = allowed_access(rule.access, rule.is_directory, abi);
    path_beneath.parent_fd = path.fd();
    if (::syscall(__NR_landlock_add_rule, ruleset_fd, LANDLOCK_RULE_PATH_BENEATH, &path_beneath, 0) < 0)
        return Error::from_syscall("landlock_add_rule"sv, errno);
    return {};
}

ErrorOr<void> restrict_self(Span<PathRule const> rules, int abi)
{
    // The 0 that probe_abi() gives for a missing Landlock must be dealt with before this call.
    VERIFY(abi >= 1);
    warn_once_if_truncation_is_unrestricted(abi);

    ScopedDescriptor ruleset(TRY(create_ruleset(abi)));
    for (auto const& rule : rules)
        TRY(add_rule(ruleset.fd(), rule, abi));
    if (::syscall(__NR_landlock_restrict_self, ruleset.fd(), 0) < 0)
        return Error::from_syscall("landlock_restrict_self"sv, errno);
    return {};
}

}
