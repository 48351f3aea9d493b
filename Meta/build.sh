#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into Build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./Meta/setup.sh
cmake -S . -B Build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build Build
