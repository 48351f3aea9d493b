#pragma once

#include <ChildProcess.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Replaces the calling (child) process with the program: a path, or a
// command found on PATH.
[[noreturn]] inline void exec_program(std::vector<std::string> const& words)
{
    std::vector<char*> arguments;
    for (auto const& word : words)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    _exit(127);
}

// Runs a program in a child process and
// collects its outputs and the way it ended. prepare runs in the child just
// before the program starts, to hand it descriptors and the like.
inline TestSupport::ChildOutcome run_program(std::vector<std::string> const& words, std::function<void()> const& prepare = {})
{
    return TestSupport::run_in_child([&] {
        if (prepare)
            prepare();
        exec_program(words);
    });
}
