#!/usr/bin/env bash
# Builds everything and runs the main job: the system probe, which prints the
# GPU's Vulkan video abilities and the FFmpeg libraries as one JSON object.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh
./Build/Services/Quarrow/Quarrow "$@"
# The report has no trailing newline; keep the shell prompt off its line.
if [ -t 1 ]; then
    echo
fi
