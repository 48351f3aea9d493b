/*
 * Covers purely textual path handling: canonical forms, splitting into parts, parent and child
 * relations, and joining. Constructing a LexicalPath canonicalizes its input, so later queries
 * work on the cleaned text. Most tests are tables that run each row through the class and use the
 * input as the failure message. text_of() turns views into std::string for comparison and
 * printing.
 */
#include <AK/LexicalPath.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::string text_of(StringView view)
{
    return {view.begin(), view.end()};
}

TEST(LexicalPath, CanonicalForms)
{
    // A ".." cancels the name before it, vanishes at the root, and is kept at the front of a
    // relative path. In "../x/../../y" the second ".." removes x and the third has nothing left to
    // remove, giving "../../y". Names such as "..." and "c." are ordinary.
    struct {
        char const* input;
        char const* canonical;
    } const cases[] = {
        {"", "."},
        {"/", "/"},
        {"//", "/"},
        {"/./", "/"},
        {"/..", "/"},
        {"a/..", "."},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"a//b/", "a/b"},
        {"/a/b/../c/./d", "/a/c/d"},
        {"/a/.../.b/c.", "/a/.../.b/c."},
        {"../x/../../y", "../../y"},
    };
    for (auto const& [input, canonical] : cases) {
        EXPECT_EQ(LexicalPath::canonicalized_path(input), canonical) << input;
        EXPECT_EQ(LexicalPath{input}.string(), canonical) << input;
    }
}

TEST(LexicalPath, CleanPathsComeBackAsTheyAre)
{
    for (auto const* input : {"usr/lib", "/usr/lib", "name"}) {
        ByteString const path{input};
        // Comparing addresses rather than text shows that a path already in canonical form comes
        // back sharing the same string storage, not as an equal copy.
        EXPECT_EQ(&LexicalPath::canonicalized_path(path).impl(), &path.impl()) << input;
    }
}

TEST(LexicalPath, LongPathsAreBuiltWhole)
{
    std::string input = "/start";
    std::string expected = "/start";
    // Each round adds a "." part and surplus slashes that must vanish, so "/start/./component0//"
    // becomes "/start/component0".
    for (int i = 0; i < 40; ++i) {
        input += "/./component" + std::to_string(i) + "//";
        expected += "/component" + std::to_string(i);
    }
    EXPECT_EQ(text_of(LexicalPath{input.c_str()}.string().view()), expected);
}

TEST(LexicalPath, Decomposition)
{
    // Title and extension split at the last dot of the basename, so "libx.so.6" gives "libx.so"
    // and "6". A dot in first position does not split, which keeps ".hidden" whole, while ".."
    // splits at its second dot into "." and an empty extension. A lone relative name has the
    // dirname ".", and the root has no parts.
    struct {
        char const* path;
        char const* dirname;
        char const* basename;
        char const* title;
        char const* extension;
        std::vector<std::string> parts;
    } const cases[] = {
        {"foo", ".", "foo", "foo", "", {"foo"}},
        {"/usr/lib/libx.so.6", "/usr/lib", "libx.so.6", "libx.so", "6", {"usr", "lib", "libx.so.6"}},
        {"/a", "/", "a", "a", "", {"a"}},
        {"/.hidden", "/", ".hidden", ".hidden", "", {".hidden"}},
        {"file.", ".", "file.", "file", "", {"file."}},
        {"..", ".", "..", ".", "", {".."}},
        {"/", "/", "/", "/", "", {}},
    };
    for (auto const& [path, dirname, basename, title, extension, parts] : cases) {
        LexicalPath const lexical{path};
        EXPECT_EQ(text_of(lexical.dirname()), dirname) << path;
        EXPECT_EQ(text_of(lexical.basename()), basename) << path;
        EXPECT_EQ(text_of(lexical.title()), title) << path;
        EXPECT_EQ(text_of(lexical.extension()), extension) << path;
        std::vector<std::string> actual_parts;
        for (auto part : lexical.parts())
            actual_parts.push_back(text_of(part));
        EXPECT_EQ(actual_parts, parts) << path;
    }
    EXPECT_EQ(LexicalPath::dirname("/usr/lib/libx.so.6"), "/usr/lib");
}

TEST(LexicalPath, ViewsMoveWithThePath)
{
    LexicalPath original{"/var/log/app.log"};
    // The pieces are read only after the move and again after a copy, so they must be right for
    // the new object and not depend on the one it came from.
    LexicalPath const moved{move(original)};
    EXPECT_EQ(moved.title(), "app"sv);
    EXPECT_EQ(moved.dirname(), "/var/log"sv);
    LexicalPath const copy = moved;
    EXPECT_EQ(copy.extension(), "log"sv);
}

TEST(LexicalPath, ChildTestNeedsBothAbsoluteOrBothRelative)
{
    // The test compares whole components, so "/xy" is not inside "/x". A path counts as a child of
    // itself, and the root contains absolute paths. "a" is not a child of "." even though "." is
    // its dirname.
    struct {
        char const* path;
        char const* parent;
        bool is_child;
    } const cases[] = {
        {"a/b", "/x", false},
        {"/x/y", "x", false},
        {"/x/y", "/x", true},
        {"/x/y", "/x/y", true},
        {"/x", "/x/y", false},
        {"/x/y", "/", true},
        {"/", "/", true},
        {"/xy", "/x", false},
        {"a/b", "a", true},
        {"a", ".", false},
    };
    for (auto const& [path, parent, is_child] : cases)
        EXPECT_EQ(LexicalPath{path}.is_child_of(LexicalPath{parent}), is_child) << path << " in " << parent;
}

TEST(LexicalPath, JoiningAndParents)
{
    EXPECT_EQ(LexicalPath::absolute_path("/home/u"sv, "../v"sv), "/home/v");
    // An absolute second argument replaces the base entirely.
    EXPECT_EQ(LexicalPath::absolute_path("/home/u"sv, "/etc//hosts"sv), "/etc/hosts");
    // A relative base is not made absolute; the result stays relative.
    EXPECT_EQ(LexicalPath::absolute_path("rel"sv, "x/./y"sv), "rel/x/y");
    // Joining onto an empty first part still puts a slash in between, so the result is absolute.
    EXPECT_EQ(LexicalPath::join(""sv, "etc"sv).string(), "/etc");
    EXPECT_EQ(LexicalPath::join("/usr"sv, "lib/"sv).string(), "/usr/lib");
    EXPECT_EQ(LexicalPath{"/usr/lib"}.parent().string(), "/usr");
    // Walking upwards ends at a fixed point: the root is its own parent, so a loop over parent()
    // has to test is_root().
    EXPECT_EQ(LexicalPath{"/"}.parent().string(), "/");
    EXPECT_EQ(LexicalPath{"a"}.parent().string(), ".");
    EXPECT_TRUE(LexicalPath{"/"}.is_root());
    EXPECT_TRUE(LexicalPath{"/a"}.is_absolute());
    EXPECT_FALSE(LexicalPath{"a"}.is_absolute());
}
