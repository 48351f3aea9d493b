/*
 * Checks which paths the GPU driver allow-list takes from the environment, from driver manifests
 * and from the disk. Most tests lay out a fixture tree, then have allow_list_in_child build the
 * list in a child with a controlled environment and print the rules that concern the tree, in the
 * order they were added. The tree's changing path is written as "~" on the way in and on the way
 * out, so expected results can be plain text. The remaining tests cover system paths, device names
 * and the home and cache directories.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "../LibCore/TextHelpers.h"
#include <ChildProcess.h>
#include <LibCore/System.h>
#include <LibSandbox/GpuDriverPaths.h>
#include <LibSandbox/UserDirectories.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using Sandbox::PathAccess;
using Sandbox::PathRule;

namespace {

// Cleared in the child before a test's own variables are set. A variable that the allow-list reads
// but that is absent here would let the settings of the machine leak into the results.
char const* const s_variables[] = {
    "HOME",
    "XDG_CONFIG_HOME",
    "XDG_CONFIG_DIRS",
    "XDG_DATA_HOME",
    "XDG_DATA_DIRS",
    "XDG_CACHE_HOME",
    "VK_DRIVER_FILES",
    "VK_ICD_FILENAMES",
    "VK_ADD_DRIVER_FILES",
    "VK_LAYER_PATH",
    "VK_ADD_LAYER_PATH",
    "VK_IMPLICIT_LAYER_PATH",
    "VK_ADD_IMPLICIT_LAYER_PATH",
    "__EGL_VENDOR_LIBRARY_FILENAMES",
    "__EGL_VENDOR_LIBRARY_DIRS",
    "MESA_SHADER_CACHE_DIR",
    "__GL_SHADER_DISK_CACHE_PATH",
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The fixture tree's path stands as "~" in variables, manifests and results.
std::string expand(std::string text, std::string const& root)
{
    // The search goes on behind the inserted path, so a "~" within the root itself is not expanded
    // again, which would never end.
    for (size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at + root.size()))
        text.replace(at, 1, root);
    return text;
}

struct AllowList {
    // The rules inside the fixture tree and the relative ones, one a line:
    // path, access, "directory" or "file".
    std::string fixture_rules;
    // What the child logged, mainly the reasons for leaving out a shader cache.
    std::string standard_error;
};

// Builds the allow-list in a child whose environment holds only the given
// variables and whose working directory is the fixture tree.
AllowList allow_list_in_child(TemporaryDirectory const& tree, Environment const& environment)
{
    // The environment and the working directory belong to the whole process, so both are changed
    // in a child only.
    auto child = TestSupport::run_in_child([&] {
        for (auto const* variable : s_variables)
            ::unsetenv(variable);
        for (auto const& [name, value] : environment)
            ::setenv(name.c_str(), expand(value, tree.path()).c_str(), 1);
        // Relative paths in variables now lead into the tree. If this fails, the child leaves with
        // nothing written and the comparison of the rules fails.
        if (::chdir(tree.path().c_str()) < 0)
            _exit(2);

        Vector<PathRule> rules;
        auto result = Sandbox::add_gpu_driver_paths(rules);
        // An error becomes the first line, where it spoils the comparison with the expected rules.
        std::string lines = result.is_error() ? error_text(result) + "\n" : "";
        for (auto const& rule : rules) {
            // A path in the tree gets its "~" back and a relative one is kept as it is. Other
            // absolute paths depend on the machine and are dropped.
            std::string path = rule.path.characters();
            if (path.starts_with(tree.path()))
                path = "~" + path.substr(tree.path().size());
            else if (path.starts_with('/'))
                continue;
            // The access is printed as the number of its enumerator; in the lists below, manifests
            // and libraries have 0 and shader caches 2.
            lines += path + " " + std::to_string(static_cast<u32>(rule.access)) + (rule.is_directory ? " directory\n" : " file\n");
        }
        (void)!::write(STDOUT_FILENO, lines.data(), lines.size());
    });
    return {child.standard_output, child.standard_error};
}

void make_file(TemporaryDirectory const& tree, std::string const& path, std::string const& text = {})
{
    // Creates the parents first, so a test can name a deep path without preparing each directory.
    std::filesystem::create_directories(std::filesystem::path(tree.file(path)).parent_path());
    tree.write(path, expand(text, tree.path()));
}

// The library is put into the JSON as it stands, so it must hold no quotes or backslashes. The
// same form serves for Vulkan drivers and for EGL vendors.
std::string driver(std::string const& library)
{
    return R"({"file_format_version": "1.0.0", "ICD": {"library_path": ")" + library + R"("}})";
}

}

TEST(GpuDriverPaths, VulkanManifestsAreFoundUnderTheXdgDefaults)
{
    TemporaryDirectory tree;
    // All the libraries exist, so when one has no rule below, the reason is that its manifest was
    // passed over and not that the file is missing.
    for (auto library : {"libconfig.so", "libdata.so", "libhidden.so", "libupper.so"})
        make_file(tree, std::string("lib/") + library);
    // Only this name counts as a manifest. A leading dot, an upper-case extension, a bare ".json"
    // and another extension each keep a file from being read.
    make_file(tree, "home/.config/vulkan/icd.d/driver.json", driver("~/lib/libconfig.so"));
    make_file(tree, "home/.config/vulkan/icd.d/.hidden.json", driver("~/lib/libhidden.so"));
    make_file(tree, "home/.config/vulkan/icd.d/UPPER.JSON", driver("~/lib/libupper.so"));
    make_file(tree, "home/.config/vulkan/icd.d/.json", driver("~/lib/libhidden.so"));
    make_file(tree, "home/.config/vulkan/icd.d/notes.txt", driver("~/lib/libhidden.so"));
    // A directory in a manifest's place is passed over, not read.
    std::filesystem::create_directories(tree.file("home/.config/vulkan/icd.d/directory.json"));
    make_file(tree, "home/.local/share/vulkan/explicit_layer.d/layer.json", R"({"layer": {"library_path": "~/lib/libdata.so"}})");

    // With HOME alone set, the search falls back to .config, .local/share and .cache below it.
    auto allow_list = allow_list_in_child(tree, {{"HOME", "~/home"}});
    // The rule for a manifest directory comes ahead of the libraries its manifests name. Files in
    // it need no rules of their own, as the directory's rule covers them.
    EXPECT_EQ(allow_list.fixture_rules,
        "~/home/.config/vulkan/icd.d 0 directory\n"
        "~/lib/libconfig.so 0 file\n"
        "~/home/.local/share/vulkan/explicit_layer.d 0 directory\n"
        "~/lib/libdata.so 0 file\n"
        "~/home/.cache/mesa_shader_cache 2 directory\n");
    // The cache directory did not exist before; building the allow-list creates it.
    EXPECT_TRUE(std::filesystem::is_directory(tree.file("home/.cache/mesa_shader_cache")));
}

TEST(GpuDriverPaths, XdgVariablesReplaceTheDefaultsAndRelativeBasesAreSkipped)
{
    TemporaryDirectory tree;
    // Two of these must not show up although they exist: the one below "relative", because its
    // base is not absolute, and the one below "home/.config", because XDG_CONFIG_HOME replaces
    // that default.
    for (auto directory : {"config/vulkan/icd.d", "xdg1/vulkan/implicit_layer.d", "xdg2/vulkan/icd.d", "xdg2/vulkan/explicit_layer.d",
             "home/.local/share/vulkan/icd.d", "relative/vulkan/icd.d", "data/vulkan/explicit_layer.d", "home/.config/vulkan/icd.d"})
        std::filesystem::create_directories(tree.file(directory));

    // Empty entries between or after colons are skipped, so "~/xdg1::~/xdg2:" gives two
    // directories. An empty XDG_DATA_HOME counts as unset and leads back to ~/home/.local/share,
    // and the trailing slash of the cache home does not show in the rule.
    auto allow_list = allow_list_in_child(tree,
        {
            {"HOME", "~/home"},
            {"XDG_CONFIG_HOME", "~/config"},
            {"XDG_CONFIG_DIRS", "~/xdg1::~/xdg2:"},
            {"XDG_DATA_HOME", ""},
            {"XDG_DATA_DIRS", "relative:~/data"},
            {"XDG_CACHE_HOME", "~/cache/"},
        });
    EXPECT_EQ(allow_list.fixture_rules,
        "~/config/vulkan/icd.d 0 directory\n"
        "~/xdg1/vulkan/implicit_layer.d 0 directory\n"
        "~/xdg2/vulkan/icd.d 0 directory\n"
        "~/xdg2/vulkan/explicit_layer.d 0 directory\n"
        "~/home/.local/share/vulkan/icd.d 0 directory\n"
        "~/data/vulkan/explicit_layer.d 0 directory\n"
        "~/cache/mesa_shader_cache 2 directory\n");
}

TEST(GpuDriverPaths, LoaderVariablesNameManifestsInEveryForm)
{
    TemporaryDirectory tree;
    for (auto library : {"librelative.so", "libabsolute.so", "liblocal.so", "libicd.so", "liblayer.so", "liblayers0.so", "liblayers2.so", "libegl.so"})
        make_file(tree, std::string("lib/") + library);
    // A name without a slash leads to no place in the tree, so only the manifest itself gets a
    // rule.
    make_file(tree, "m/bare.json", driver("libvulkan_bare.so"));
    // Relative libraries start from the manifest's own directory: m/../lib/librelative.so becomes
    // ~/lib/librelative.so.
    make_file(tree, "m/relative.json", driver("../lib/librelative.so"));
    make_file(tree, "m/absolute.json", driver("~/lib/libabsolute.so"));
    // Named by a relative variable, this manifest and its library stay relative:
    // rel/../lib/liblocal.so becomes lib/liblocal.so.
    make_file(tree, "rel/local.json", driver("../lib/liblocal.so"));
    // Libraries may stand under "ICD", under "layer" and in the list "layers". List entries of the
    // wrong type or without a library are skipped without ending the list, and the repeated
    // libicd.so gets a single rule.
    make_file(tree, "m/all-forms.json",
        R"({"ICD": {"library_path": "~/lib/libicd.so"}, "layer": {"library_path": "~/lib/liblayer.so"},
            "layers": [{"library_path": "~/lib/liblayers0.so"}, 5, {"name": "no library"}, {"library_path": "~/lib/liblayers2.so"},
                       {"library_path": "~/lib/libicd.so"}]})");
    // Neither a directory nor anything that is not a regular file becomes a
    // library rule, however a manifest names it.
    make_file(tree, "m/directories.json",
        R"({"ICD": {"library_path": "/"}, "layer": {"library_path": "~/lib"}, "layers": [{"library_path": "/dev/null"}, {"library_path": "~/missing/lib.so"}]})");
    // This manifest and the next three cannot be used: cut short, an array at the top, members of
    // the wrong type, and empty. Each keeps the rule for its own file but adds no library and does
    // not make the whole list fail.
    make_file(tree, "m/garbage.json", "{\"ICD\": ");
    make_file(tree, "m/array.json", "[{\"ICD\": {\"library_path\": \"~/lib/libicd.so\"}}]");
    make_file(tree, "m/wrong-types.json", R"({"ICD": "~/lib/libicd.so", "layer": [], "layers": {"library_path": "~/lib/libicd.so"}})");
    make_file(tree, "m/empty.json");
    // Opening a fifo for reading waits for a writer, and there is none. An attempt to read it like
    // a regular file would hang the child.
    ASSERT_EQ(::mkfifo(tree.file("m/fifo.json").c_str(), 0600), 0);
    make_file(tree, "egl/10_vendor.json", driver("~/lib/libegl.so"));

    // These variables hold lists divided by colons. An empty entry is skipped, and a manifest that
    // does not exist, such as ~/m/missing.json, gets no rule.
    auto allow_list = allow_list_in_child(tree,
        {
            {"HOME", "~/home"},
            {"VK_DRIVER_FILES", "~/m/directories.json:~/m/garbage.json:~/m/fifo.json"},
            {"VK_ICD_FILENAMES", "~/m/bare.json:~/m/relative.json::rel/local.json"},
            {"VK_ADD_DRIVER_FILES", "~/m/missing.json:~/m/absolute.json"},
            {"VK_LAYER_PATH", "~/m/all-forms.json"},
            {"VK_ADD_LAYER_PATH", "~/m/array.json:~/m/wrong-types.json:~/m/empty.json"},
            {"__EGL_VENDOR_LIBRARY_DIRS", "~/egl"},
            {"MESA_SHADER_CACHE_DIR", "rel"},
        });
    EXPECT_EQ(allow_list.fixture_rules,
        "~/m/directories.json 0 file\n"
        "~/m/garbage.json 0 file\n"
        "~/m/fifo.json 0 file\n"
        "~/m/bare.json 0 file\n"
        "~/m/relative.json 0 file\n"
        "~/lib/librelative.so 0 file\n"
        "rel/local.json 0 file\n"
        "lib/liblocal.so 0 file\n"
        "~/m/absolute.json 0 file\n"
        "~/lib/libabsolute.so 0 file\n"
        "~/m/all-forms.json 0 file\n"
        "~/lib/libicd.so 0 file\n"
        "~/lib/liblayer.so 0 file\n"
        "~/lib/liblayers0.so 0 file\n"
        "~/lib/liblayers2.so 0 file\n"
        "~/m/array.json 0 file\n"
        "~/m/wrong-types.json 0 file\n"
        "~/m/empty.json 0 file\n"
        "~/egl 0 directory\n"
        "~/lib/libegl.so 0 file\n");
    EXPECT_NE(allow_list.standard_error.find("Leaving out the shader cache at rel: Not an absolute path\n"), std::string::npos) << allow_list.standard_error;
    // Naming files through variables must not create a directory beside them.
    EXPECT_FALSE(std::filesystem::exists(tree.file("rel/vulkan")));
}

TEST(GpuDriverPaths, ShaderCachesAreDedicatedAbsoluteDirectories)
{
    // A null log means that no cache may be reported as left out.
    struct Case {
        char const* name;
        Environment environment;
        char const* rules;
        char const* log;
    };
    // The home directory is compared after resolving the path: "~/home/.cache/../.." leads to the
    // tree, which is above home, and "~/link" leads to home itself. An empty HOME gives the
    // relative ".cache/mesa_shader_cache", which is refused like any other relative path. A blank
    // XDG_CACHE_HOME counts as unset.
    Case const cases[] = {
        {"created below the cache home", {{"HOME", "~/home"}}, "~/home/.cache/mesa_shader_cache 2 directory\n", nullptr},
        {"blank cache home", {{"HOME", "~/home"}, {"XDG_CACHE_HOME", " \t\n"}}, "~/home/.cache/mesa_shader_cache 2 directory\n", nullptr},
        {"created with its parents", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "~/new/deep/cache"}}, "~/new/deep/cache 2 directory\n", nullptr},
        {"relative", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "rel"}}, "",
            "Leaving out the shader cache at rel: Not an absolute path"},
        {"empty", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", ""}}, "",
            "Leaving out the shader cache at : Not an absolute path"},
        {"empty home", {{"HOME", ""}}, "",
            "Leaving out the shader cache at .cache/mesa_shader_cache: Not an absolute path"},
        {"below a file", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "~/file/cache"}}, "",
            "Leaving out the shader cache at ~/file/cache: mkdir: Not a directory (errno=20)"},
        {"the home directory", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "~/home/"}}, "",
            "Leaving out the shader cache at ~/home/: The home directory or a directory above it is no cache"},
        {"above the home directory", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "~/home/.cache/../.."}}, "",
            "Leaving out the shader cache at ~/home/.cache/../..: The home directory or a directory above it is no cache"},
        {"a link to the home directory", {{"HOME", "~/home"}, {"MESA_SHADER_CACHE_DIR", "~/link"}}, "",
            "Leaving out the shader cache at ~/link: The home directory or a directory above it is no cache"},
        {"the root", {{"HOME", "~/home"}, {"XDG_CACHE_HOME", "/"}, {"MESA_SHADER_CACHE_DIR", "/"}}, "",
            "Leaving out the shader cache at /: The home directory or a directory above it is no cache"},
        {"the cache home itself", {{"HOME", "~/home"}, {"XDG_CACHE_HOME", "~/home"}}, "~/home/mesa_shader_cache 2 directory\n", nullptr},
        {"no NVIDIA cache without its device", {{"HOME", "~/home"}, {"__GL_SHADER_DISK_CACHE_PATH", "~/nvidia"}}, "~/home/.cache/mesa_shader_cache 2 directory\n", nullptr},
    };
    // With such a device present, the last case would be expected to gain a rule for its cache.
    ASSERT_NE(::access("/dev/nvidiactl", F_OK), 0) << "this machine has an NVIDIA device";
    for (auto const& test_case : cases) {
        // A fresh tree for each case, because a cache directory created by one case would still be
        // there for the next.
        TemporaryDirectory tree;
        std::filesystem::create_directories(tree.file("home"));
        make_file(tree, "file");
        std::filesystem::create_directory_symlink(tree.file("home"), tree.file("link"));

        auto allow_list = allow_list_in_child(tree, test_case.environment);
        EXPECT_EQ(allow_list.fixture_rules, test_case.rules) << test_case.name;
        if (test_case.log) {
            // Messages contain the real path of the tree, so the expected text is expanded instead
            // of the log being shortened.
            auto log = expand(test_case.log, tree.path()) + "\n";
            EXPECT_NE(allow_list.standard_error.find(log), std::string::npos) << test_case.name << ": " << allow_list.standard_error;
        } else {
            EXPECT_EQ(allow_list.standard_error.find("Leaving out"), std::string::npos) << test_case.name << ": " << allow_list.standard_error;
        }
        // The working directory is the tree, so a cache made from the empty HOME would have
        // appeared here. A path that is left out must not be created either.
        EXPECT_FALSE(std::filesystem::exists(tree.file(".cache"))) << test_case.name;
        EXPECT_FALSE(std::filesystem::exists(tree.file("nvidia"))) << test_case.name;
    }
}

TEST(GpuDriverPaths, SystemDriverPathsAndTheProgramAreAllowed)
{
    TemporaryDirectory tree;
    // Does not go through allow_list_in_child, as that drops the very rules outside the tree that
    // are wanted here.
    auto child = TestSupport::run_in_child([&] {
        ::setenv("HOME", tree.path().c_str(), 1);
        Vector<PathRule> rules;
        MUST(Sandbox::add_gpu_driver_paths(rules));
        std::string lines;
        for (auto const& rule : rules)
            lines += std::string(rule.path.characters()) + " " + std::to_string(static_cast<u32>(rule.access)) + "\n";
        (void)!::write(STDOUT_FILENO, lines.data(), lines.size());
    });
    // The child runs the same program without an exec, so the link read in the parent names the
    // executable the child must allow.
    auto executable = std::filesystem::read_symlink("/proc/self/exe").string();
    // Only these lines have to be present; the rest varies with the machine. The driver library
    // and the manifest directory must be installed for the test to pass.
    for (auto const& line : {std::string("/usr/lib 0"), std::string("/proc/self 0"), std::string("/sys 0"), executable + " 0",
             std::string("/usr/share/vulkan/icd.d 0"), std::string("/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so 0")})
        EXPECT_NE(child.standard_output.find(line + "\n"), std::string::npos) << line << " missing from:\n"
                                                                              << child.standard_output;
}

TEST(GpuDriverPaths, OnlyNumberedNvidiaNodesAreGpuNodes)
{
    struct Case {
        StringView name;
        bool is_gpu_node;
    };
    // The name has to be "nvidia" in lower case followed by at least one digit and nothing else,
    // which sets the numbered nodes apart from nvidiactl and nvidia-uvm.
    Case const cases[] = {
        {"nvidia0"sv, true},
        {"nvidia12"sv, true},
        {"nvidia"sv, false},
        {"nvidiactl"sv, false},
        {"nvidia-uvm"sv, false},
        {"nvidia0a"sv, false},
        {"nvidiaX"sv, false},
        {"Nvidia0"sv, false},
        {"xnvidia0"sv, false},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(Sandbox::is_nvidia_gpu_node(test_case.name), test_case.is_gpu_node) << std::string(test_case.name.characters_without_null_termination(), test_case.name.length());
}

TEST(GpuDriverPaths, HomeAndCacheDirectoriesFollowTheEnvironment)
{
    struct Case {
        char const* home;
        char const* cache_home;
        char const* expected_home;
        char const* expected_cache;
    };
    // Paths are normalized: "/tmp//cache/./x/.." becomes "/tmp/cache". A cache home of nothing but
    // white space counts as unset, but one with other characters is not trimmed, so " /spaced "
    // keeps both of its spaces.
    Case const cases[] = {
        {"/home/user/", nullptr, "/home/user", "/home/user/.cache"},
        {"", nullptr, ".", ".cache"},
        {"/home/user", "", "/home/user", "/home/user/.cache"},
        {"/home/user", " \r\f\v", "/home/user", "/home/user/.cache"},
        {"/home/user", "/tmp//cache/./x/..", "/home/user", "/tmp/cache"},
        {"/home/user", " /spaced ", "/home/user", " /spaced "},
    };
    for (auto const& test_case : cases) {
        // Each case sets the variables in its own child, so the environment of the test process
        // stays as it was.
        auto child = TestSupport::run_in_child([&] {
            ::setenv("HOME", test_case.home, 1);
            if (test_case.cache_home)
                ::setenv("XDG_CACHE_HOME", test_case.cache_home, 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
            // The bar divides the two paths and keeps spaces at their ends visible in the
            // comparison.
            auto text = std::string(Sandbox::home_directory().characters()) + "|" + Sandbox::cache_directory().characters();
            (void)!::write(STDOUT_FILENO, text.data(), text.size());
        });
        EXPECT_EQ(child.standard_output, std::string(test_case.expected_home) + "|" + test_case.expected_cache) << test_case.home;
    }

    // An unset HOME is not the same as an empty one: the empty one gives ".", the unset one falls
    // back to the user's entry in the password database.
    auto unset = TestSupport::run_in_child([] {
        ::unsetenv("HOME");
        auto text = std::string(Sandbox::home_directory().characters());
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
    });
    // The entry is normalized here as well, because the directory returned has been normalized and
    // the entry may be written differently.
    EXPECT_EQ(unset.standard_output, std::filesystem::path(getpwuid(getuid())->pw_dir).lexically_normal().string());
}
