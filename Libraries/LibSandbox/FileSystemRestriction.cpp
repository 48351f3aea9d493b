/*
 * Picks the mechanism that confines the process. The shorter restrict_file_system probes the
 * kernel's Landlock ABI and passes it to the longer one, which refuses to go on unless
 * /proc/self/task shows exactly one thread, then starts the file broker or applies Landlock.
 */
#include <AK/StringView.h>
#include <LibCore/System.h>
#include <LibSandbox/FileBroker.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/Landlock.h>
#include <cerrno>
#include <dirent.h>

namespace Sandbox {

static ErrorOr<size_t> count_threads()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return Error::from_syscall("opendir(/proc/self/task)"sv, errno);
    size_t count = 0;
    while (auto* entry = ::readdir(tasks)) {
        // Skips "." and "..", as threads appear under numeric names.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(tasks);
    return count;
}

ErrorOr<void> restrict_file_system(PathRule const* rules, size_t count)
{
    return restrict_file_system(rules, count, Landlock::probe_abi());
}

ErrorOr<void> restrict_file_system(PathRule const* rules, size_t count, int landlock_abi)
{
    if (TRY(count_threads()) != 1)
        return Error::from_string_literal("The file system must be restricted before the process starts a second thread"sv);
    // Debugging takes the broker even where Landlock exists, because the broker can log its
    // refusals.
    if (landlock_abi < 1 || sandbox_debug_enabled())
        return FileBroker::start(rules, count);
    return Landlock::restrict_self({rules, count}, landlock_abi);
}

bool sandbox_debug_enabled()
{
    auto value = Core::System::getenv("TARNWICK_SANDBOX_DEBUG"sv);
    return value.has_value() && !value->is_empty() && *value != "0"sv;
}

}
