#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh
ctest --test-dir Build --output-on-failure -j "$(nproc)"
