/*
 * Takes a path apart by its text alone. The constructor first canonicalizes the text, and the
 * directory, base name, title and extension are then cut out of that result as views. join and
 * parent build new text and pass it back through the same constructor, so their results are
 * canonical too.
 */
#include <AK/LexicalPath.h>
#include <AK/StringBuilder.h>

namespace AK {

// m_parts holds views into m_string, so m_string must stay declared before it in the class.
LexicalPath::LexicalPath(ByteString path)
    : m_string(canonicalized_path(move(path)))
    , m_parts(m_string.split_view('/'))
{
    auto const last_slash = m_string.view().find_last('/');
    if (!last_slash.has_value())
        m_dirname = "."sv;
    else if (last_slash.value() == 0)
        m_dirname = "/"sv;
    else
        m_dirname = m_string.substring_view(0, last_slash.value());

    if (is_root()) {
        m_basename = "/"sv;
    } else {
        // Canonical text other than "/" has at least one component; even an empty path has become
        // "." by now.
        VERIFY(m_parts.size() > 0);
        m_basename = m_parts.last();
    }

    // "a.tar.gz" gives the title "a.tar" and the extension "gz"; ".profile" stays whole as the
    // title.
    auto const last_dot = m_basename.find_last('.');
    if (!last_dot.has_value() || last_dot.value() == 0) {
        m_title = m_basename;
        m_extension = ""sv;
    } else {
        m_title = m_basename.substring_view(0, last_dot.value());
        m_extension = m_basename.substring_view(last_dot.value() + 1);
    }
}

bool LexicalPath::is_child_of(LexicalPath const& possible_parent) const
{
    // Without a current directory a relative path cannot be placed below an
    // absolute one, nor the other way round.
    if (is_absolute() != possible_parent.is_absolute())
        return false;
    // The root has no components, so every absolute path counts as its child.
    auto const& parent_parts = possible_parent.m_parts;
    if (parent_parts.size() > m_parts.size())
        return false;
    for (size_t i = 0; i < parent_parts.size(); ++i) {
        if (m_parts[i] != parent_parts[i])
            return false;
    }
    return true;
}

// The parent of "/a/b" is "/a", that of "a" is "." and that of "/" is "/" again.
LexicalPath LexicalPath::parent() const
{
    return join(m_string, ".."sv);
}

ByteString LexicalPath::canonicalized_path(ByteString path)
{
    if (path.is_empty())
        return "."sv;
    // Clean paths are the common case and come back as they are.
    if (!path.view().contains('.') && !path.contains("//"sv) && !path.ends_with('/'))
        return path;

    bool const is_absolute = path.starts_with('/');
    Vector<StringView> components;
    for (auto component : path.split_view('/')) {
        if (component == "."sv)
            continue;
        // A ".." removes the last kept name, but one with no name left to remove stays in a
        // relative path: "a/../../b" becomes "../b".
        if (component == ".."sv) {
            if (!components.is_empty() && components.last() != ".."sv) {
                components.take_last();
                continue;
            }
            // Nothing lies above the root.
            if (components.is_empty() && is_absolute)
                continue;
        }
        components.append(component);
    }
    if (components.is_empty())
        return is_absolute ? "/"sv : "."sv;

    size_t total_length = 0;
    for (auto component : components)
        total_length += component.length() + 1;
    StringBuilder builder{total_length};
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0 || is_absolute)
            builder.append('/');
        builder.append(components[i]);
    }
    return builder.to_byte_string();
}

// An absolute second text is still placed below the first: "/a" and "/b" give "/a/b".
LexicalPath LexicalPath::join(StringView first, StringView second)
{
    StringBuilder builder;
    builder.append(first);
    builder.append('/');
    builder.append(second);
    return LexicalPath{builder.to_byte_string()};
}

ByteString LexicalPath::absolute_path(StringView directory, StringView path)
{
    if (path.starts_with('/'))
        return canonicalized_path(path);
    return join(directory, path).string();
}

ByteString LexicalPath::dirname(ByteString path)
{
    return LexicalPath{move(path)}.dirname();
}

}
