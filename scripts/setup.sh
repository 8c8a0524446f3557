#!/usr/bin/env bash
# Shared set-up of ./run.sh and ./test.sh: makes sure the build tools and
# libraries are installed, then configures and builds one build directory.
#   murm_build <build-dir> [extra cmake arguments...]
# MURM_TARGETS, when set, names the targets to build (default: all).
set -euo pipefail

MURM_PACKAGES=(g++ cmake ninja-build pkg-config libsqlite3-dev libtelnet-dev libicu-dev
  libboost1.81-dev libboost-program-options1.81-dev libsodium-dev libssl-dev libssh-dev libgtest-dev
  libgmock-dev libbenchmark-dev)
# Only the tests need these: the IRC server that the link tests run, the
# openssl tool that makes test certificates, the terminal emulator that
# renders what a caller's screen shows, systemd-analyze for the service unit,
# the Debian package tools (cpack's dependency scan), clang with its
# libFuzzer and sanitizer run-times for the fuzz targets, and real SSH
# clients, ssh-audit and a browser for the transport tests.
MURM_TEST_PACKAGES=(ngircd openssl python3-pyte systemd dpkg-dev file clang libclang-rt-14-dev
  openssh-client sshpass ssh-audit chromium)

# murm_install_missing [extra packages...]

murm_install_missing() {
  local missing=()
  local p
  for p in "${MURM_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # npm fetches the browser terminal's library; any node with npm will do.
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Murmelan needs these Debian packages, which are not installed:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

murm_build() {
  local dir=$1; shift
  local top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
  local targets=()
  if [ -n "${MURM_TARGETS:-}" ]; then
    local t
    for t in $MURM_TARGETS; do targets+=(--target "$t"); done
  fi
  cmake --build "$top/$dir" -j "$(nproc)" "${targets[@]}"
}
