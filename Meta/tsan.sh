#!/usr/bin/env bash
# Builds one test executable with clang and ThreadSanitizer in its own build
# folder (Build-tsan/) and runs it, optionally with a gtest filter. Any report
# fails the run.
#
#     Meta/tsan.sh ZazUri_TestFrozenFontListThreads ['FrozenFontListThreads.*']
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
    echo "usage: Meta/tsan.sh TEST_TARGET [GTEST_FILTER]" >&2
    exit 2
fi
target=$1
filter=${2:-*}

build=Build-tsan
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_BUILD_BENCHMARKS=OFF \
    "-DCMAKE_C_FLAGS=-fsanitize=thread" "-DCMAKE_CXX_FLAGS=-fsanitize=thread" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" >/dev/null
cmake --build "$build" --target "$target" -j "${TARNWICK_JOBS:-6}"

TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/Tests/$target" --gtest_filter="$filter"
