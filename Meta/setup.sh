#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ pkg-config git clang binutils
    # sanitizer and libFuzzer runtimes of the clang builds (Meta/fuzz.sh,
    # Meta/tsan.sh, Meta/fuzz-ci.sh), and the symbolizer of their reports
    libclang-rt-dev llvm
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev libfmt-dev libcairo2-dev libpcre2-dev
    # independent references of the differential tests
    nodejs
    # the YUV converter's reference in its tests and benchmark
    libswscale-dev
    # base library
    libmimalloc-dev libfast-float-dev libgcc-12-dev
    # unicode, URLs, fonts (FreeType, hb-shape and the font files are the font tests' references,
    # fontconfig their system font provider; Cantarell has cubic outlines)
    libicu-dev libpsl-dev libharfbuzz-dev libfreetype-dev libharfbuzz-bin libfontconfig-dev
    fonts-dejavu-core fonts-dejavu-extra fonts-inter-variable fonts-noto-color-emoji fonts-noto-core fonts-cantarell
    # 2D matrices and BSP ordering (Eigen is their tests' and benchmark's reference)
    libeigen3-dev
    # video
    libavcodec-dev libavutil-dev libswresample-dev libavformat-dev ffmpeg libdrm-dev
    libvulkan-dev mesa-vulkan-drivers vulkan-tools
    # the second build's FFmpeg, built from Debian 13's source package (its AV1
    # decoding is libdav1d's, its CPU decoders' assembly nasm's)
    debian-archive-keyring dpkg-dev make libdav1d-dev nasm
    # WebRTC protocol stack, and the independent peer, TURN server and network
    # namespace tools of its tests
    libnice-dev libglib2.0-dev libssl-dev libusrsctp-dev libsrtp2-dev libopus-dev python3-aiortc coturn iproute2
    # peer-connection service (its asynchronous runtime)
    libasio-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_options=(-o DPkg::Lock::Timeout=600 -y -q)
apt-get "${apt_options[@]}" update
apt-get "${apt_options[@]}" install --no-install-recommends "${missing[@]}"
