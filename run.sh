#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Murmelan host with its
# embedded defaults (telnet 127.0.0.1 2323, data in ./data). Extra arguments
# are passed to the host, e.g. ./run.sh --port 2424
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
murm_install_missing
MURM_TARGETS=murmhost murm_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURM_SANITIZE=OFF
exec build/murmhost "$@"
