#pragma once

#include <dlfcn.h>
#include <string>

// The stand-in libavcodecs that FakeLibavcodec/CMakeLists.txt builds.
namespace FakeLibavcodecs {

inline std::string path_of(char const* variant)
{
    return std::string(FAKE_LIBAVCODEC_DIRECTORY) + "/libavcodec_" + variant + ".so";
}

inline bool is_loaded(std::string const& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// What the library still holds of the objects it handed out.
inline int live_objects_of(void* handle)
{
    auto* live_objects = reinterpret_cast<int (*)()>(dlsym(handle, "fake_live_objects"));
    return live_objects ? live_objects() : -1;
}

// The file a function of a loaded library lives in.
inline std::string file_of(void const* function)
{
    Dl_info info{};
    if (dladdr(function, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

}
