#!/usr/bin/env bash
# The video streams of tests/data/video (called by make_fixtures.sh): FFmpeg's testsrc2 pattern,
# 320x240 at 25 frames/s, coded by libx264 and libx265 with one thread each (the same bytes on every
# run), with the files FFmpeg's own tools describe them by beside each stream: .packets.csv (per
# packet in decode order), .frames.csv (per frame in presentation order) and .framemd5.
#   make_videos.sh FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
source=(-f lavfi -i testsrc2=size=320x240:rate=25)
x264() {  # NAME FRAMES PROFILE X264-PARAMS
    "${ff[@]}" "${source[@]}" -frames:v "$2" -pix_fmt yuv420p -c:v libx264 -profile:v "$3" -crf 23 \
        -x264-params "threads=1:lookahead-threads=1:$4" -fflags +bitexact -flags:v +bitexact "$out/$1.mp4"
}
x265() {  # NAME FRAMES PIX_FMT X265-PARAMS
    "${ff[@]}" "${source[@]}" -frames:v "$2" -pix_fmt "$3" -c:v libx265 -crf 28 \
        -x265-params "log-level=error:pools=1:frame-threads=1:info=0:$4" -fflags +bitexact -flags:v +bitexact \
        "$out/$1.mp4"
}
x264 h264_baseline 24 baseline "keyint=12:bframes=0"
x264 h264_main_bframes 48 main "keyint=24:min-keyint=13:scenecut=0:bframes=2:b-pyramid=none"
x264 h264_high_pyramid 48 high "keyint=24:min-keyint=13:scenecut=0:bframes=3:b-pyramid=normal"
x265 hevc_bframes 48 yuv420p "keyint=24:min-keyint=24:scenecut=0:bframes=2:b-pyramid=0"
x265 hevc_main10 24 yuv420p10le "keyint=24:min-keyint=24:scenecut=0:bframes=0"
"${ff[@]}" -i "$out/h264_main_bframes.mp4" -c copy -bsf:v h264_mp4toannexb -fflags +bitexact -f h264 \
    "$out/h264_main_bframes.h264"
"${ff[@]}" -i "$out/hevc_bframes.mp4" -c copy -bsf:v hevc_mp4toannexb -fflags +bitexact -f hevc \
    "$out/hevc_bframes.hevc"
for stream in "$out"/*.mp4 "$out"/*.h264 "$out"/*.hevc; do
    { echo "pts_time,dts_time,duration_time,size,flags"
      ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time,duration_time,size,flags \
          -of csv=p=0 "$stream"; } >"$stream.packets.csv"
    { echo "pts_time,pict_type"
      ffprobe -v error -select_streams v:0 -show_entries frame=pts_time,pict_type -of csv=p=0 "$stream" |
          sed -e 's/,*$//' -e '/^$/d'; } >"$stream.frames.csv"
    "${ff[@]}" -i "$stream" -fflags +bitexact -f framemd5 "$stream.framemd5"
done
