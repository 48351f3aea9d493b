#include <LibSandbox/FileBroker.h>
#include <LibSandbox/PathWalk.h>
#include <cerrno>

namespace Sandbox {

// Whether path lies beneath the directory; everything but the root itself
// lies beneath the root.
static bool is_strictly_beneath(StringView path, StringView directory)
{
    if (directory == "/"sv)
        return path != "/"sv;
    return path.length() > directory.length() && path.starts_with(directory) && path[directory.length()] == '/';
}

// Whether path is the directory itself or lies anywhere beneath it.
static bool is_at_or_beneath(StringView path, StringView directory)
{
    return path == directory || is_strictly_beneath(path, directory);
}

static bool rule_grants(FileBroker::BrokerRule const& rule, StringView path, FileBroker::AccessKind kind)
{
    using AccessKind = FileBroker::AccessKind;
    StringView resolved = rule.resolved_path;
    // A directory rule lets the process change what is in the directory,
    // never the directory's own entry in its parent.
    if (kind == AccessKind::EntryChange)
        return rule.is_directory && rule.access == PathAccess::Full && is_strictly_beneath(path, resolved);

    bool covers = rule.is_directory ? is_at_or_beneath(path, resolved) : path == resolved;
    if (covers && (kind != AccessKind::Write || rule.access == PathAccess::Full))
        return true;
    // The directories leading to an allowed path may be examined, also
    // those leading to the rule's path as given when that is a link to
    // somewhere else.
    if (kind == AccessKind::Metadata) {
        StringView given = rule.path;
        return path == "/"sv || path == resolved || path == given
            || is_strictly_beneath(resolved, path) || is_strictly_beneath(given, path);
    }
    return false;
}

bool FileBroker::is_allowed(Span<BrokerRule const> rules, StringView path, AccessKind kind)
{
    for (auto const& rule : rules) {
        if (rule_grants(rule, path, kind))
            return true;
    }
    return false;
}

bool FileBroker::check(StringView path, AccessKind kind)
{
    if (is_allowed(m_rules.span(), path, kind))
        return true;
    log_refusal(path, kind);
    return false;
}

// A process learns nothing about paths it may not see, and looking for
// absent files is common enough not to be logged.
int FileBroker::walk_failure(PathWalk const& walk, int error)
{
    if (is_allowed(m_rules.span(), walk.failure_path(), AccessKind::Metadata))
        return error;
    if (error != ENOENT)
        log_refusal(walk.failure_path(), AccessKind::Metadata);
    return EACCES;
}

}
