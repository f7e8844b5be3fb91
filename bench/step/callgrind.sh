#!/bin/sh
# Instructions per frame step and per copy of the logical screen, counted by
# callgrind for each generated file: stable figures on a noisy machine.
#   bench/step/callgrind.sh BUILD_DIR [FILE...]
set -eu
build=${1:?usage: callgrind.sh BUILD_DIR [FILE...]}
shift
[ $# -gt 0 ] || set -- small medium large long disposal3
bench="$build/bench/step/velmora_step_bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %14s %14s %14s %10s\n' file "Ir/step" "Ir/present" "Ir/copy" step/copy
for file in "$@"; do
  row="$file"
  for what in step present copy; do
    cycles=3
    [ "$file" = long ] && cycles=1
    steps=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$what.out" \
              "$bench" --callgrind="$file" --what="$what" --cycles=$cycles 2>/dev/null | sed -n 's/^steps //p')
    total=$(callgrind_annotate "$out/$what.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    eval "$what=$((total / steps))"
  done
  printf '%-10s %14d %14d %14d %10.2f\n' "$file" "$step" "$present" "$copy" "$(echo "$step / $copy" | bc -l)"
done
