#!/usr/bin/env bash
# Builds everything and runs the main job: the system probe, which prints the
# GPU's Vulkan video abilities and the FFmpeg libraries as one JSON object.
#
# Standard output carries that object and nothing else, so that
# `Meta/run.sh > probe.json` or `Meta/run.sh | python3 -m json.tool` work:
# the package installation, CMake's configuration and Ninja's progress go to
# standard error, where a failed step also says why before the script stops
# with its status.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/build.sh >&2
./Build/Services/Quarrow/Quarrow "$@"
# The report has no trailing newline; keep the shell prompt off its line.
if [ -t 1 ]; then
    echo
fi
