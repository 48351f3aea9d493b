#pragma once

// Hands texts to a node script that times the alternative: JSON strings of
// ASCII and UTF-8 text, written to a file in a temporary directory.

#include <Tests/LibCore/TemporaryDirectory.h>
#include <string>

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
