#pragma once

#include <AK/ByteString.h>
#include <AK/Types.h>
#include <dirent.h>
#include <sys/types.h>

namespace Core {

// One name in a directory, with its file type as far as it is known.
struct DirectoryEntry {
    enum class Type : u32 {
        BlockDevice = 0,
        CharacterDevice = 1,
        Directory = 2,
        File = 3,
        NamedPipe = 4,
        Socket = 5,
        SymbolicLink = 6,
        Unknown = 7,
        Whiteout = 8,
    };

    static DirectoryEntry from_dirent(dirent const&);
    static Type type_from_stat_mode(mode_t);

    Type type{Type::Unknown};
    ByteString name;
    u64 inode_number{0};
};

}
