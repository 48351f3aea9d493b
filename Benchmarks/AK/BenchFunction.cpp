/*
 * Compares AK::Function with std::function on two costs: the whole life of a callable, and the
 * call alone. Both templates take the wrapper and the capture size as parameters, so the two
 * wrappers run the same code on the same lambda.
 */
#include <AK/Function.h>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

// The size must be a multiple of 8 and at least 8, since word 0 is used; 24 gives three words.
template<size_t capture_size>
struct Capture {
    u64 words[capture_size / sizeof(u64)]{};
};

// Builds a callable with a capture of the given size, calls it and drops it:
// the life of a typical callback.
template<template<typename> typename FunctionType, size_t capture_size>
void construct_call_destroy(benchmark::State& state)
{
    Capture<capture_size> capture;
    capture.words[0] = 1;
    u64 total = 0;
    for (auto _ : state) {
        // Hides the contents from the optimiser, so the captured values cannot be folded into the
        // call.
        benchmark::DoNotOptimize(capture);
        FunctionType<u64(u64)> function = [capture](u64 argument) { return capture.words[0] + argument; };
        benchmark::DoNotOptimize(function);
        // Each result is the next argument, which chains the calls.
        total += function(total);
    }
    benchmark::DoNotOptimize(total);
}

// The callable is built once before the loop, leaving its construction out of the timing.
template<template<typename> typename FunctionType, size_t capture_size>
void call(benchmark::State& state)
{
    Capture<capture_size> capture;
    capture.words[0] = 1;
    FunctionType<u64(u64)> function = [capture](u64 argument) { return capture.words[0] + argument; };
    u64 total = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(function);
        total += function(total);
    }
    benchmark::DoNotOptimize(total);
}

template<typename Signature>
using StdFunction = std::function<Signature>;

}

// The last line has no semicolon because each use supplies it.
#define FUNCTION_BENCHMARKS(size)                          \
    BENCHMARK(construct_call_destroy<AK::Function, size>); \
    BENCHMARK(construct_call_destroy<StdFunction, size>);  \
    BENCHMARK(call<AK::Function, size>);                   \
    BENCHMARK(call<StdFunction, size>)

FUNCTION_BENCHMARKS(16);
FUNCTION_BENCHMARKS(24);
FUNCTION_BENCHMARKS(32);
FUNCTION_BENCHMARKS(48);
