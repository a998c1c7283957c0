#!/usr/bin/env bash
# The hostile WAV corpus through the real travolen-lote, run by hand (a Release build is the one to measure):
#   bench/corpus/corpus.sh build-rel/travolen-lote [FOLDER] [SECONDS PER RUN]
# Writes the 124 files (bench_corpus escribir) into FOLDER/wav (a new temporary folder by default, kept),
# then compresses each one four times, each in a process of its own: mono and stereo (--mono, --estereo),
# with one LAME instance and with two. travolen-lote gives one long file as many instances as it has
# cores, so the runs are pinned with taskset to one core and to two. A run still going after SECONDS
# (120 by default) is killed and counted as a hang. Then bench_corpus informe prints the figures; the
# script exits non-zero when anything needs a look.
set -euo pipefail
lote=$(realpath "${1:?travolen-lote}")
folder=${2:-$(mktemp -d)}
limit=${3:-120}
build=$(dirname "$lote")
corpus=$build/bench/corpus/bench_corpus
[ "$(nproc)" -ge 2 ] || { echo "two cores are needed for the two-instance runs" >&2; exit 2; }
mkdir -p "$folder"
folder=$(realpath "$folder")
rm -rf "$folder/wav" "$folder/runs" "$folder/out"
"$corpus" escribir "$folder/wav"

cd "$folder/wav"
for config in mono1 mono2 estereo1 estereo2; do
  mode=--${config%?}
  cores=$([ "${config: -1}" = 1 ] && echo 0 || echo 0,1)
  mkdir -p "$folder/runs/$config" "$folder/out/$config"
  start=$(date +%s)
  for wav in [0-9]*.wav; do
    name=${wav%.wav}
    log=$folder/runs/$config/$name
    set +e
    timeout -k 5 "$limit" taskset -c "$cores" "$lote" "$mode" --informe json --salida "$folder/out/$config" "$wav" \
      >"$log.json" 2>"$log.err" </dev/null
    echo $? >"$log.rc"
    set -e
  done
  echo "$config: $(($(date +%s) - start)) s"
done
cd "$folder"
echo "runs and MP3s kept in $folder"
"$corpus" informe "$folder"
