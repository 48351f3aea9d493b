#pragma once

#include <AK/ByteString.h>
#include <AK/StringView.h>
#include <AK/Vector.h>

namespace AK {

// A file-system path taken apart by its text alone: no file-system access,
// no link resolution, no current directory. The views below point into the
// path's own canonical text (or at static text) and move with the object.
class LexicalPath {
public:
    explicit LexicalPath(ByteString path);

    // Never empty.
    ByteString const& string() const { return m_string; }
    // The components of the canonical text.
    Vector<StringView> const& parts() const { return m_parts; }
    StringView dirname() const { return m_dirname; }
    StringView basename() const { return m_basename; }
    // The base name without its extension; a leading dot starts no extension.
    StringView title() const { return m_title; }
    StringView extension() const { return m_extension; }

    bool is_absolute() const { return m_string.starts_with('/'); }
    bool is_root() const { return m_string == "/"sv; }

    // True when the parent's components begin this path's, both being absolute
    // or both relative; a path is a child of itself.
    bool is_child_of(LexicalPath const& possible_parent) const;

    LexicalPath parent() const;

    // Drops "." components, empty components and a trailing "/", and resolves
    // ".." lexically; an empty path becomes ".".
    static ByteString canonicalized_path(ByteString path);
    // An empty first text gives an absolute path.
    static LexicalPath join(StringView first, StringView second);
    // A path starting with "/" is taken alone; any other is joined to directory.
    static ByteString absolute_path(StringView directory, StringView path);
    static ByteString dirname(ByteString path);

private:
    ByteString m_string;
    Vector<StringView> m_parts;
    StringView m_dirname;
    StringView m_basename;
    StringView m_title;
    StringView m_extension;
};

}

using AK::LexicalPath;
