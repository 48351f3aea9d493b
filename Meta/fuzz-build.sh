#!/usr/bin/env bash
# Configures the libFuzzer build folder (Build-fuzz/: clang, address and
# undefined-behaviour checks) and builds the given targets in it.
#
#     Meta/fuzz-build.sh FuzzSdp [MORE TARGETS...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=Build-fuzz
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DTARNWICK_BUILD_BENCHMARKS=OFF -DTARNWICK_LIBFUZZER=ON \
    "-DCMAKE_C_FLAGS=$sanitizers -fsanitize=fuzzer-no-link" \
    "-DCMAKE_CXX_FLAGS=$sanitizers -fsanitize=fuzzer-no-link" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers" >/dev/null
cmake --build "$build" --target "$@" -j "${TARNWICK_JOBS:-$(nproc)}"
