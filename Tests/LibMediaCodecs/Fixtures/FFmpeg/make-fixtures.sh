#!/usr/bin/env bash
# Remakes the small coded streams the FFmpeg decoder tests decode: 12 frames
# of a test pattern each, with the pixel format given and bit-exact output.
# The tests compare against the ffmpeg CLI's decode of the same files, so a
# remake needs no other change.
set -euo pipefail
cd "$(dirname "$0")"

exact=(-fflags +bitexact -flags:v +bitexact -map_metadata -1 -an -y -v error)
pattern=(-f lavfi -i "testsrc2=size=96x64:rate=24:duration=0.5")
# Odd sizes check that chroma planes round up.
odd_pattern=(-f lavfi -i "testsrc2=size=96x64:rate=24:duration=0.5,format=yuv420p,crop=95:63:0:0:exact=1")
x265=log-level=error:pools=none:frame-threads=1

ffmpeg "${pattern[@]}" -c:v libvpx -pix_fmt yuv420p -b:v 200k -threads 1 "${exact[@]}" vp8.ivf
ffmpeg "${odd_pattern[@]}" -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 200k -threads 1 "${exact[@]}" vp9.ivf
ffmpeg "${pattern[@]}" -c:v libvpx-vp9 -profile:v 2 -pix_fmt yuv420p10le -b:v 200k -threads 1 "${exact[@]}" vp9-10bit.ivf
ffmpeg "${odd_pattern[@]}" -c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p -b:v 200k -threads 1 "${exact[@]}" av1.ivf
ffmpeg "${pattern[@]}" -c:v libx264 -bf 3 -pix_fmt yuv420p -threads 1 "${exact[@]}" h264.mkv
ffmpeg "${pattern[@]}" -c:v libx264 -bf 3 -pix_fmt yuv420p10le -threads 1 "${exact[@]}" h264-10bit.mkv
ffmpeg "${pattern[@]}" -c:v libx264 -bf 3 -pix_fmt yuv422p -threads 1 "${exact[@]}" h264-422.mkv
ffmpeg "${pattern[@]}" -c:v libx264 -bf 3 -pix_fmt yuvj420p -color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709 -threads 1 "${exact[@]}" h264-fullrange.mkv
ffmpeg "${pattern[@]}" -c:v libx265 -pix_fmt yuv420p -x265-params "$x265" "${exact[@]}" h265.mkv
ffmpeg "${pattern[@]}" -c:v libx265 -pix_fmt yuv444p12le -x265-params "$x265" "${exact[@]}" h265-444-12bit.mkv
ffmpeg "${pattern[@]}" -c:v libx265 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
    -x265-params "$x265:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
    "${exact[@]}" h265-hdr10.mkv
ffmpeg "${pattern[@]}" -c:v libtheora -pix_fmt yuv420p -q:v 5 "${exact[@]}" theora.ogv
# One keyframe each, as raw streams that carry their own parameter sets: the
# Vulkan decoder's tests feed them whole without a demuxer.
ffmpeg "${pattern[@]}" -frames:v 1 -c:v libx264 -pix_fmt yuv420p -threads 1 "${exact[@]}" -f h264 h264-keyframe.h264
ffmpeg "${pattern[@]}" -frames:v 1 -c:v libx265 -pix_fmt yuv420p -x265-params "$x265" "${exact[@]}" -f hevc h265-keyframe.hevc
ffmpeg "${pattern[@]}" -frames:v 1 -c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p -threads 1 "${exact[@]}" -f obu av1-keyframe.obu
