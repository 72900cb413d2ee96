#!/usr/bin/env bash
# Benchmarks/kvn-capture/compare.sh KVN_CAPTURE [WIDTH] [SCALE]
#
# Serves benchmark pages of 5,000, 20,000 and 50,000 px from a loopback server and captures each
# with kvn-capture (in its own Xvfb display) and with headless Chromium at the same device scale
# factor (Debian's chromium and npm's playwright-core, fullPage: true), printing the figures side
# by side. ratio= is kvn-capture's time beyond its prescribed waits (seconds − waited_seconds)
# divided by Chromium's time, both from this run. Needs python3, node, the chromium package and
# playwright-core where node finds it: scripts/install-compare-deps puts it into
# build/compare-node, which is used unless NODE_PATH is set.
set -euo pipefail
capture=${1:?usage: compare.sh path/to/kvn-capture [WIDTH] [SCALE]}
width=${2:-1280}
scale=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
export NODE_PATH=${NODE_PATH:-$here/../../build/compare-node/node_modules}
work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

for height in 5000 20000 50000; do python3 "$here/make-page.py" "$height" "$work/page-$height.html"; done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
sleep 1

# The value of field NAME in a line of NAME=VALUE pairs.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

for height in 5000 20000 50000; do
  url="http://127.0.0.1:$port/page-$height.html"
  kvn=$("$here/../../scripts/with-display" "$capture" "$url" "$width" "$work/kvn-$height.png" "$scale" 2>/dev/null | grep '^seconds=' || echo "failed")
  chrome=$(node "$here/chromium-shot.js" "$url" "$width" "$work/chromium-$height.png" "$scale" 2>/dev/null || echo "failed")
  ratio=failed
  if [[ $kvn != failed && $chrome != failed ]]; then
    ratio=$(python3 -c 'import sys; s, w, c = map(float, sys.argv[1:]); print(f"{(s - w) / c:.2f}")' \
      "$(field seconds "$kvn")" "$(field waited_seconds "$kvn")" "$(field seconds "$chrome")")
  fi
  echo "page=${height}px scale=$scale kvn-capture: $kvn"
  echo "page=${height}px scale=$scale chromium:    $chrome"
  echo "page=${height}px scale=$scale ratio=$ratio"
done
