#pragma once

#include <functional>
#include <string>

namespace TestSupport {

struct ChildOutcome {
    int exit_status { -1 }; // -1 when the child did not exit normally
    int signal { 0 };       // the terminating signal, 0 when it exited
    std::string standard_output;
    std::string standard_error;
};

enum class ErrorStream {
    Pipe,
    Terminal,
};

// Runs body in a forked child and collects what it wrote and how it ended.
// A body that returns makes the child exit with status 0.
ChildOutcome run_in_child(std::function<void()> const& body, ErrorStream = ErrorStream::Pipe);

}
