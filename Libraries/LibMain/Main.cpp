#include <AK/Format.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <LibCore/System.h>
#include <LibMain/Main.h>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

// Enough descriptors for a busy service, without asking the kernel for its
// whole table when the hard limit is huge.
static constexpr rlim_t open_files_soft_limit = 65536;

int main(int argc, char** argv)
{
    tzset();

    if (auto result = Core::System::set_resource_limit(RLIMIT_NOFILE, open_files_soft_limit); result.is_error())
        warnln("Unable to increase open file limit: {}", result.error());

    Vector<StringView> strings;
    MUST(strings.try_ensure_capacity(static_cast<size_t>(argc)));
    for (int i = 0; i < argc; ++i)
        strings.unchecked_append(StringView{argv[i], std::strlen(argv[i])});

    auto result = program_entry({argc, argv, strings.span()});
    if (result.is_error()) {
        warnln("\033[31;1mRuntime error\033[0m: {}", result.error());
        return 1;
    }
    return result.value();
}
