#!/bin/sh
# Makes the pictures of docs/guide.md from the real programs under Xvfb:
#   docs/make_screenshots.sh [BUILD_DIR]
# BUILD_DIR (default: build) must hold a finished build. Needs xvfb, xterm,
# x11-utils and imagemagick (apt-get install xvfb xterm x11-utils imagemagick).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out="$here/images"
mkdir -p "$out"
# Never the real vendor service, and no usage pings.
export KORVA_SERVICE_URL=http://127.0.0.1:9 DO_NOT_TRACK=1 QT_QPA_PLATFORM=xcb

xvfb-run -a -s "-screen 0 1920x1080x24" sh -s "$build" "$out" <<'SCREENS'
set -eu
build=$1
out=$2
"$build/tools/korva-screenshots" "$out" "$build/bin"

# The command line in a terminal, caught while a long file encodes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/ffmpeg" -v error -y -f lavfi -i testsrc=size=320x180:rate=1:duration=900 \
    -c:v libx264 -preset ultrafast "$work/concert recording.mp4"
cp "$work/concert recording.mp4" "$work/rehearsal.mp4"
cat > "$work/run.sh" <<RUN
cd "$work"
"$build/bin/korva-encoder-cli" --set encoder=libx264 --set preset=veryfast --set framerate=60 \\
    --dest out "concert recording.mp4" rehearsal.mp4
sleep 60
RUN
xterm -T korva-cli -geometry 100x12+0+0 -fa 'DejaVu Sans Mono' -fs 11 -bg '#1e1e1e' -fg '#e0e0e0' \
    -e sh "$work/run.sh" &
terminal=$!
for i in $(seq 300); do
    ls "$work/out" 2>/dev/null | grep -q . && break
    sleep 0.1
done
sleep 4
window=$(xwininfo -name korva-cli | awk '/Window id/ {print $4}')
import -window "$window" "$out/command-line.png"
echo "$out/command-line.png"
kill "$terminal" 2>/dev/null || true
wait "$terminal" 2>/dev/null || true
SCREENS
