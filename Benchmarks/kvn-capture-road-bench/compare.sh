#!/usr/bin/env bash
# Benchmarks/kvn-capture-road-bench/compare.sh KVN_ROAD_BENCH [KEEP_DIR]
#
# Serves make-page.py's benchmark pages of 5,000, 25,000 and 60,000 px (rows with a lazy image
# every tenth row) from a loopback server and captures each with the browse-and-capture window's
# road (kvn-capture-road-bench in its own Xvfb display, at the three widths) in three modes:
# parallel widths, sequential widths (--sequential), and the unchanged page captured a second
# time (--repeat, parallel; its second capture's figures). Beside them, headless Chromium
# (Debian's chromium with npm's playwright-core, fullPage: true) at the same three viewports,
# 1280, 768 and 390 px wide: one Chromium run per width, their seconds summed, as the window
# captures the three widths of one page and each Chromium run is one width's screenshot.
# Chromium renders at the device scale factor of the road's output (SCALE, default 1.5, the
# application's default output scale), so both write the same number of pixels per width.
# Chromium's seconds count its page load (navigation to written file); the road's do not, as the
# window shows the page before the capture starts. The road stops at the default page-height
# limit of 25,000 points; Chromium takes the whole page.
#
# ratio = (seconds − waited_seconds) / chromium seconds, both from this run. reveal: the part of
# seconds spent bringing the panes' pages to rest and their lazy content in before the tiles.
# lazy: of the lazy
# images inside the PNGs of the three widths (the parallel run's for the road), how many show
# their green square, ours / Chromium's (lazy-check.js). With KEEP_DIR the PNGs are kept there.
#
# Needs python3, node, the chromium package and playwright-core where node finds it:
# scripts/install-compare-deps puts it into build/compare-node, used unless NODE_PATH is set.
set -euo pipefail
bench=$(realpath "${1:?usage: compare.sh path/to/kvn-capture-road-bench [KEEP_DIR]}")
keep=${2:-}
scale=${SCALE:-1.5}
here=$(cd "$(dirname "$0")" && pwd)
pages=$here/../kvn-capture
export NODE_PATH=${NODE_PATH:-$here/../../build/compare-node/node_modules}
work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

heights=(5000 25000 60000)
widths=(1280 768 390)
names=(pc tablet sp)
for height in "${heights[@]}"; do python3 "$pages/make-page.py" "$height" "$work/page-$height.html" --lazy; done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
sleep 1

# The value of field NAME in a line of NAME=VALUE pairs.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }
# Runs the road benchmark in its own display; prints its result lines, or "failed".
road() { "$here/../../scripts/with-display" "$bench" "$@" 2>"$work/road-stderr" | grep '^seconds=' || echo failed; }
# Sums "a/b" counts.
addcounts() { python3 -c 'import sys; p=[tuple(map(int, a.split("/"))) for a in sys.argv[1:] if "/" in a]; print(f"{sum(x for x,_ in p)}/{sum(y for _,y in p)}" if p else "n/a")' "$@"; }

rows=()
for height in "${heights[@]}"; do
  url="http://127.0.0.1:$port/page-$height.html"
  chromium=0
  chromium_lazy=()
  for i in 0 1 2; do
    png=chromium-$height-${names[$i]}.png
    line=$(node "$pages/chromium-shot.js" "$url" "${widths[$i]}" "$work/$png" "$scale" 2>/dev/null || echo failed)
    if [[ $line == failed ]]; then chromium=failed; break; fi
    chromium=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) + float(sys.argv[2]):.3f}")' "$chromium" "$(field seconds "$line")")
    chromium_lazy+=("$(node "$here/lazy-check.js" "http://127.0.0.1:$port/$png" "${widths[$i]}" 2>/dev/null | sed -n 's/^lazy_shown=//p')")
  done

  parallel=$(road "$url" --images "$work/road-$height")
  ours_lazy=()
  for i in 0 1 2; do
    png=road-$height/capture1-${names[$i]}.png
    [[ -f $work/$png ]] && ours_lazy+=("$(node "$here/lazy-check.js" "http://127.0.0.1:$port/$png" "${widths[$i]}" 2>/dev/null | sed -n 's/^lazy_shown=//p')")
  done
  lazy="$(addcounts "${ours_lazy[@]}") / $(addcounts "${chromium_lazy[@]}")"
  sequential=$(road "$url" --sequential)
  repeat=$(road "$url" --repeat | sed -n 2p)
  [[ -n $repeat ]] || repeat=failed

  for mode in parallel sequential repeat; do
    line=${!mode}
    if [[ $line == failed ]]; then
      rows+=("$height|$mode|failed|||$chromium||||||")
      continue
    fi
    seconds=$(field seconds "$line")
    waited=$(field waited_seconds "$line")
    beyond=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) - float(sys.argv[2]):.3f}")' "$seconds" "$waited")
    ratio=n/a
    [[ $chromium != failed ]] && ratio=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$beyond" "$chromium")
    rows+=("$height|$mode|$seconds|$waited|$(field reveal_seconds "$line")|$beyond|$chromium|$ratio|$(field peak_rss_mb "$line")|$(field ingest_ms "$line")|$(field widths "$line")x$(field parallel "$line")|$lazy")
  done
done
if [[ -n $keep ]]; then mkdir -p "$keep"; cp -r "$work"/*.png "$work"/road-* "$keep"/ 2>/dev/null || true; fi

printf '%-8s %-10s %8s %8s %8s %8s %9s %6s %8s %8s %7s %s\n' page_px mode seconds waited reveal s-waited chromium ratio rss_mb ingest_ms widths "lazy ours/chromium"
for row in "${rows[@]}"; do
  IFS='|' read -r h m s w v b c r p i wp l <<<"$row"
  printf '%-8s %-10s %8s %8s %8s %8s %9s %6s %8s %8s %7s %s\n' "$h" "$m" "$s" "$w" "$v" "$b" "$c" "$r" "$p" "$i" "$wp" "$l"
done
