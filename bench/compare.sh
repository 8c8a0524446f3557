#!/usr/bin/env bash
# Runs ngIRCd and murmhost side by side on this machine with murm_loadgen's
# workloads and prints the medians as a markdown table:
#   saturated: 250 callers all talking, at most 16 lines unreceived each
#              (murmhost with its default settings);
#   paced:     100 callers, 10 of them talking, 500 lines/s in all;
#   paced:     250 callers, the same talk.
# Each round runs every workload on both servers, one after the other (the
# order swapped every round); each run gets a fresh server.
#
# ngIRCd is installed from Debian when missing. Its temporary configuration
# listens on a loopback port and lifts what would throttle the load: no
# connection limit per address (MaxConnectionsIP 0) or in all, no channel
# limit, no penalty time (MaxPenaltyTime 0) and every user in relaxed flood
# protection (DefaultUserModes F), no DNS, ident or PAM look-ups, long
# ping times. murmhost is built Release in its own build directory and
# started by murm_loadgen (the loopback suites' host settings: no
# per-address limits, weak password hashing for quick log-ins).
#
# Every phase is bounded (install, build, each run, each server's start and
# stop); both servers are stopped on exit.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
seconds=10
build=build-compare
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
keep=
threads=

usage() {
    cat <<EOF
usage: bench/compare.sh [--rounds N] [--seconds S] [--build-dir DIR] [--jobs J] [--threads T] [--keep]
  --rounds N      rounds of every workload on both servers (default 3); the
                  table shows the medians
  --seconds S     talk time of each run (default 10)
  --build-dir DIR murmhost's Release build (default build-compare)
  --jobs J        build jobs (default \$CMAKE_BUILD_PARALLEL_LEVEL or 6)
  --threads T     murm_loadgen's threads (default: its own, 2)
  --keep          keep the directory with every run's output
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$rounds$seconds$jobs$threads" in *[!0-9]*)
    echo "compare.sh: --rounds, --seconds, --jobs and --threads take whole numbers" >&2; exit 2 ;;
esac
[ "$rounds" -ge 1 ] && [ "$seconds" -ge 1 ] || { echo "compare.sh: rounds and seconds must be 1 or more" >&2; exit 2; }

log() { echo "compare.sh: $*" >&2; }

# ------------------------------------------------------------- ngIRCd
if ! command -v ngircd >/dev/null 2>&1 && [ ! -x /usr/sbin/ngircd ]; then
    log "installing ngircd from Debian"
    sudo_=; [ "$(id -u)" -eq 0 ] || sudo_=sudo
    timeout 300 $sudo_ apt-get update -qq || log "apt-get update failed; trying the install anyway"
    DEBIAN_FRONTEND=noninteractive timeout 300 $sudo_ apt-get install -y -qq ngircd
fi
NGIRCD=$(command -v ngircd || echo /usr/sbin/ngircd)

# ------------------------------------------------------------ murmhost
log "building murmhost and murm_loadgen (Release) in $build"
timeout 600 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURM_SANITIZE=OFF -DMURM_BENCH=ON >/dev/null
timeout 1800 cmake --build "$build" -j "$jobs" --target murmhost murm_loadgen >/dev/null
LOADGEN=$build/murm_loadgen
[ -x "$LOADGEN" ] || { log "no $LOADGEN after the build"; exit 1; }

work=$(mktemp -d /tmp/murm-compare.XXXXXX)
ng_pid=
loadgen_pid=
cleanup() {
    local rc=$? child children
    if [ -n "$loadgen_pid" ]; then
        # murm_loadgen stops the murmhost it started when told to; one that
        # does not go is killed with its host.
        # ($loadgen_pid is its timeout; under it murm_loadgen, under that murmhost.)
        children=$(pgrep -P "$loadgen_pid" || true)
        for child in $children; do children="$children $(pgrep -P "$child" || true)"; done
        kill "$loadgen_pid" 2>/dev/null || true
        for _ in $(seq 150); do kill -0 "$loadgen_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$loadgen_pid" 2>/dev/null || true
        for child in $children; do kill -KILL "$child" 2>/dev/null || true; done
    fi
    stop_ngircd
    if [ -n "$keep" ]; then log "runs kept in $work"; else rm -rf "$work"; fi
    exit $rc
}
stop_ngircd() {
    [ -n "$ng_pid" ] || return 0
    kill "$ng_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$ng_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$ng_pid" 2>/dev/null || true
    wait "$ng_pid" 2>/dev/null || true
    ng_pid=
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port nobody listens on.
free_port() {
    local p
    for _ in $(seq 100); do
        p=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
    done
    return 1
}

start_ngircd() {
    local port=$1
    # ngIRCd leaves root for nobody, who writes the pid file.
    install -d -m 1777 "$work/ng"
    cat >"$work/ngircd.conf" <<EOF
[Global]
	Name = bench.murm.invalid
	Info = murm_loadgen comparison
	AdminInfo1 = benchmark
	AdminInfo2 = loopback only
	AdminEMail = root@localhost
	Listen = 127.0.0.1
	Ports = $port
	MotdPhrase = benchmark
	PidFile = $work/ng/ngircd.pid
[Limits]
	MaxConnections = 0
	MaxConnectionsIP = 0
	MaxJoins = 0
	MaxPenaltyTime = 0
	PingTimeout = 600
	PongTimeout = 600
[Options]
	DNS = no
	Ident = no
	PAM = no
	DefaultUserModes = F
EOF
    "$NGIRCD" -n -f "$work/ngircd.conf" >>"$work/ngircd.log" 2>&1 &
    ng_pid=$!
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        kill -0 "$ng_pid" 2>/dev/null || break
        sleep 0.1
    done
    log "ngIRCd did not listen on 127.0.0.1:$port within 10 s; see $work/ngircd.log"
    tail -5 "$work/ngircd.log" >&2
    return 1
}

# murm_loadgen's arguments for each workload.
declare -A workload=(
    [sat250]="--clients 250 --saturate 16 --drain 10"
    [paced100]="--clients 100 --talkers 10 --total-rate 500 --drain 5"
    [paced250]="--clients 250 --talkers 10 --total-rate 500 --drain 5"
)
order=(sat250 paced100 paced250)

# One run: server (ngircd or murmhost), workload, round; output in a file.
run_one() {
    local server=$1 name=$2 round=$3 out="$work/$2-$1-$3.txt" rc=0
    local -a args
    read -r -a args <<<"${workload[$name]}"
    if [ -n "$threads" ]; then args+=(--threads "$threads"); fi
    echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >"$out"
    if [ "$server" = ngircd ]; then
        local port
        port=$(free_port) || { log "no free port"; return 1; }
        start_ngircd "$port" || return 1
        timeout -k 20 $((seconds + 120)) "$LOADGEN" "${args[@]}" --seconds "$seconds" \
            --irc "127.0.0.1:$port" --pid "$ng_pid" >>"$out" 2>&1 &
    else
        timeout -k 20 $((seconds + 180)) "$LOADGEN" "${args[@]}" --seconds "$seconds" >>"$out" 2>&1 &
    fi
    loadgen_pid=$!
    wait "$loadgen_pid" || rc=$?
    loadgen_pid=
    [ "$server" = ngircd ] && stop_ngircd
    echo "rc $rc" >>"$out"
    [ "$rc" -eq 0 ] || log "$server $name round $round: murm_loadgen exited $rc (see the table's notes)"
    return 0
}

log "$rounds rounds of ${#order[@]} workloads on both servers, $seconds s of talk each"
for round in $(seq "$rounds"); do
    for name in "${order[@]}"; do
        if [ $((round % 2)) -eq 1 ]; then servers=(ngircd murmhost); else servers=(murmhost ngircd); fi
        for server in "${servers[@]}"; do
            log "round $round: $name on $server"
            run_one "$server" "$name" "$round"
        done
    done
done

# ---------------------------------------------------------------- table
# A figure of one run's output: awk program on the output file.
figure() {
    awk "$2" "$1"
}
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The median over rounds of a figure, printed with a format.
med() {
    local server=$1 name=$2 prog=$3 fmt=$4 r v
    for r in $(seq "$rounds"); do
        v=$(figure "$work/$name-$server-$r.txt" "$prog")
        [ -n "$v" ] && echo "$v"
    done | median | awk -v f="$fmt" '{ if ($1 == "-") print "-"; else printf f "\n", $1 }'
}
# The sum over rounds.
total() {
    local server=$1 name=$2 prog=$3 r
    for r in $(seq "$rounds"); do figure "$work/$name-$server-$r.txt" "$prog"; done |
        awk '{ s += $1 } END { printf "%d\n", s }'
}

P_DPS='/^deliveries\/s/ { print $2 }'
P_CPU='/^host CPU-s \/ 1M/ { print $5 }'
P_USR='/^host CPU-s \/ 1M/ { gsub(/[()]/, ""); print $7 }'
P_SYS='/^host CPU-s \/ 1M/ { gsub(/[()]/, ""); print $10 }'
P_P50='/^latency ms/ { print $4 }'
P_P99='/^latency ms/ { print $8 }'
P_MAX='/^latency ms/ { print $10 }'
P_WRITES='/^write calls/ && $3 ~ /^[0-9.]+$/ { print $3 }'
P_MISS='/^copies missing/ { print $3 }'
P_CUT='/^copies cut/ { print $3 }'
P_GOT='/^copies received/ { print $3 }'
P_LOST='/^clients / { gsub(/[()]/, ""); print ($2 - $3) + $6 }'
P_STEADY='/^host rss/ { print $3 }'
P_PEAK='/^host rss/ { print $(NF - 2) }'
P_FAIL='/^rc / { print ($2 != 0) }'
P_LOAD='/^load average/ { print $3; print $7 } /^load / && NR == 1 { print $2 }'

cell() {  # both servers' cells for one figure
    local name=$1 prog=$2 fmt=$3
    echo "$(med ngircd "$name" "$prog" "$fmt") | $(med murmhost "$name" "$prog" "$fmt")"
}
cpu_cell() {
    local server=$1 name=$2
    echo "$(med "$server" "$name" "$P_CPU" %.3f) ($(med "$server" "$name" "$P_USR" %.3f) / $(med "$server" "$name" "$P_SYS" %.3f))"
}
delivered_cell() {
    local server=$1 name=$2
    echo "$(total "$server" "$name" "$P_GOT") copies, $(total "$server" "$name" "$P_MISS") missing, $(total "$server" "$name" "$P_CUT") cut, $(total "$server" "$name" "$P_LOST") callers lost or not in, $(total "$server" "$name" "$P_FAIL") failed runs"
}

loads=$(for f in "$work"/*.txt; do figure "$f" "$P_LOAD"; done | sort -g)
title() {
    case $1 in
    sat250) echo "saturated, 250 callers, W 16" ;;
    paced100) echo "paced, 100 callers, 10 talkers, 500 lines/s" ;;
    paced250) echo "paced, 250 callers, 10 talkers, 500 lines/s" ;;
    esac
}

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
echo "ngIRCd $("$NGIRCD" --version 2>/dev/null | head -1 | awk '{ print $2 }' | cut -d- -f1), murmhost $(git describe --always --dirty 2>/dev/null || echo '?') Release, murm_loadgen ${threads:-2} threads;"
echo "medians of $rounds rounds, $seconds s of talk each; load average (1 min) during the runs $(echo "$loads" | head -1) to $(echo "$loads" | tail -1)"
echo
echo "| workload | figure | ngIRCd | murmhost |"
echo "|---|---|---|---|"
for name in "${order[@]}"; do
    t=$(title "$name")
    echo "| $t | deliveries/s | $(cell "$name" "$P_DPS" %.0f) |"
    echo "| $t | server CPU-s per 1M deliveries (user / sys) | $(cpu_cell ngircd "$name") | $(cpu_cell murmhost "$name") |"
    echo "| $t | write calls per delivery (syscw) | $(cell "$name" "$P_WRITES" %.3f) |"
    echo "| $t | send → receive p50 / p99 / max ms | $(med ngircd "$name" "$P_P50" %.2f) / $(med ngircd "$name" "$P_P99" %.2f) / $(med ngircd "$name" "$P_MAX" %.1f) | $(med murmhost "$name" "$P_P50" %.2f) / $(med murmhost "$name" "$P_P99" %.2f) / $(med murmhost "$name" "$P_MAX" %.1f) |"
    echo "| $t | server RSS steady / peak MiB | $(med ngircd "$name" "$P_STEADY" %.1f) / $(med ngircd "$name" "$P_PEAK" %.1f) | $(med murmhost "$name" "$P_STEADY" %.1f) / $(med murmhost "$name" "$P_PEAK" %.1f) |"
    echo "| $t | all rounds | $(delivered_cell ngircd "$name") | $(delivered_cell murmhost "$name") |"
done
