#!/usr/bin/env python3
"""A controlling program for Orv over its advisory link, with the Python standard library only.

    python3 orv_advise_example.py [--service OrvSim] [--seconds 60]

Opens a new data-log file, acquires for the given time, stops and saves the spectra into the log.
The protocol is described in README.md beside this file.
"""
import argparse
import os
import socket
import sys


def socket_path(service):
    encoded = "".join(c if (c.isascii() and c.isalnum()) or c in "._-" else "%%%02X" % b
                      for c, b in ((chr(b), b) for b in service.encode()))
    def private(folder):
        try:
            st = os.lstat(folder)
        except OSError:
            return False
        import stat
        return stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and st.st_mode & 0o077 == 0

    for folder in (os.environ.get("XDG_RUNTIME_DIR", "").rstrip("/"), "/run/user/%d" % os.getuid()):
        if folder.startswith("/") and private(folder):
            return os.path.join(folder, "orv-%s.advisory" % encoded)
    tmp = os.environ.get("TMPDIR", "/tmp")
    tmp = tmp if tmp.startswith("/") else "/tmp"
    return os.path.join(tmp, "orv-%d" % os.getuid(), "orv-%s.advisory" % encoded)


class Orv:
    def __init__(self, service="Orv"):
        self.service = service

    def advise(self, execute):
        """Sends one execute string; returns (reply word, status text).

        The word is OK (carried out and done), FAILED (carried out, but it failed: nothing started,
        no file made, nothing saved) or REFUSED (not carried out).

        One connection per execute, as orv-advise does: Orv closes a connection that stays idle
        for more than a minute, and a measurement waits longer than that between its steps."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            try:
                sock.connect(socket_path(self.service))
            except OSError as e:
                raise SystemExit("no Orv is running under the service name %r (%s)" % (self.service, e))
            sock.sendall(b"EXECUTE OrvF " + execute.encode() + b"\n")
            with sock.makefile("rb") as reader:
                line = reader.readline()
        if not line:
            raise SystemExit("the link closed before Orv acknowledged %r" % execute)
        word, _, text = line.rstrip(b"\r\n").decode(errors="replace").partition(" ")
        if word == "ERR":
            raise SystemExit("Orv rejected the request: " + text)
        if word not in ("OK", "FAILED", "REFUSED"):
            raise SystemExit("garbled reply from Orv: %r" % line)
        print(word, text)
        return word, text

    def step(self, execute, what):
        """Sends one execute string and stops the run unless it was carried out and done."""
        word, text = self.advise(execute)
        if word != "OK":
            sys.exit("%s %s: %s" % (what, "failed" if word == "FAILED" else "was refused", text))
        return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", default="Orv")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    import time
    orv = Orv(args.service)
    orv.step("ADVISORY=7", "New File")             # the next numbered data-log file
    orv.step("ADVISORY=4", "Start")                # start
    time.sleep(args.seconds)
    orv.step("ADVISORY=5", "Stop")                 # stop
    orv.step("ADVISORY=8", "Save Data")            # save all spectra into the log, whole or not at all


if __name__ == "__main__":
    main()
