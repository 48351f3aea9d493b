#pragma once

#include <AK/Span.h>
#include <AK/Types.h>
#include <vector>

namespace TestSupport {

// Test inputs as standard vectors, which compare and print in test output.
using ByteVector = std::vector<u8>;

inline ReadonlyBytes span_of(ByteVector const& bytes)
{
    return {bytes.data(), bytes.size()};
}

inline ByteVector vector_of(ReadonlyBytes bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline ByteVector operator+(ByteVector first, ByteVector const& second)
{
    // Appends one by one: GCC 12 mistakes the range insert for an overflow.
    first.reserve(first.size() + second.size());
    for (u8 byte : second)
        first.push_back(byte);
    return first;
}

}
