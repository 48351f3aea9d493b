#!/usr/bin/env bash
# Builds the FFmpeg of the second build configuration (Build-gpu/): FFmpeg 7.1
# from Debian 13's source package, with the service's software decoders beside
# the Vulkan hwaccels, so that the GPU build falls back to the CPU by itself,
# and Debian 13's Vulkan headers beside it. Everything lands in a prefix
# inside the build folder, which is kept and rebuilt only when missing or made
# by another version of this script. Debian 13's package lists are read
# through a private apt configuration, so the system's sources and packages
# stay as they are.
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
# The software decoders are the service's video codecs (AV1 through libdav1d,
# as Debian's own FFmpeg does it; the native AV1 decoder only drives
# hwaccels), and FFmpeg 7.1 has Vulkan hwaccels for H.264, H.265 and AV1. The
# audio decoders of the other codec ids are there so that the linked FFmpeg
# knows every codec the system FFmpeg loader asks about: otherwise any system
# libavcodec would add one and be loaded into every service process for
# nothing. libavformat reads the tests' and benchmarks' fixtures, libswscale
# is a test's reference. The libraries find each other in the prefix through
# their run path.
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
    --disable-avfilter \
    --disable-network \
    --enable-pthreads \
    --enable-rpath \
    --enable-vulkan \
    --enable-libdrm \
    --enable-libdav1d \
    --enable-decoder=vp8,vp9,av1,libdav1d,h264,hevc,theora \
    --enable-decoder=mp3float,aac,vorbis,opus,flac,pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_alaw,pcm_mulaw \
    --enable-hwaccel=h264_vulkan,hevc_vulkan,av1_vulkan \
    --enable-parser=vp8,vp9,av1,h264,hevc \
    --enable-demuxer=ivf,matroska,ogg,h264,hevc,obu \
    --enable-protocol=file
make -j "$(nproc)"
make install
cd "$build_dir"
rm -rf "$work"
echo "$recipe" >"$prefix/.complete"
