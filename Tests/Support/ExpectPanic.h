#pragma once

// A panic of the second half ends the process at the flat entry point that
// it reaches; tests watch that happen in a child.

#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace TestSupport {

inline ::testing::AssertionResult stops_with_panic(std::function<void()> const& body, std::string const& message)
{
    auto const outcome = run_in_child([&] { ak::guard_entry_point(body); });
    if (outcome.signal != SIGABRT)
        return ::testing::AssertionFailure() << "ended with status " << outcome.exit_status << ", signal " << outcome.signal << "; stderr: " << outcome.standard_error;
    if (outcome.standard_error.find("\n" + message + "\n") == std::string::npos)
        return ::testing::AssertionFailure() << "stderr lacks \"" << message << "\": " << outcome.standard_error;
    return ::testing::AssertionSuccess();
}

}
