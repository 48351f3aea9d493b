/*
 * Gives a test scratch space on disk: file builds a path inside the directory, and write and read
 * move whole files as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh directory under the system's temporary folder, removed with
// everything in it when the test ends.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        // A test may have taken away the owner's rights, which would stop remove_all from listing
        // the directory.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same tree a second time.
    TemporaryDirectory(TemporaryDirectory const&) = delete;
    TemporaryDirectory& operator=(TemporaryDirectory const&) = delete;

    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }

    void write(std::string const& name, std::string const& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }

    std::string read(std::string const& name) const
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream stream(file(name), std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
};
