#pragma once

#include <RunProgram.h>
#include <Tests/LibCore/TemporaryDirectory.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// Node as the independent reference of differential tests: runs a script with
// the given text on its standard input and returns the lines it prints.
inline std::vector<std::string> run_node(char const* script, std::string const& input = {})
{
    TemporaryDirectory const directory;
    directory.write("input", input);
    auto const outcome = run_program({"node", "-e", script}, [&] {
        int const fd = open(directory.file("input").c_str(), O_RDONLY);
        dup2(fd, STDIN_FILENO);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    std::vector<std::string> lines;
    std::istringstream stream{outcome.standard_output};
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline bool node_is_installed()
{
    return run_program({"node", "--version"}).exit_status == 0;
}

#define SKIP_WITHOUT_NODE()                                                      \
    do {                                                                         \
        if (!node_is_installed())                                                \
            GTEST_SKIP() << "node is not installed (Meta/setup.sh installs it)"; \
    } while (0)
