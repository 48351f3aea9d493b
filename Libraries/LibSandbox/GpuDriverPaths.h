#pragma once

#include <AK/ErrorOr.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibSandbox/PathRule.h>

namespace AK {
class JsonObject;
}

namespace Sandbox {

// Adds everything the Vulkan loader, the GPU drivers, the EGL vendor dispatch
// and the DRM devices read or write at run time: system library and data
// paths, the libraries that driver and layer manifests name, NVIDIA device
// nodes and the shader caches (created when missing). Missing paths are left
// out; the first real failure ends it, keeping the rules added so far.
ErrorOr<void> add_gpu_driver_paths(Vector<PathRule>& rules);

// Whether a name in /dev is the node of one NVIDIA GPU: "nvidia" and a
// number, unlike the driver's shared nodes such as "nvidiactl".
bool is_nvidia_gpu_node(StringView name);

// One manifest location, a file or a directory of "*.json" files: the
// location itself and the libraries its manifests name. A location that
// cannot be looked at is passed over.
ErrorOr<void> add_manifest_paths(Vector<PathRule>& rules, StringView path);

// The libraries that one manifest names; a file that cannot be opened, is no
// regular file or holds no JSON object adds nothing.
ErrorOr<void> add_manifest_file(Vector<PathRule>& rules, StringView path);

// The "library_path" of one "ICD" or layer object. A bare name is left to the
// dynamic loader's own search; a path is read only when it names a regular
// file, so a manifest cannot open up a whole directory.
ErrorOr<void> add_manifest_library_path(Vector<PathRule>& rules, StringView manifest_path, AK::JsonObject const&);

// Creates a shader cache directory and adds it with full access. Never fails:
// a cache that cannot be used is logged and left out, and so is one that
// would open up the home directory or a directory above it.
ErrorOr<void> add_shader_cache_path(Vector<PathRule>& rules, StringView path);

}
