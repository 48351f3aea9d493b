#pragma once

#include "ChildProcess.h"
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The programs of Tests/Programs, built beside the test executables.
inline std::string test_program_path(std::string const& name)
{
    auto const test_directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (test_directory / "Programs" / name).string();
}

// Runs the program (or a command found on PATH) in a child process and
// collects its outputs and the way it ended. prepare runs in the child just
// before the program starts, to hand it descriptors and the like.
inline TestSupport::ChildOutcome run_program(std::vector<std::string> const& words, std::function<void()> const& prepare = {})
{
    return TestSupport::run_in_child([&] {
        if (prepare)
            prepare();
        std::vector<char*> arguments;
        for (auto const& word : words)
            arguments.push_back(const_cast<char*>(word.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    });
}
