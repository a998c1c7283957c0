#!/usr/bin/env bash
# travolen-lote against the lame tool over the same files, run by hand:
#   bench/lote/bench_lote.sh build/travolen-lote [COUNT SECONDS] [LONG_COUNT LONG_SECONDS] [ROUNDS]
# (50 x 5 s and 10 x 180 s stereo, 3 rounds by default). The rounds are bench/batch/bench_batch.sh's
# without the window: travolen-lote --estereo (one file per core at once), `ls | xargs -P2` running
# lame -b 160 and then lame --decode on each file, and the same one file after another; same bit
# rate, channel mode, quality and ReplayGain analysis, and every MP3 decoded back on every side.
# Prints each round, the medians with their spread and the ratios (the goal is at most 0.95 of
# xargs -P2 lame).
set -euo pipefail
lote=$(realpath "${1:?travolen-lote}")
count=${2:-50} seconds=${3:-5} longCount=${4:-10} longSeconds=${5:-180} rounds=${6:-3}
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../batch/bench_batch.sh" "$(dirname "$lote")" --sides lote,xargs,loop --batches short,songs \
  --short "$count" "$seconds" --songs "$longCount" "$longSeconds" --rounds "$rounds"
