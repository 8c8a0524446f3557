#!/usr/bin/env bash
# Fuzzes every target for SECONDS each, all at once, starting from
# its seed corpus; what a run finds (new inputs, crashes) lands in
# build-fuzz/runs/<target>/ and never in the seed corpus itself.
#   fuzz/run.sh SECONDS [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:?usage: fuzz/run.sh SECONDS [target...]}
shift
. scripts/setup.sh
murm_install_missing "${MURM_TEST_PACKAGES[@]}"
murm_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURM_FUZZ=ON -DMURM_BENCH=OFF
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(telnet line_editor msgfile forms xlt chat charset keys irc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_one() {
  local t=$1 out=build-fuzz/runs/$1
  mkdir -p "$out/corpus"
  if build-fuzz/fuzz/fuzz_"$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "fuzz/corpus/$t" >"$out/log" 2>&1; then
    echo "$t: clean, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$') executions"
  else
    echo "$t: FAILED, see $out/log and $out/crash-* / $out/leak-* / $out/timeout-*"
    return 1
  fi
}
pids=()
status=0
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
