#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace ak {

// Appends "<start> <size> <name>\n" (hexadecimal numbers) to the profiler's
// map file of this process, "/tmp/perf-<pid>.map". The file is created
// private to the process's user; an existing file is used only when it is a
// regular file of that user, never through a symbolic link.
std::error_code write_perf_map_entry(std::uintptr_t start, std::size_t size, std::string_view name);

// The category of the one error of the writer's own, the short write.
std::error_category const& perf_map_category();

}
