#!/usr/bin/env bash
# The long crash test: the host killed with SIGKILL CYCLES times at random
# moments while callers write (the short run of ./test.sh kills it 3 times).
# A failure prints the MURM_CRASH_SEED that repeats its moments.
#   scripts/crash-test.sh CYCLES [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:?usage: scripts/crash-test.sh CYCLES [SEED]}
. scripts/setup.sh
murm_install_missing "${MURM_TEST_PACKAGES[@]}"
MURM_TARGETS="murm_tests_durability murmhost murmelan" \
  murm_build build-test -DCMAKE_BUILD_TYPE=Debug -DMURM_SANITIZE=ON -DMURM_BENCH=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export MURM_CRASH_CYCLES=$cycles
[ -n "${2:-}" ] && export MURM_CRASH_SEED=$2
exec build-test/murm_tests_durability --gtest_filter='CrashTest.*'
