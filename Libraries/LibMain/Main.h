#pragma once

#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/StringView.h>

// What the shared main hands to a program's entry. The views cover each
// argument without its NUL; the array behind them lives until the entry
// returns.
struct MainArguments {
    int argc{0};
    char** argv{nullptr};
    Span<StringView> strings;
};

// Defined once by each program. Its value is the exit status; an error is
// reported as a runtime error and the process exits with status 1.
ErrorOr<int> program_entry(MainArguments);
