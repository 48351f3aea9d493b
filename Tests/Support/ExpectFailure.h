#pragma once

#include <ChildProcess.h>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace TestSupport {

// Runs body in a child and checks that it stopped on a trap after writing the
// given report; the report's source line is not compared.
inline ::testing::AssertionResult stops_with_report(std::function<void()> const& body, std::string const& report)
{
    auto outcome = run_in_child(body);
    if (outcome.signal != SIGILL)
        return ::testing::AssertionFailure() << "ended with status " << outcome.exit_status << ", signal " << outcome.signal << "; stderr: " << outcome.standard_error;
    if (outcome.standard_error.find(report) == std::string::npos)
        return ::testing::AssertionFailure() << "stderr lacks \"" << report << "\": " << outcome.standard_error;
    return ::testing::AssertionSuccess();
}

// A broken invariant: "VERIFICATION FAILED: <condition> at <file>:<line>".
inline ::testing::AssertionResult stops_verifying(std::function<void()> const& body, std::string const& condition, std::string const& file)
{
    return stops_with_report(body, "VERIFICATION FAILED: " + condition + " at " + file + ":");
}

// A MUST on an exhausted-memory error, made in the given file.
inline ::testing::AssertionResult stops_out_of_memory(std::function<void()> const& body, std::string const& file)
{
    return stops_with_report(body, "UNEXPECTED ERROR: Cannot allocate memory (errno=12) at " + file + ":");
}

}
