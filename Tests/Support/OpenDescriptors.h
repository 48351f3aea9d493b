#pragma once

#include <cstddef>
#include <dirent.h>

// How many descriptors the process holds, the directory's own included: a
// test compares the figure before and after a case to catch a leak.
inline size_t open_descriptor_count()
{
    size_t count = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    while (auto* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(directory);
    return count;
}
