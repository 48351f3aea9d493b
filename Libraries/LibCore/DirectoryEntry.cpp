/*
 * Maps the two ways the system describes a file type, the d_type of a directory entry and the mode
 * of a stat result, onto one enum. DirIterator uses the first and falls back on the second when
 * the type is Unknown.
 */
#include <AK/Assertions.h>
#include <LibCore/DirectoryEntry.h>
#include <sys/stat.h>

namespace Core {

static DirectoryEntry::Type type_from_dirent_type(unsigned char type)
{
    using Type = DirectoryEntry::Type;
    switch (type) {
    case DT_BLK:
        return Type::BlockDevice;
    case DT_CHR:
        return Type::CharacterDevice;
    case DT_DIR:
        return Type::Directory;
    case DT_REG:
        return Type::File;
    case DT_FIFO:
        return Type::NamedPipe;
    case DT_SOCK:
        return Type::Socket;
    case DT_LNK:
        return Type::SymbolicLink;
    case DT_UNKNOWN:
        return Type::Unknown;
    case DT_WHT:
        return Type::Whiteout;
    }
    // A d_type value outside the list above stops the process, unlike DT_UNKNOWN, which is an
    // ordinary answer from file systems that do not report types.
    VERIFY_NOT_REACHED();
}

DirectoryEntry DirectoryEntry::from_dirent(dirent const& entry)
{
    return {type_from_dirent_type(entry.d_type), ByteString(entry.d_name), entry.d_ino};
}

DirectoryEntry::Type DirectoryEntry::type_from_stat_mode(mode_t mode)
{
    // The mask removes the permission bits: a mode of 0100644 leaves 0100000, a regular file.
    // Whiteout has no case here.
    switch (mode & S_IFMT) {
    case S_IFBLK:
        return Type::BlockDevice;
    case S_IFCHR:
        return Type::CharacterDevice;
    case S_IFDIR:
        return Type::Directory;
    case S_IFREG:
        return Type::File;
    case S_IFIFO:
        return Type::NamedPipe;
    case S_IFSOCK:
        return Type::Socket;
    case S_IFLNK:
        return Type::SymbolicLink;
    }
    return Type::Unknown;
}

}
