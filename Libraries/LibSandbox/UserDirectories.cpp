/*
 * Finds the user's home and cache directories from the environment, with the password database and
 * then fixed paths as fallbacks, and returns them in canonical form.
 */
#include <AK/LexicalPath.h>
#include <LibCore/System.h>
#include <LibSandbox/UserDirectories.h>
#include <pwd.h>
#include <unistd.h>

namespace Sandbox {

static ByteString home_from_password_database()
{
    auto* entry = ::getpwuid(::getuid());
    // Copied before endpwent, because entry points into storage that the C library owns and may
    // reuse.
    ByteString home = entry ? ByteString(entry->pw_dir) : ByteString("/");
    ::endpwent();
    return home;
}

ByteString home_directory()
{
    auto home = Core::System::getenv("HOME"sv);
    return LexicalPath::canonicalized_path(home.has_value() ? ByteString(*home) : home_from_password_database());
}

ByteString cache_directory()
{
    auto cache_home = Core::System::getenv("XDG_CACHE_HOME"sv);
    if (cache_home.has_value() && !cache_home->trim(" \n\t\v\f\r"sv).is_empty())
        return LexicalPath::canonicalized_path(ByteString(*cache_home));
    return LexicalPath::canonicalized_path(ByteString::formatted("{}/.cache", home_directory()));
}

}
