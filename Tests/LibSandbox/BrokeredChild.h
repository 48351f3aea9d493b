#pragma once

#include "../LibCore/TextHelpers.h"
#include <AK/ByteString.h>
#include <AK/Try.h>
#include <ChildProcess.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/PathRule.h>
#include <LibSandbox/ProcessPreparation.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs probes in a child whose file access goes through a real file broker,
// with real system calls trapped by the real filter.
namespace BrokeredChild {

using Probe = std::function<std::string()>;
using Probes = std::vector<std::pair<std::string, Probe>>;

struct Result {
    // "restricted" or the restriction's error, then "name=outcome" lines.
    std::string results;
    std::string standard_error;
    int exit_status{-1};
};

enum class Debug {
    Off,
    On,
};

// "ok" or the errno's name, for a call that returns -1 and sets errno.
inline std::string outcome(long result)
{
    return result >= 0 ? "ok" : strerrorname_np(errno);
}

inline Sandbox::PathRule rule(std::string const& path, Sandbox::PathAccess access, bool is_directory)
{
    return {ByteString(path.c_str()), access, is_directory};
}

// With debugging on the broker is used although Landlock is there; with it
// off, only a kernel without Landlock gets a broker, so the child claims one.
inline Result run(std::vector<Sandbox::PathRule> const& rules, Probes const& probes, Debug debug = Debug::On)
{
    auto child = TestSupport::run_in_child([&] {
        if (debug == Debug::On)
            ::setenv("TARNWICK_SANDBOX_DEBUG", "1", 1);
        else
            ::unsetenv("TARNWICK_SANDBOX_DEBUG");
        MUST(Sandbox::set_no_new_privileges());
        auto restricted = Sandbox::restrict_file_system(rules.data(), rules.size(), debug == Debug::On ? 1 : 0);
        std::string lines = (restricted.is_error() ? error_text(restricted) : "restricted") + "\n";
        for (auto const& [name, probe] : probes)
            lines += name + "=" + probe() + "\n";
        (void)!::write(STDOUT_FILENO, lines.data(), lines.size());
    });
    return {child.standard_output, child.standard_error, child.exit_status};
}

}
