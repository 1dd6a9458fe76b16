#!/bin/sh
# Builds the libFuzzer targets (build.sh) and runs every one of them for a
# bounded time, for a nightly job; not part of CI. Each target keeps its
# corpus in build-libfuzzer/corpus/TARGET/ from run to run (seeded from
# tests/fuzz/seeds/TARGET/ where there is one); what it finds (crash-*,
# leak-*, timeout-*, oom-*) is moved into build-libfuzzer/findings/TARGET/.
# A run stops at its first finding. Prints one line per target and exits 1
# when anything was found.
#   NIGHTLY_SECONDS=30 tests/fuzz/nightly.sh      # seconds per target, 60 unless set
#   NIGHTLY_TARGETS="master telnet" tests/fuzz/nightly.sh
set -e
cd "$(dirname "$0")/../.."
B=build-libfuzzer
SECS=${NIGHTLY_SECONDS:-60}
case $SECS in ''|*[!0-9]*) echo "NIGHTLY_SECONDS must be a number of seconds" >&2; exit 2 ;; esac
mkdir -p "$B"
tests/fuzz/build.sh "$B" >"$B/build.log" 2>&1 || { cat "$B/build.log" >&2; exit 2; }
mkdir -p "$B/corpus" "$B/findings" "$B/logs"
if [ -z "$NIGHTLY_TARGETS" ]; then
  NIGHTLY_TARGETS=$(for t in tests/fuzz/libfuzzer_*.cpp; do basename "$t" .cpp | sed 's/^libfuzzer_//'; done)
fi
table="$B/nightly.txt"
{
  echo "libFuzzer run of $(date -u '+%Y-%m-%d %H:%M UTC'), $SECS s per target"
  printf '%-12s %12s %10s %8s %8s\n' target executions execs/s seconds crashes
} >"$table"
cat "$table"
total=0
for t in $NIGHTLY_TARGETS; do
  prog="$B/fuzz_$t"
  [ -x "$prog" ] || { echo "no target $prog" >&2; exit 2; }
  corpus="$B/corpus/$t"
  art="$B/findings/.run-$t"
  log="$B/logs/$t.log"
  mkdir -p "$corpus" "$B/findings/$t"
  rm -rf "$art" && mkdir -p "$art"
  seeds=
  [ -d "tests/fuzz/seeds/$t" ] && seeds="tests/fuzz/seeds/$t"
  start=$(date +%s)
  # The outer timeout is the backstop for a target that stops answering
  # libFuzzer's own clock; -timeout bounds one input.
  rc=0
  timeout --kill-after=10 $((SECS + 60)) "$prog" -max_total_time="$SECS" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$art/" "$corpus" $seeds >"$log" 2>&1 || rc=$?
  ran=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=0
  for f in "$art"/crash-* "$art"/leak-* "$art"/timeout-* "$art"/oom-*; do
    [ -e "$f" ] || continue
    mv "$f" "$B/findings/$t/"
    found=$((found + 1))
  done
  rm -rf "$art"
  # A target killed from outside, or ended without a finding file, counts too.
  if [ "$found" -eq 0 ] && [ "$rc" -ne 0 ]; then
    echo "$t: exit status $rc without a finding file, see $log" >&2
    found=1
  fi
  total=$((total + found))
  printf '%-12s %12s %10s %8s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "$ran" "$found" | tee -a "$table"
done
echo "table in $table; findings in $B/findings/"
[ "$total" -eq 0 ]
