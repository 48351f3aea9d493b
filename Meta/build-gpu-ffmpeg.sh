#!/usr/bin/env bash
# Builds the FFmpeg that the second build configuration (Build-gpu/) decodes
# through Vulkan with: FFmpeg 7.1 from Debian 13's source package, with only
# the GPU path's decoders and Vulkan hwaccels, and Debian 13's Vulkan headers
# beside it. Everything lands in a prefix inside the build folder, which is
# kept and rebuilt only when missing or made by another version of this
# script. Debian 13's package lists are read through a private apt
# configuration, so the system's sources and packages stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$PWD/${1:-Build-gpu}"
prefix="$build_dir/ffmpeg-vulkan"
recipe=$(sha256sum Meta/build-gpu-ffmpeg.sh | cut -d ' ' -f 1)
if [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$recipe" ]; then
    exit 0
fi

work="$build_dir/ffmpeg-vulkan-sources"
apt_dir="$work/apt"
rm -rf "$prefix" "$work"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
# apt downloads as its own unprivileged user where there is one.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt:root "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
fi

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list" <<EOF
deb [signed-by=$keyring] http://deb.debian.org/debian trixie main
deb-src [signed-by=$keyring] http://deb.debian.org/debian trixie main
EOF

# apt checks the lists against the archive's signed Release file, and each
# downloaded file against the checksum those lists give; nothing is unpacked
# or built before that check passed.
apt_options=(
    -q
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o Dir::Etc::Preferences=/dev/null
    -o Dir::Etc::PreferencesParts=/dev/null
    -o APT::Architectures=amd64
    -o Acquire::Languages=none
)
apt-get "${apt_options[@]}" update
ffmpeg_version=$(apt-cache "${apt_options[@]}" showsrc ffmpeg | sed -n 's/^Version: //p' | head -n 1)
case "$ffmpeg_version" in
7:7.1.*) ;;
*)
    echo "Debian 13 offers ffmpeg $ffmpeg_version, not 7.1" >&2
    exit 1
    ;;
esac
(
    cd "$work/download"
    apt-get "${apt_options[@]}" source --download-only "ffmpeg=$ffmpeg_version"
    apt-get "${apt_options[@]}" download 'libvulkan-dev/trixie'
)

# Only the headers: the system's own Vulkan loader stays the one that runs.
dpkg -x "$work"/download/libvulkan-dev_*.deb "$work/vulkan"
mkdir -p "$prefix/include"
cp -r "$work/vulkan/usr/include/." "$prefix/include/"

# The .dsc's own signature is made with a maintainer's key that the archive
# keyring does not hold; its checksum in the signed lists vouched for it, and
# dpkg-source checks the tarballs against the checksums it lists.
dpkg-source -x "$work"/download/ffmpeg_*.dsc "$work/ffmpeg"
cd "$work/ffmpeg"
# FFmpeg 7.1 has Vulkan hwaccels for H.264, H.265 and AV1; its VP9 decoder is
# built all the same, so that the Vulkan decoder finds it and refuses it for
# lacking one. Assembly is left out: nothing here decodes on the CPU.
./configure \
    --prefix="$prefix" \
    --extra-cflags="-I$prefix/include" \
    --enable-shared \
    --disable-static \
    --disable-programs \
    --disable-doc \
    --disable-autodetect \
    --disable-everything \
    --disable-avdevice \
    --disable-avformat \
    --disable-avfilter \
    --disable-swresample \
    --disable-network \
    --disable-x86asm \
    --enable-pthreads \
    --enable-vulkan \
    --enable-libdrm \
    --enable-decoder=h264,hevc,vp9,av1 \
    --enable-hwaccel=h264_vulkan,hevc_vulkan,av1_vulkan
make -j "$(nproc)"
make install
cd "$build_dir"
rm -rf "$work"
echo "$recipe" >"$prefix/.complete"
