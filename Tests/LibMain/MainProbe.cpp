// A program on the shared main whose entry does what its first argument says.
#include <AK/Format.h>
#include <LibMain/Main.h>
#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>

ErrorOr<int> program_entry(MainArguments arguments)
{
    // Index 0 holds the program's own path, so the command is at index 1. Without one, the empty
    // view matches no branch and ends at the unknown command error.
    auto command = arguments.strings.size() > 1 ? arguments.strings[1] : StringView{};
    if (command == "fail"sv)
        return Error::from_string_literal(arguments.strings[2]);
    // atoi needs a null-terminated string, which argv gives and a view does not promise.
    if (command == "status"sv)
        return std::atoi(arguments.argv[2]);
    if (command == "limits"sv) {
        rlimit limits{};
        if (::getrlimit(RLIMIT_NOFILE, &limits) < 0)
            return Error::from_syscall("getrlimit"sv, errno);
        // Soft limit first, then hard limit: the tests compare this exact line.
        outln("{} {}", limits.rlim_cur, limits.rlim_max);
        return 0;
    }
    if (command == "arguments"sv) {
        outln("{}", arguments.argc);
        for (auto view : arguments.strings)
            outln("[{}] {}", view.length(), view);
        return 0;
    }
    return Error::from_string_literal("unknown command"sv);
}
