/*
 * Times filling an empty vector, AK's Vector beside std::vector, with plain integers and with
 * strings. The benchmark body is written once over a container template, and two thin wrappers
 * give both vectors the append() and data() it calls.
 */
#include <AK/Vector.h>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

template<typename T>
T make_element(size_t i)
{
    // 32 characters exceed the inline buffer of common std::string implementations, so an element
    // owns heap memory that growth has to move along. Index 27 gives 32 times 'b'.
    if constexpr (std::is_same_v<T, std::string>)
        return std::string(32, static_cast<char>('a' + i % 26));
    else
        return static_cast<T>(i);
}

template<typename T>
struct AKVector {
    Vector<T> elements;
    // A named rvalue reference is an lvalue, so without move the element would be copied.
    void append(T&& value) { elements.append(move(value)); }
    T const* data() const { return elements.data(); }
};

template<typename T>
struct StdVector {
    std::vector<T> elements;
    void append(T&& value) { elements.push_back(move(value)); }
    T const* data() const { return elements.data(); }
};

// Appends to an empty vector, growing it step by step.
template<template<typename> typename Container, typename T>
void append(benchmark::State& state)
{
    size_t const count = state.range(0);
    for (auto _ : state) {
        Container<T> container;
        for (size_t i = 0; i < count; ++i)
            container.append(make_element<T>(i));
        benchmark::DoNotOptimize(container.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}

BENCHMARK(append<AKVector, u32>)->Arg(16)->Arg(1000)->Arg(1000000);
BENCHMARK(append<StdVector, u32>)->Arg(16)->Arg(1000)->Arg(1000000);
BENCHMARK(append<AKVector, std::string>)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(append<StdVector, std::string>)->Arg(16)->Arg(1000)->Arg(100000);
