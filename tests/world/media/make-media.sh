#!/usr/bin/env bash
# make-media.sh OUT_DIR
# The fixture world's streams, made once per build with the ffmpeg CLI: short, small clips (12 s at
# 240p/360p), each with a tone of its own so a player test can tell them apart.
#   hls/feature/   the feature film: a master playlist over two renditions (360p, 240p), 440 Hz
#   hls/anime/     the anime clip: one rendition under a master playlist, 660 Hz
#   vault/         the feature at 240p as AES-128 HLS (key.bin is the clear key; the world serves it
#                  and the playlists XOR-ed, so only the world's decoder plugin opens them)
#   mp4/feature.mp4 the feature at 240p as one MP4 file (moov first)
#   live/          the live clip, one rendition, looped by the world into live windows, 880 Hz
# The folder is written whole or not at all.
set -euo pipefail

if [ "$#" -ne 1 ]; then
  echo "usage: make-media.sh OUT_DIR" >&2
  exit 2
fi
out=$1
work="$out.partial"
rm -rf "$work"
mkdir -p "$work"/{hls/feature/360p,hls/feature/240p,hls/anime/360p,vault,mp4,live}

seconds=12
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
# Two-second segments: a key frame every 50 frames at 25 fps.
video=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0)
audio=(-c:a aac -b:a 64k -ac 2 -ar 44100)
hls=(-f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod)

clip() {  # clip SOURCE TONE_HZ SIZE BITRATE OUT_DIR [extra options...]
  local source=$1 tone=$2 size=$3 rate=$4 dir=$5
  shift 5
  "${ff[@]}" -f lavfi -i "${source}=duration=${seconds}:size=${size}:rate=25" \
    -f lavfi -i "sine=frequency=${tone}:duration=${seconds}:sample_rate=44100" \
    "${video[@]}" -b:v "$rate" -maxrate "$rate" -bufsize "$rate" "${audio[@]}" -shortest \
    "${hls[@]}" -hls_segment_filename "$dir/seg%d.ts" "$@" "$dir/index.m3u8"
}

clip testsrc2 440 640x360 600k "$work/hls/feature/360p"
clip testsrc2 440 426x240 300k "$work/hls/feature/240p"
clip smptehdbars 660 640x360 500k "$work/hls/anime/360p"
clip testsrc 880 426x240 300k "$work/live"

cat >"$work/hls/feature/master.m3u8" <<'EOF'
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-STREAM-INF:BANDWIDTH=720000,AVERAGE-BANDWIDTH=660000,RESOLUTION=640x360,CODECS="avc1.64001e,mp4a.40.2",FRAME-RATE=25.000
360p/index.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=380000,AVERAGE-BANDWIDTH=360000,RESOLUTION=426x240,CODECS="avc1.640015,mp4a.40.2",FRAME-RATE=25.000
240p/index.m3u8
EOF
cat >"$work/hls/anime/master.m3u8" <<'EOF'
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-STREAM-INF:BANDWIDTH=600000,RESOLUTION=640x360,CODECS="avc1.64001e,mp4a.40.2"
360p/index.m3u8
EOF

# The vault: a fresh key each build; ffmpeg names it in the playlist as "key.bin".
openssl rand 16 >"$work/vault/key.bin"
printf 'key.bin\n%s\n' "$work/vault/key.bin" >"$work/vault/keyinfo"
clip testsrc2 440 426x240 300k "$work/vault" -hls_key_info_file "$work/vault/keyinfo"
rm "$work/vault/keyinfo"
cat >"$work/vault/master.m3u8" <<'EOF'
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-STREAM-INF:BANDWIDTH=380000,RESOLUTION=426x240,CODECS="avc1.640015,mp4a.40.2"
index.m3u8
EOF

"${ff[@]}" -f lavfi -i "testsrc2=duration=${seconds}:size=426x240:rate=25" \
  -f lavfi -i "sine=frequency=440:duration=${seconds}:sample_rate=44100" \
  "${video[@]}" -b:v 300k "${audio[@]}" -shortest -movflags +faststart "$work/mp4/feature.mp4"

rm -rf "$out"
mv "$work" "$out"
