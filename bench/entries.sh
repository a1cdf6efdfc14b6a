#!/usr/bin/env bash
# Time per entry for listings of 100 and of 100,000 entries, each run twice in a
# directory that already holds as many other files: the first run creates every entry,
# the second opens them again (existing, empty). Usage: bench/entries.sh [BUILD_DIR] [SCRATCH_DIR]
# The scratch directory decides the file system measured (default: a new one in /tmp).
# The time of a run of one entry (start, screen, end) is taken off each run.
set -euo pipefail
build=${1:-build}
binary=$(realpath "$build/zerobyte")
scratch=${2:-$(mktemp -d)}

elapsed_ns() {  # directory
  local start end
  start=$(date +%s%N)
  (cd "$1" && ZEROBYTE_TIME_SCALE=0 "$binary" LIST.LST </dev/null >/dev/null)
  end=$(date +%s%N)
  echo $((end - start))
}

base=$scratch/base
mkdir -p "$base" && printf 'ONE      TXT\r\n' >"$base/list.lst"
fixed=$(for _ in 1 2 3 4 5; do elapsed_ns "$base"; done | sort -n | head -1)
rm -rf "$base"

run() {  # count
  local dir="$scratch/n$1"
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$1" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    open(os.path.join(d, "other%06d" % i), "w").close()
with open(os.path.join(d, "list.lst"), "wb") as f:
    for i in range(n):
        f.write(b"E%07d TXT        0 01-01-90  12:00a\r\n" % i)
PY
  for pass in create again; do
    printf '%7d entries, %-6s %8.2f us per entry\n' "$1" "$pass" \
      "$(echo "($(elapsed_ns "$dir") - $fixed) / 1000 / $1" | bc -l)"
  done
  rm -rf "$dir"
}

run 100
run 100000
