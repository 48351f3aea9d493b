/*
 * Checks how lists of path rules are built, both from single paths and from the directories of the
 * libraries loaded in this process. Rules are compared as text through one helper, which also
 * explains a failed expectation. The library tests take the C library as their known example and
 * ask for its directory with different prefixes.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "../LibCore/TextHelpers.h"
#include <AK/LexicalPath.h>
#include <LibSandbox/PathRule.h>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using Sandbox::PathAccess;
using Sandbox::PathRule;

static std::string describe(Vector<PathRule> const& rules)
{
    std::string text;
    for (auto const& rule : rules) {
        text += rule.path.characters();
        // The access appears as its number: 0 is Read, 1 is ReadExecute and 2 is Full in the
        // expected text below.
        text += " " + std::to_string(static_cast<u32>(rule.access)) + (rule.is_directory ? " directory\n" : " file\n");
    }
    return text;
}

TEST(PathRule, AddingKeepsOneRulePerPathAndAccessAndSkipsAbsentPaths)
{
    TemporaryDirectory directory;
    directory.write("file", "text");
    ::symlink(directory.path().c_str(), directory.file("link").c_str());
    auto file = directory.file("file");

    Vector<PathRule> rules;
    MUST(Sandbox::add_path_rule(rules, view_of(directory.file("missing")), PathAccess::Full));
    MUST(Sandbox::add_path_rule(rules, view_of(file), PathAccess::Read));
    MUST(Sandbox::add_path_rule(rules, view_of(file), PathAccess::Read));
    MUST(Sandbox::add_path_rule(rules, view_of(file), PathAccess::Full));
    MUST(Sandbox::add_path_rule(rules, view_of(directory.path()), PathAccess::ReadExecute));
    MUST(Sandbox::add_path_rule(rules, view_of(directory.file("link")), PathAccess::Read));

    // Six calls leave four rules. The missing path adds nothing and the second Read of the file is
    // dropped, while Full on the same path stays a rule of its own. The link keeps its own path
    // but counts as a directory, because its target is one.
    EXPECT_EQ(describe(rules), file + " 0 file\n" + file + " 2 file\n" + directory.path() + " 1 directory\n" + directory.file("link") + " 0 directory\n");
}

TEST(PathRule, AStatFailureOtherThanAbsenceIsAnError)
{
    TemporaryDirectory directory;
    directory.write("file", "text");
    Vector<PathRule> rules;
    // A regular file in the middle of a path makes stat fail with ENOTDIR, not ENOENT, so this
    // must not be skipped like an absent path.
    EXPECT_EQ(error_text(Sandbox::add_path_rule(rules, view_of(directory.file("file/below")), PathAccess::Read)), "stat: Not a directory (errno=20)");
    EXPECT_TRUE(rules.is_empty());
}

TEST(PathRule, LoadedLibraryDirectoriesCanBeLimitedToAPrefix)
{
    Dl_info info{};
    // The address of fopen leads to the file of the C library, which is surely loaded, wherever
    // this system keeps it.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::fopen), &info), 0);
    auto libc_directory = LexicalPath::dirname(ByteString(info.dli_fname));
    auto libc_parent = LexicalPath::dirname(libc_directory);
    auto has_rule = [](Vector<PathRule> const& rules, ByteString const& path) {
        for (auto const& rule : rules) {
            if (rule.path == path && rule.access == PathAccess::Read && rule.is_directory)
                return true;
        }
        return false;
    };

    Vector<PathRule> all;
    MUST(Sandbox::add_loaded_library_directories(all));
    EXPECT_TRUE(has_rule(all, libc_directory)) << describe(all);
    for (auto const& rule : all)
        EXPECT_TRUE(rule.path.starts_with('/')) << describe(all);

    // The parent directory as prefix must keep the library directory and drop whatever lies
    // elsewhere.
    Vector<PathRule> below_parent;
    MUST(Sandbox::add_loaded_library_directories(below_parent, libc_parent.view()));
    EXPECT_TRUE(has_rule(below_parent, libc_directory)) << describe(below_parent);
    for (auto const& rule : below_parent)
        EXPECT_TRUE(LexicalPath(rule.path).is_child_of(LexicalPath(libc_parent))) << describe(below_parent);

    // A prefix also covers the directory it names, and trailing slashes make no difference to
    // that.
    Vector<PathRule> at_itself;
    MUST(Sandbox::add_loaded_library_directories(at_itself, ByteString::formatted("{}//", libc_directory).view()));
    EXPECT_TRUE(has_rule(at_itself, libc_directory)) << describe(at_itself);

    // Relative prefixes match nothing, even when their text occurs inside a library path, as "lib"
    // does in "/usr/lib".
    for (auto prefix : {"/nonexistent-prefix"sv, "lib"sv, "usr/lib"sv}) {
        Vector<PathRule> none;
        MUST(Sandbox::add_loaded_library_directories(none, prefix));
        EXPECT_TRUE(none.is_empty()) << describe(none);
    }
}
