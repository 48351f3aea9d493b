/*
 * Gathers the path rules a process needs to load and run GPU drivers. add_gpu_driver_paths appends
 * fixed system paths to the caller's vector, then adds what it discovers on this machine: Vulkan
 * and EGL manifests, NVIDIA device nodes and shader caches. Manifests are followed in steps, from
 * a file or directory to the JSON in it and on to the driver library that it names. Since this
 * reads the environment and the file system and may create cache directories, it must run while
 * the process still has that access.
 */
#include <AK/ByteString.h>
#include <AK/Format.h>
#include <AK/IterationDecision.h>
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonParser.h>
#include <AK/JsonValue.h>
#include <AK/LexicalPath.h>
#include <LibCore/DirIterator.h>
#include <LibCore/Directory.h>
#include <LibCore/File.h>
#include <LibCore/System.h>
#include <LibSandbox/GpuDriverPaths.h>
#include <LibSandbox/UserDirectories.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace Sandbox {

namespace {

    struct FixedRule {
        StringView path;
        PathAccess access;
    };

    constexpr FixedRule s_system_library_paths[] = {
        {"/lib"sv, PathAccess::Read},
        {"/lib64"sv, PathAccess::Read},
        {"/usr/lib"sv, PathAccess::Read},
        {"/usr/local/lib"sv, PathAccess::Read},
    };

    // Device nodes get full access because drivers open them for writing; the data beside them is
    // only read.
    constexpr FixedRule s_driver_data_paths[] = {
        {"/etc/glvnd"sv, PathAccess::Read},
        {"/usr/share/glvnd"sv, PathAccess::Read},
        {"/usr/share/drirc.d"sv, PathAccess::Read},
        {"/usr/share/libdrm"sv, PathAccess::Read},
        {"/usr/share/vulkan"sv, PathAccess::Read},
        {"/dev/dri"sv, PathAccess::Full},
        {"/dev/udmabuf"sv, PathAccess::Full},
        {"/sys"sv, PathAccess::Read},
        {"/etc/ld.so.cache"sv, PathAccess::Read},
        {"/etc/egl"sv, PathAccess::Read},
        {"/usr/share/egl"sv, PathAccess::Read},
    };

    // The numbered nodes, such as /dev/nvidia0, differ from machine to machine and are found by
    // add_nvidia_gpu_nodes.
    constexpr FixedRule s_process_and_nvidia_paths[] = {
        {"/proc/self"sv, PathAccess::Read},
        {"/proc/meminfo"sv, PathAccess::Read},
        {"/proc/stat"sv, PathAccess::Read},
        {"/proc/filesystems"sv, PathAccess::Read},
        {"/proc/sys/dev"sv, PathAccess::Read},
        {"/proc/driver/nvidia"sv, PathAccess::Read},
        {"/etc/nvidia"sv, PathAccess::Read},
        {"/usr/share/nvidia"sv, PathAccess::Read},
        {"/dev/nvidiactl"sv, PathAccess::Full},
        {"/dev/nvidia-modeset"sv, PathAccess::Full},
        {"/dev/nvidia-uvm"sv, PathAccess::Full},
        {"/dev/nvidia-uvm-tools"sv, PathAccess::Full},
        {"/dev/nvidia-caps"sv, PathAccess::Full},
    };

    constexpr StringView s_vulkan_manifest_subdirectories[] = {"icd.d"sv, "implicit_layer.d"sv, "explicit_layer.d"sv};

    constexpr StringView s_egl_vendor_directories[] = {"/etc/glvnd/egl_vendor.d"sv, "/usr/share/glvnd/egl_vendor.d"sv};

    // Each holds a ":"-separated list of manifest files or directories.
    constexpr StringView s_loader_variables[] = {
        "VK_DRIVER_FILES"sv,
        "VK_ICD_FILENAMES"sv,
        "VK_ADD_DRIVER_FILES"sv,
        "VK_LAYER_PATH"sv,
        "VK_ADD_LAYER_PATH"sv,
        "VK_IMPLICIT_LAYER_PATH"sv,
        "VK_ADD_IMPLICIT_LAYER_PATH"sv,
        "__EGL_VENDOR_LIBRARY_FILENAMES"sv,
        "__EGL_VENDOR_LIBRARY_DIRS"sv,
    };

    // The array reference lets count be deduced, so tables of different lengths share this code.
    // The first failure ends the loop and leaves the rules already added in place.
    template<size_t count>
    ErrorOr<void> add_fixed_rules(Vector<PathRule>& rules, FixedRule const (&fixed)[count])
    {
        for (auto const& rule : fixed)
            TRY(add_path_rule(rules, rule.path, rule.access));
        return {};
    }

    // An empty variable counts as unset, as the XDG base directory rules ask.
    Optional<StringView> non_empty_variable(StringView name)
    {
        auto value = Core::System::getenv(name);
        if (!value.has_value() || value->is_empty())
            return {};
        return value;
    }

    // Gives an empty string when HOME is unset, which turns "{}/.config" into "/.config".
    ByteString home_variable()
    {
        return ByteString(Core::System::getenv("HOME"sv).value_or(""sv));
    }

    ErrorOr<void> append_base(Vector<ByteString>& bases, StringView base)
    {
        return bases.try_append(ByteString(base));
    }

    // A set variable replaces the fallback entirely instead of adding to it. Empty parts are
    // dropped, so "/a::/b" gives /a and /b.
    ErrorOr<void> append_base_list(Vector<ByteString>& bases, StringView variable, StringView fallback)
    {
        for (auto part : non_empty_variable(variable).value_or(fallback).split_view(':'))
            TRY(append_base(bases, part));
        return {};
    }

    // Where the Vulkan loader looks for manifests, in its own order.
    ErrorOr<Vector<ByteString>> vulkan_search_bases()
    {
        Vector<ByteString> bases;
        if (auto config_home = non_empty_variable("XDG_CONFIG_HOME"sv); config_home.has_value())
            TRY(append_base(bases, *config_home));
        else
            TRY(append_base(bases, ByteString::formatted("{}/.config", home_variable())));
        TRY(append_base_list(bases, "XDG_CONFIG_DIRS"sv, "/etc/xdg"sv));
        TRY(append_base(bases, "/etc"sv));
        TRY(append_base(bases, "/usr/local/etc"sv));
        if (auto data_home = non_empty_variable("XDG_DATA_HOME"sv); data_home.has_value())
            TRY(append_base(bases, *data_home));
        else
            TRY(append_base(bases, ByteString::formatted("{}/.local/share", home_variable())));
        TRY(append_base_list(bases, "XDG_DATA_DIRS"sv, "/usr/local/share:/usr/share"sv));
        return bases;
    }

    // Tries three directories under each base: /etc gives /etc/vulkan/icd.d,
    // /etc/vulkan/implicit_layer.d and /etc/vulkan/explicit_layer.d. Those that do not exist add
    // nothing.
    ErrorOr<void> add_vulkan_manifests(Vector<PathRule>& rules)
    {
        for (auto const& base : TRY(vulkan_search_bases())) {
            // XDG base directories have to be absolute, and a relative one would depend on the
            // current directory.
            if (!base.starts_with('/'))
                continue;
            for (auto subdirectory : s_vulkan_manifest_subdirectories)
                TRY(add_manifest_paths(rules, ByteString::formatted("{}/vulkan/{}", base, subdirectory)));
        }
        return {};
    }

    // An empty value needs no test of its own, since splitting it yields no parts. A part may be a
    // file or a directory, as add_manifest_paths takes both.
    ErrorOr<void> add_loader_variable_manifests(Vector<PathRule>& rules)
    {
        for (auto variable : s_loader_variables) {
            auto value = Core::System::getenv(variable);
            if (!value.has_value())
                continue;
            for (auto part : value->split_view(':'))
                TRY(add_manifest_paths(rules, part));
        }
        return {};
    }

    // Looks through /dev because the number of GPUs is not known beforehand. Failing to list /dev
    // is an error, unlike finding no node there.
    ErrorOr<void> add_nvidia_gpu_nodes(Vector<PathRule>& rules)
    {
        return Core::Directory::for_each_entry("/dev"sv, Core::DirIterator::SkipDots, [&](auto const& entry, auto const&) -> ErrorOr<IterationDecision> {
            if (is_nvidia_gpu_node(entry.name))
                TRY(add_path_rule(rules, ByteString::formatted("/dev/{}", entry.name), PathAccess::Full));
            return IterationDecision::Continue;
        });
    }

    ErrorOr<void> add_shader_caches(Vector<PathRule>& rules)
    {
        auto mesa_cache = Core::System::getenv("MESA_SHADER_CACHE_DIR"sv);
        // A variable that is set but empty still replaces the default, and is then left out as not
        // absolute.
        TRY(add_shader_cache_path(rules, mesa_cache.has_value() ? ByteString(*mesa_cache) : ByteString::formatted("{}/mesa_shader_cache", cache_directory())));

        // Without the NVIDIA control node the second cache is skipped, which also avoids creating
        // a directory for it.
        if (Core::System::access("/dev/nvidiactl"sv, F_OK).is_error())
            return {};
        auto nvidia_cache = Core::System::getenv("__GL_SHADER_DISK_CACHE_PATH"sv);
        return add_shader_cache_path(rules, nvidia_cache.has_value() ? ByteString(*nvidia_cache) : ByteString::formatted("{}/nvidia", cache_directory()));
    }

    // Follows links through realpath, whose result is allocated and must be freed here. A path
    // that cannot be resolved, for instance because it does not exist, is only tidied as text.
    ByteString resolved_path(StringView path)
    {
        char* resolved = ::realpath(ByteString(path).characters(), nullptr);
        if (!resolved)
            return LexicalPath::canonicalized_path(ByteString(path));
        ByteString result(resolved);
        ::free(resolved);
        return result;
    }

    // Full access to the home directory, or to a directory above it, would hand
    // the sandboxed process every file of the user; a cache variable (or a link
    // it names) must not be able to ask for that.
    bool opens_up_home_directory(StringView cache_path)
    {
        LexicalPath cache(resolved_path(cache_path));
        // The root lies above every home directory, so there is nothing to compare.
        if (cache.is_root())
            return true;
        LexicalPath home(resolved_path(home_directory()));
        // With the home at /home/u, a cache at /home is refused while /home/u/.cache passes. Both
        // sides were resolved first, so a link to /home is caught too.
        return home.is_absolute() && home.is_child_of(cache);
    }

}

// Accepts "nvidia" followed by digits only: nvidia0 and nvidia12 pass, while nvidia, nvidiactl and
// nvidia-uvm do not. The length test turns down the bare prefix, which has no digit to look at.
bool is_nvidia_gpu_node(StringView name)
{
    constexpr auto prefix = "nvidia"sv;
    if (name.length() <= prefix.length() || !name.starts_with(prefix))
        return false;
    for (char character : name.substring_view(prefix.length())) {
        if (character < '0' || character > '9')
            return false;
    }
    return true;
}

// Stops at the first error, and rules added up to then remain in the vector, so a caller should
// not use a list from a failed call.
ErrorOr<void> add_gpu_driver_paths(Vector<PathRule>& rules)
{
    TRY(add_fixed_rules(rules, s_system_library_paths));
    TRY(add_loaded_library_directories(rules));
    TRY(add_path_rule(rules, TRY(Core::System::current_executable_path()), PathAccess::Read));
    TRY(add_fixed_rules(rules, s_driver_data_paths));
    TRY(add_vulkan_manifests(rules));
    for (auto directory : s_egl_vendor_directories)
        TRY(add_manifest_paths(rules, directory));
    TRY(add_loader_variable_manifests(rules));
    TRY(add_fixed_rules(rules, s_process_and_nvidia_paths));
    TRY(add_nvidia_gpu_nodes(rules));
    return add_shader_caches(rules);
}

// Allows reading the path itself, then the libraries its manifests name. A path that cannot be
// examined is passed over as success, since most of the places searched are absent on a given
// machine. Subdirectories are not descended into.
ErrorOr<void> add_manifest_paths(Vector<PathRule>& rules, StringView path)
{
    auto status = Core::System::stat(path);
    if (status.is_error())
        return {};
    TRY(add_path_rule(rules, path, PathAccess::Read));
    if (!S_ISDIR(status.value().st_mode))
        return add_manifest_file(rules, path);

    return Core::Directory::for_each_entry(path, Core::DirIterator::SkipDots, [&](auto const& entry, auto const&) -> ErrorOr<IterationDecision> {
        auto name = entry.name.view();
        // Other files are readable through the directory's rule but name no libraries. LexicalPath
        // tidies the joined text, so a directory given as "/a/" yields /a/x.json and not
        // /a//x.json.
        if (name.length() >= 5 && name.ends_with(".json"sv))
            TRY(add_manifest_file(rules, LexicalPath(ByteString::formatted("{}/{}", path, name)).string()));
        return IterationDecision::Continue;
    });
}

ErrorOr<void> add_manifest_file(Vector<PathRule>& rules, StringView path)
{
    // Without blocking, so that a FIFO in a manifest's place cannot stall the
    // start-up before it is found to be no regular file.
    auto file = Core::File::open(path, Core::File::OpenMode::Read | Core::File::OpenMode::Nonblocking);
    // An unreadable manifest must not stop the start-up, so it is skipped, as are empty and
    // malformed ones further down.
    if (file.is_error())
        return {};
    auto status = TRY(file.value()->stat());
    // A device or FIFO could be read from forever.
    if (!S_ISREG(status.st_mode))
        return {};
    auto contents = TRY(file.value()->read_until_eof());
    if (contents.is_empty())
        return {};

    auto document = JsonParser(StringView(contents.data(), contents.size())).parse();
    if (document.is_error() || !document.value().is_object())
        return {};
    auto const& manifest = document.value().as_object();

    // Driver manifests hold one "ICD" object. Layer manifests hold either a single "layer" object
    // or a "layers" array, so each form is looked for.
    if (auto driver = manifest.get_object("ICD"sv); driver.has_value())
        TRY(add_manifest_library_path(rules, path, *driver));
    if (auto layer = manifest.get_object("layer"sv); layer.has_value())
        TRY(add_manifest_library_path(rules, path, *layer));
    if (auto layers = manifest.get_array("layers"sv); layers.has_value()) {
        for (auto const& element : *layers) {
            if (element.is_object())
                TRY(add_manifest_library_path(rules, path, element.as_object()));
        }
    }
    return {};
}

ErrorOr<void> add_manifest_library_path(Vector<PathRule>& rules, StringView manifest_path, AK::JsonObject const& object)
{
    auto library = object.get_string("library_path"sv);
    // A bare file name is left to the dynamic linker's own search, so there is no particular path
    // to allow.
    if (!library.has_value() || !library->view().contains('/'))
        return {};
    // A relative library path counts from the manifest's directory: "../lib/libx.so" in
    // /usr/share/vulkan/icd.d/a.json becomes /usr/share/vulkan/lib/libx.so. An absolute one stays
    // as it is.
    auto library_path = LexicalPath::absolute_path(LexicalPath::dirname(ByteString(manifest_path)), library->view());

    // Only an existing regular file gets a rule. A directory named here would otherwise open
    // everything beneath it.
    auto status = Core::System::stat(library_path);
    if (status.is_error() || !S_ISREG(status.value().st_mode))
        return {};
    return add_path_rule(rules, library_path, PathAccess::Read);
}

// Reports success even when it leaves the cache out, because a driver can work without one; the
// reason goes to the debug log.
ErrorOr<void> add_shader_cache_path(Vector<PathRule>& rules, StringView path)
{
    if (!path.starts_with('/')) {
        dbgln("Leaving out the shader cache at {}: Not an absolute path", path);
        return {};
    }
    // Created before the home directory test, so that realpath has an existing directory to
    // resolve and sees through links in the path.
    if (auto created = Core::Directory::create_from_path(ByteString(path), Core::Directory::CreateDirectories::Yes, 0755); created.is_error()) {
        dbgln("Leaving out the shader cache at {}: {}", path, created.error());
        return {};
    }
    // Has to come before the rule is added, as nothing here takes a rule back.
    if (opens_up_home_directory(path)) {
        dbgln("Leaving out the shader cache at {}: The home directory or a directory above it is no cache", path);
        return {};
    }
    if (auto added = add_path_rule(rules, path, PathAccess::Full); added.is_error())
        dbgln("Leaving out the shader cache at {}: {}", path, added.error());
    return {};
}

}
