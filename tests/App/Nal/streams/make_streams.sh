#!/bin/sh
# Makes the small reordered H.264/HEVC streams that the nal timestamp tests read (FFmpeg's testsrc
# through libx264 and libx265). Each case is written twice: NAME.mp4 (the container's times are the
# reference) and NAME.h264/.hevc (the same coded stream in Annex B, without times).
# Run from anywhere: ./make_streams.sh [OUTPUT_DIR]; the committed files were made with Debian 12's
# FFmpeg 5.1, x264 164 and x265 3.5.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
cd "$out"

src() { # frames size rate
    echo "-f lavfi -i testsrc=size=$2:rate=$3 -frames:v $1"
}

x264() { # name frames size rate pix_fmt params
    ffmpeg -nostdin -v error -y $(src "$2" "$3" "$4") -pix_fmt "$5" -c:v libx264 -preset veryfast -crf 40 \
        -x264-params "$6" "$1.mp4"
    ffmpeg -nostdin -v error -y -i "$1.mp4" -c copy -bsf:v h264_mp4toannexb "$1.h264"
}

x265() { # name frames size rate pix_fmt params
    ffmpeg -nostdin -v error -y $(src "$2" "$3" "$4") -pix_fmt "$5" -c:v libx265 -preset veryfast -crf 40 \
        -x265-params "log-level=error:$6" "$1.mp4"
    ffmpeg -nostdin -v error -y -i "$1.mp4" -c copy -bsf:v hevc_mp4toannexb "$1.hevc"
}

# H.264: a B-pyramid of 3 B-frames (pic_order_cnt_type 0), no B-frames (pic_order_cnt_type 2),
# 10-bit, 4:2:2, interlaced (MBAFF, bottom field first in POC terms), a frame rate of 30000/1001.
x264 h264_pyramid 40 128x96 25 yuv420p "b-adapt=0:bframes=3:b-pyramid=normal:keyint=20:min-keyint=20:scenecut=0"
x264 h264_poc2 24 128x96 25 yuv420p "bframes=0:keyint=12:scenecut=0"
x264 h264_10bit 30 128x96 25 yuv420p10le "b-adapt=0:bframes=3:b-pyramid=strict:keyint=15:scenecut=0"
x264 h264_422 30 128x96 25 yuv422p "b-adapt=0:bframes=2:b-pyramid=none:keyint=15:scenecut=0"
x264 h264_mbaff 30 128x96 25 yuv420p "interlaced=1:b-adapt=0:bframes=2:keyint=15:scenecut=0"
x264 h264_ntsc 30 128x96 30000/1001 yuv420p "b-adapt=0:bframes=3:b-pyramid=normal:keyint=250:scenecut=0"
# pic_order_cnt_type 1, which libx264 does not write: a CAVLC Main stream (its slice data follows the
# header bit for bit) rewritten from type 0 by to_poc_type1.py, the same pictures in the same order.
# h264_cavlc.mp4 keeps the container's times of the type 0 original.
ffmpeg -nostdin -v error -y $(src 40 128x96 25) -pix_fmt yuv420p -c:v libx264 -profile:v main -preset veryfast \
    -crf 40 -x264-params "cabac=0:b-adapt=0:bframes=3:b-pyramid=normal:keyint=20:min-keyint=20:scenecut=0:threads=1" \
    h264_cavlc.mp4
ffmpeg -nostdin -v error -y -i h264_cavlc.mp4 -c copy -bsf:v h264_mp4toannexb h264_cavlc.h264
/usr/bin/python3 "$here/to_poc_type1.py" h264_cavlc.h264 h264_poc1.h264
rm h264_cavlc.h264

# HEVC: B-pyramid, open GOP (CRA with RASL pictures every 15), 10-bit with two temporal layers,
# 4:2:2 10-bit.
x265 hevc_pyramid 40 128x96 25 yuv420p "b-adapt=0:bframes=3:b-pyramid=1:keyint=20:min-keyint=20:scenecut=0:open-gop=0"
x265 hevc_opengop 45 128x96 25 yuv420p "b-adapt=0:bframes=4:b-pyramid=1:keyint=15:min-keyint=15:scenecut=0:open-gop=1"
x265 hevc_10bit 30 128x96 25 yuv420p10le "b-adapt=0:bframes=3:keyint=15:scenecut=0:temporal-layers=1"
x265 hevc_422 30 128x96 25 yuv422p10le "b-adapt=0:bframes=2:b-pyramid=0:keyint=15:scenecut=0"
# Field coding: every picture a field of its own (field_seq_flag 1), the VUI ticking once per field.
x265 hevc_fields 20 128x96 25 yuv420p "b-adapt=0:bframes=3:keyint=10:scenecut=0:interlace=tff"
