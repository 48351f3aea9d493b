#pragma once

// Inside the parser: yields the value of a step, or returns the step's
// failure from the calling step.
#define PARSER_TRY(...)               \
    ({                                \
        auto _parsed = (__VA_ARGS__); \
        if (!_parsed) [[unlikely]]    \
            return Failed{};          \
        std::move(*_parsed);          \
    })
