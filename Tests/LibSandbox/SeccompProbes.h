#pragma once

#include <AK/Types.h>
#include <ChildProcess.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// A system call made from a sandboxed child: returns the raw result, -1 with
// errno on failure.
struct Probe {
    std::string name;
    std::function<long()> call;
};
using Probes = std::vector<Probe>;

struct ProbeRun {
    // "name=outcome" lines: "ok" for a success, the errno's name for a
    // failure. Empty when the child died before reporting.
    std::string outcomes;
    // The results themselves, values or negated errnos.
    std::vector<i64> results;
    TestSupport::ChildOutcome child;
};

inline std::string outcome_text(i64 result)
{
    if (result >= 0)
        return "ok";
    char const* name = strerrorname_np(static_cast<int>(-result));
    return name ? name : std::to_string(result);
}

// Sandboxes a forked child, then makes each probe's call there. The results
// go back as raw numbers in one write, so that a child whose filter allows
// little more than write and exit can still report.
inline ProbeRun run_probes(std::function<void()> const& sandbox, Probes const& probes)
{
    ProbeRun run;
    run.child = TestSupport::run_in_child([&] {
        std::vector<i64> results(probes.size());
        sandbox();
        for (size_t i = 0; i < probes.size(); ++i) {
            long result = probes[i].call();
            results[i] = result < 0 ? -errno : result;
        }
        (void)!::write(STDOUT_FILENO, results.data(), results.size() * sizeof(i64));
    });
    auto const& bytes = run.child.standard_output;
    if (bytes.size() != probes.size() * sizeof(i64))
        return run;
    for (size_t i = 0; i < probes.size(); ++i) {
        i64 result;
        std::memcpy(&result, bytes.data() + i * sizeof(i64), sizeof(result));
        run.results.push_back(result);
        run.outcomes += probes[i].name + "=" + outcome_text(result) + "\n";
    }
    return run;
}
