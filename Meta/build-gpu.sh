#!/usr/bin/env bash
# Configures and builds the second build configuration, Build-gpu/: every
# program, test and benchmark linked against an FFmpeg that decodes through
# Vulkan and, where the GPU cannot, on the CPU (see build-gpu-ffmpeg.sh). The
# main build in Build/ keeps Debian's FFmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/setup.sh
./Meta/build-gpu-ffmpeg.sh Build-gpu
cmake -S . -B Build-gpu -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$PWD/Build-gpu/ffmpeg-vulkan" \
    -DTARNWICK_REQUIRE_FFMPEG_VULKAN_DECODING=ON
cmake --build Build-gpu
