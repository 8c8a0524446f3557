#!/usr/bin/env python3
"""Admission under a flood, measured by hand against a running host.

Attacker addresses 127.10.N.7 (each in a /24 of its own) hold silent
connections spread over the telnet, SSH and web ports and open them again
as soon as the host closes them; meanwhile a real caller from a fresh
address (127.200.T.9) logs in over telnet, answering the option offers as
a telnet client does, again and again, for the given
seconds. Prints the logins out of the tries, and how many of them reached
the menu within 5 s.

  admission_flood.py TELNET_PORT SSH_PORT WEB_PORT USERID PASSWORD ADDRESSES [SECONDS] [stall]

A port of 0 is left out. With "stall", each attacking connection first
sends a telnet option answer (IAC WONT ECHO) and then stalls: no longer
silent, stopped mid-handshake. Every wait is bounded.
"""
import selectors
import socket
import sys
import time


def open_from(addr, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.setsockopt(socket.IPPROTO_IP, 24, 1)  # IP_BIND_ADDRESS_NO_PORT
    s.bind((addr, 0))
    try:
        s.connect((("127.0.0.1"), port))
    except BlockingIOError:
        pass
    return s


class Flood:
    def __init__(self, ports, addresses, per_address=4, stall=False):
        self.stall = stall
        self.sel = selectors.DefaultSelector()
        self.slots = []
        for i in range(addresses):
            for j in range(per_address):
                self.slots.append((f"127.10.{i}.7", ports[(i * per_address + j) % len(ports)]))
        self.socks = [None] * len(self.slots)
        self.reconnects = 0
        for k in range(len(self.slots)):
            self._open(k)

    def _open(self, k):
        addr, port = self.slots[k]
        try:
            s = open_from(addr, port)
        except OSError:
            self.socks[k] = None
            return
        self.socks[k] = s
        self.sel.register(s, selectors.EVENT_READ, k)
        self.pending = getattr(self, "pending", set())
        if self.stall and port == self.slots[0][1]:  # telnet connections only
            self.pending.add(k)
        self.reconnects += 1

    def step(self, timeout):
        for key, _ in self.sel.select(timeout):
            k = key.data
            s = self.socks[k]
            if k in self.pending:
                self.pending.discard(k)
                try:
                    s.send(b"\xff\xfc\x01")
                except OSError:
                    pass
            try:
                data = s.recv(4096)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                self.sel.unregister(s)
                s.close()
                self._open(k)
        for k, s in enumerate(self.socks):
            if s is None:
                self._open(k)


def telnet_answers(data):
    """What a telnet client answers to the option offers in data: DO for
    WILL, WONT for DO (as a client that takes the host's echo does)."""
    out = bytearray()
    for i in range(len(data) - 2):
        if data[i] == 0xFF and data[i + 1] in (0xFB, 0xFD):
            out += bytes([0xFF, 0xFD if data[i + 1] == 0xFB else 0xFC, data[i + 2]])
    return bytes(out)


def log_in(port, src, userid, password, flood, budget=5.0):
    """True when the caller reached the menu; with the time it took."""
    start = time.monotonic()
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.bind((src, 0))
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    got = b""
    steps = [(b"User-id:", userid), (b"Password:", password), (b"Main Menu -- your choice:", "X")]
    try:
        for want, answer in steps:
            while want not in got:
                if time.monotonic() - start > budget:
                    return False, time.monotonic() - start
                flood.step(0.005)
                try:
                    chunk = s.recv(65536)
                    if not chunk:
                        return False, time.monotonic() - start
                    got += chunk
                    s.sendall(telnet_answers(chunk))
                except BlockingIOError:
                    pass
                except OSError:
                    return False, time.monotonic() - start
            got = b""
            s.sendall((answer + "\r\n").encode())
        return True, time.monotonic() - start
    finally:
        s.close()


def main():
    telnet, ssh, web = (int(x) for x in sys.argv[1:4])
    userid, password, addresses = sys.argv[4], sys.argv[5], int(sys.argv[6])
    seconds = float(sys.argv[7]) if len(sys.argv) > 7 else 20.0
    stall = len(sys.argv) > 8 and sys.argv[8] == "stall"
    ports = [p for p in (telnet, ssh, web) if p > 0]
    flood = Flood(ports, addresses, stall=stall)
    warm = time.monotonic() + 2.0
    while time.monotonic() < warm:
        flood.step(0.01)
    tries = logins = quick = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and tries < 1000:
        ok, took = log_in(telnet, f"127.200.{tries % 250}.{9 + tries // 250}", userid, password, flood)
        tries += 1
        logins += ok
        quick += ok and took <= 5.0
        pause = time.monotonic() + 0.05
        while time.monotonic() < pause:
            flood.step(0.01)
    print(f"{addresses} addresses{' (stalling)' if stall else ''}: {logins}/{tries} logins, {quick} within 5 s; "
          f"flood reconnections {flood.reconnects}")


if __name__ == "__main__":
    main()
