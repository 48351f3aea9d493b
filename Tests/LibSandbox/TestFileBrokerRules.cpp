/*
 * Checks the broker's access decision by itself, with hand-written rules and no broker running.
 * Each question to FileBroker::is_allowed is a rule list, a path and a kind of access, and the
 * answer must depend on whole path components, on the rule's access and on whether the path lies
 * at, below or above a rule.
 */
#include <LibSandbox/FileBroker.h>
#include <gtest/gtest.h>

using Sandbox::FileBroker;
using Sandbox::PathAccess;
using Kind = FileBroker::AccessKind;

// A rule covers its path and what lies below it, never a name that merely begins alike:
// "/usr/share" does not cover "/usr/sharex". Directories above a rule show their metadata but
// cannot be read.
TEST(FileBrokerRules, GrantsAreDecidedOnTheResolvedRulePaths)
{
    Vector<FileBroker::BrokerRule> rules;
    rules.append({"/usr/share"sv, "/usr/share"sv, PathAccess::Read, true});
    rules.append({"/tmp/work"sv, "/tmp/work"sv, PathAccess::Full, true});
    // A rule for a file covers that path alone, so "/etc/hosts/x" is refused even its metadata.
    rules.append({"/etc/hosts"sv, "/etc/hosts"sv, PathAccess::Read, false});
    // A rule given through a link: the link's ancestors become visible, the
    // grant stays with where it led.
    rules.append({"/lib64"sv, "/usr/lib/x86_64-linux-gnu"sv, PathAccess::ReadExecute, true});

    struct Case {
        char const* path;
        Kind kind;
        bool allowed;
    };
    // Changing an entry alters the directory that holds it. The full rule on "/tmp/work" thus
    // allows it for "/tmp/work/x" but not for "/tmp/work" itself, whose parent has no such grant.
    Case const cases[] = {
        {"/usr/share", Kind::Read, true},
        {"/usr/share/doc/x", Kind::Read, true},
        {"/usr/sharex", Kind::Read, false},
        {"/usr/share/doc/x", Kind::Write, false},
        {"/usr/share/doc/x", Kind::EntryChange, false},
        {"/tmp/work/x", Kind::Write, true},
        {"/tmp/work/x", Kind::EntryChange, true},
        {"/tmp/work", Kind::Write, true},
        {"/tmp/work", Kind::EntryChange, false},
        {"/tmp/workx", Kind::Write, false},
        {"/etc/hosts", Kind::Read, true},
        {"/etc/hosts", Kind::Write, false},
        {"/etc/hosts/x", Kind::Metadata, false},
        {"/etc/passwd", Kind::Metadata, false},
        {"/", Kind::Metadata, true},
        {"/", Kind::Read, false},
        {"/usr", Kind::Metadata, true},
        {"/usr", Kind::Read, false},
        {"/us", Kind::Metadata, false},
        {"/etc", Kind::Metadata, true},
        {"/tmp", Kind::Metadata, true},
        {"/lib64", Kind::Metadata, true},
        {"/lib64/libc.so.6", Kind::Read, false},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", Kind::Read, true},
        {"/usr/lib", Kind::Metadata, true},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(FileBroker::is_allowed(rules.span(), StringView::from_c_string(test_case.path), test_case.kind), test_case.allowed)
            << test_case.path << " for " << FileBroker::access_kind_name(test_case.kind).to_byte_string().characters();
    }
}

TEST(FileBrokerRules, AFullRuleOnTheRootChangesEveryEntryButTheRoot)
{
    Vector<FileBroker::BrokerRule> rules;
    rules.append({"/"sv, "/"sv, PathAccess::Full, true});
    EXPECT_TRUE(FileBroker::is_allowed(rules.span(), "/etc"sv, Kind::EntryChange));
    EXPECT_TRUE(FileBroker::is_allowed(rules.span(), "/etc/passwd"sv, Kind::Write));
    EXPECT_FALSE(FileBroker::is_allowed(rules.span(), "/"sv, Kind::EntryChange));
    // With no rules there is nothing for the root to be an ancestor of, so even its metadata is
    // refused.
    EXPECT_FALSE(FileBroker::is_allowed({}, "/"sv, Kind::Metadata));
}
