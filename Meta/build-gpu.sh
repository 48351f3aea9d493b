#!/usr/bin/env bash
# Configures and builds the second build configuration, Build-gpu/: the
# Vulkan decoding path linked against an FFmpeg that decodes through Vulkan
# (see build-gpu-ffmpeg.sh), with both programs and that path's tests. The
# main build in Build/ keeps Debian's FFmpeg for software decoding.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/setup.sh
./Meta/build-gpu-ffmpeg.sh Build-gpu
cmake -S . -B Build-gpu -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$PWD/Build-gpu/ffmpeg-vulkan" \
    -DTARNWICK_REQUIRE_FFMPEG_VULKAN_DECODING=ON
cmake --build Build-gpu --target gpu-path
