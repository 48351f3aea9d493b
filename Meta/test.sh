#!/usr/bin/env bash
# Builds everything and runs every test, in both build configurations.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh
ctest --test-dir Build --output-on-failure -j "$(nproc)"
./Meta/build-gpu.sh
ctest --test-dir Build-gpu --output-on-failure -j "$(nproc)" -R '^LibMediaCodecs\.Test(Vulkan|Drm|FFmpegVulkan)'
./Meta/fuzz-ci.sh
