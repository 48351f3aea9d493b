#!/usr/bin/env bash
# Builds everything and runs the main job. Until the programs exist, the main
# job is the base library's self-check.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh
ctest --test-dir Build -R '^AK\.' -j "$(nproc)"
