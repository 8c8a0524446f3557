#!/usr/bin/env python3
"""What SSH key exchanges cost the host's one loop thread.

N OpenSSH clients without an account connect in a loop (each from its own
loopback /24, so that the per-address limits do not turn them away); each
does a key exchange, is refused and starts again. Meanwhile a plain telnet
caller from another address sends an empty line at the User-id prompt and
times the prompt's return. Prints the round trips with and without the
clients, the key exchanges done and the host's CPU time per exchange.

  bench/ssh_kex_stall.py --pid PID --port TELNET --ssh-port SSH
                         [--clients 12] [--seconds 20] [--kex ALGORITHM]

Loopback only; every loop ends after --seconds.
"""
import argparse
import os
import socket
import statistics
import subprocess
import threading
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def round_trips(port, seconds, source):
    """Round trips of an empty line at the User-id prompt, in seconds."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = b""
    deadline = time.monotonic() + 10
    while b"User-id:" not in buf and time.monotonic() < deadline:
        buf += s.recv(4096)
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t0 = time.monotonic()
        s.sendall(b"\r\n")
        buf = b""
        while b"User-id:" not in buf:
            chunk = s.recv(4096)
            if not chunk:
                s.close()
                return times
            buf += chunk
        times.append(time.monotonic() - t0)
        time.sleep(0.05)
    s.close()
    return times


def caller_loop(ssh_port, source, kex, stop, done):
    args = ["ssh", "-F", "/dev/null", "-b", source, "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=QUIET", "-o", "ConnectTimeout=10",
            "-p", str(ssh_port)]
    if kex:
        args += ["-o", f"KexAlgorithms={kex}"]
    args += ["nobody@127.0.0.1", "true"]
    while not stop.is_set():
        r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=30)
        # Refused for want of a password: the key exchange was done.
        if b"Permission denied" in r.stderr or r.returncode == 255:
            done.append(1)


def summary(name, times):
    if not times:
        return f"{name}: no round trip"
    q = statistics.quantiles(times, n=10)
    return (f"{name}: {len(times)} round trips, median {statistics.median(times) * 1000:.1f} ms, "
            f"p90 {q[8] * 1000:.1f} ms, max {max(times) * 1000:.1f} ms")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--ssh-port", type=int, required=True)
    ap.add_argument("--clients", type=int, default=12)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--kex", default="", help="KexAlgorithms the clients ask for (default: the client's own)")
    a = ap.parse_args()

    print(summary("idle", round_trips(a.port, 5, "127.0.200.1")))
    stop = threading.Event()
    done = []
    threads = [threading.Thread(target=caller_loop, args=(a.ssh_port, f"127.0.{10 + i}.1", a.kex, stop, done))
               for i in range(a.clients)]
    cpu0 = cpu_seconds(a.pid)
    for t in threads:
        t.start()
    times = round_trips(a.port, a.seconds, "127.0.201.1")
    stop.set()
    for t in threads:
        t.join()
    cpu = cpu_seconds(a.pid) - cpu0
    print(summary(f"{a.clients} SSH clients ({a.kex or 'client default'})", times))
    n = len(done)
    print(f"key exchanges: {n}, host CPU {cpu:.2f} s, {cpu / n * 1000 if n else 0:.1f} ms each")


if __name__ == "__main__":
    main()
