/*
 * Fills the allow-list that a restriction is later built from. add_path_rule() looks at the path
 * on disk and appends at most one rule. The library variant first gathers directories inside the
 * dynamic loader's callback, then passes them through add_path_rule() once the iteration is over.
 */
#include <AK/LexicalPath.h>
#include <LibCore/System.h>
#include <LibSandbox/PathRule.h>
#include <cerrno>
#include <link.h>

namespace Sandbox {

ErrorOr<void> add_path_rule(Vector<PathRule>& rules, StringView path, PathAccess access)
{
    auto status = Core::System::stat(path);
    if (status.is_error()) {
        if (status.error().code() == ENOENT)
            return {};
        return status.release_error();
    }
    bool is_directory = S_ISDIR(status.value().st_mode);

    // Paths are compared as text, so "/usr/lib" and "/usr/lib/" make two rules, as does one path
    // with two kinds of access.
    for (auto const& rule : rules) {
        if (rule.access == access && rule.path == path)
            return {};
    }
    TRY(rules.try_append(PathRule{ByteString(path), access, is_directory}));
    return {};
}

namespace {

    // The callback can return only an int, so an allocation failure travels back to the caller in
    // here.
    struct LoadedDirectories {
        Vector<ByteString> directories;
        Optional<Error> error;
    };

}

static int collect_loaded_object_directory(dl_phdr_info* info, size_t, void* context)
{
    auto& collected = *static_cast<LoadedDirectories*>(context);
    auto name = StringView::from_c_string(info->dlpi_name);
    // The program's own entry and the kernel's virtual object have no usable
    // name.
    if (!name.starts_with('/'))
        return 0;
    auto directory = LexicalPath::dirname(ByteString(name));
    // Many libraries share a directory: "/usr/lib/libc.so.6" and "/usr/lib/libm.so.6" leave one
    // entry.
    for (auto const& kept : collected.directories) {
        if (kept == directory)
            return 0;
    }
    if (auto result = collected.directories.try_append(move(directory)); result.is_error()) {
        collected.error = result.release_error();
        // Any value but 0 makes dl_iterate_phdr() stop.
        return 1;
    }
    return 0;
}

ErrorOr<void> add_loaded_library_directories(Vector<PathRule>& rules, StringView prefix)
{
    LoadedDirectories collected;
    dl_iterate_phdr(collect_loaded_object_directory, &collected);
    if (collected.error.has_value())
        return collected.error.release_value();

    Optional<LexicalPath> prefix_path;
    if (!prefix.is_null())
        prefix_path = LexicalPath(ByteString(prefix));

    for (auto const& directory : collected.directories) {
        if (prefix_path.has_value() && !LexicalPath(directory).is_child_of(*prefix_path))
            continue;
        TRY(add_path_rule(rules, directory, PathAccess::Read));
    }
    return {};
}

}
