#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; compiles every target once
# more optimised (warnings that only optimisation finds fail there); builds
# the fuzz targets with clang and replays each one's seed corpus.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
murm_install_missing "${MURM_TEST_PACKAGES[@]}"
murm_build build-test -DCMAKE_BUILD_TYPE=Debug -DMURM_SANITIZE=ON -DMURM_BENCH=OFF
murm_build build-opt -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURM_SANITIZE=OFF -DMURM_WERROR=ON -DMURM_BENCH=ON
murm_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURM_FUZZ=ON -DMURM_BENCH=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)"
