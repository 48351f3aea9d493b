#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>

namespace Sandbox {

enum class PathAccess : u32 {
    // Reading files, and listing for a directory.
    Read = 0,
    // Reading and executing files, and listing for a directory.
    ReadExecute = 1,
    // Reading and writing files; for a directory also creating and removing
    // entries beneath it. Never executing, and never making device nodes or
    // symbolic links.
    Full = 2,
};

// One entry of a process's file-system allow-list. A rule on a directory
// covers the whole tree beneath it.
struct PathRule {
    // As the caller gave it; a relative path is resolved against the working
    // directory when the restriction is applied.
    ByteString path;
    PathAccess access{PathAccess::Read};
    // Whether the path named a directory (links followed) when it was added.
    bool is_directory{false};
};

// Adds a rule for a path that exists: an absent path is left out without an
// error, and a path already listed with the same access is not added again.
ErrorOr<void> add_path_rule(Vector<PathRule>& rules, StringView path, PathAccess);

// Adds a Read rule for the directory of every shared object loaded into the
// process, or, with a prefix, only for those at or below it. A null prefix
// means none; a relative prefix matches nothing.
ErrorOr<void> add_loaded_library_directories(Vector<PathRule>& rules, StringView prefix = {});

}
