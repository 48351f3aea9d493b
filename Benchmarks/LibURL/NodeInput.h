#pragma once

// Hands texts to a node script that times the alternative: JSON strings of
// ASCII and UTF-8 text, and a temporary file for them.

#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

inline std::string json_string(std::string const& text)
{
    std::string out = "\"";
    for (char const c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The path of a new file holding content; the caller unlinks it.
inline std::optional<std::string> write_temporary_file(std::string const& content)
{
    char path[] = "/tmp/url-bench-XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0)
        return std::nullopt;
    close(fd);
    std::ofstream(path) << content;
    return std::string(path);
}
