#!/usr/bin/env bash
# Builds the Debian package: an optimised build installed under /usr, packed
# by cpack -G DEB into build-deb/. Prints the package's path.
#   scripts/package.sh [extra cmake arguments...]
# MURM_JOBS limits the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
murm_install_missing dpkg-dev file
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURM_SANITIZE=OFF -DMURM_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
# Only what the package holds is built (no tests, no benchmarks).
cmake --build build-deb -j "${MURM_JOBS:-$(nproc)}" --target murmhost murmelan >/dev/null
rm -f build-deb/murmelan_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-deb/murmelan_*.deb
