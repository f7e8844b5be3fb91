#!/bin/sh
# Instructions per frame step, counted by callgrind for each generated file:
# figures that stay put on a noisy machine, for comparing one version of
# the code with another. "present" adds a host that reads every pixel of the
# display on each refresh. (A copy's count says little about its time:
# callgrind counts a string move once per element.)
#   bench/step/callgrind.sh BENCH_BINARY [FILE...]
set -eu
bench=${1:?usage: callgrind.sh BENCH_BINARY [FILE...]}
shift
[ $# -gt 0 ] || set -- small medium large long disposal3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %14s %14s\n' file "Ir/step" "Ir/present"
for file in "$@"; do
  for what in step present; do
    cycles=3
    [ "$file" = long ] && cycles=1
    steps=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$what.out" \
              "$bench" --callgrind="$file" --what="$what" --cycles=$cycles 2>/dev/null | sed -n 's/^steps //p')
    total=$(callgrind_annotate "$out/$what.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    eval "$what=$((total / steps))"
  done
  printf '%-10s %14d %14d\n' "$file" "$step" "$present"
done
