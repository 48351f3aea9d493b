#!/usr/bin/env bash
# Builds everything and runs every test, in both build configurations, and
# fuzzes every fuzz target for a bounded time in a clang build. CTest's
# summary of the second build comes last.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh
ctest --test-dir Build --output-on-failure -j "$(nproc)"
./Meta/fuzz-ci.sh
./Meta/build-gpu.sh
ctest --test-dir Build-gpu --output-on-failure -j "$(nproc)"
