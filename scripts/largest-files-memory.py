#!/usr/bin/env python3
"""Peak memory of OrvSim on the largest files it accepts.

Installs the build given as the first argument into a scratch folder and starts OrvSim offscreen
on a bench of 64 modules (8 chains of 8) whose replay files hold the bench's 256 MB of replay
bytes, a GateSet file with 4096 GateSets filling 512 target spectra, and a configuration file of
16 MB; then runs, stops, opens a data log, saves and exports N42, printing the program's VmHWM
(peak resident memory) after each step. REPLAY_MB and CFG_MB change the two sizes.

    python3 scripts/largest-files-memory.py build-rel
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    root = tempfile.mkdtemp(prefix="orv-memory-")
    try:
        run(build, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run(build, root):
    prefix = os.path.join(root, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    b = os.path.join(prefix, "bin")
    cfg = os.path.join(b, "OrvSimCfg")
    gst = os.path.join(b, "OrvSimGst")
    os.makedirs(cfg, exist_ok=True)
    os.makedirs(gst, exist_ok=True)
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
               XDG_STATE_HOME=home + "/.local/state", QT_QPA_PLATFORM="offscreen")

    per = int(os.environ.get("REPLAY_MB", "256")) * (1 << 20) // 64
    per -= per % 4
    rng = random.Random(1)
    bench = ""
    conf = "[Orv]\r\n\r\nDDE_Mode = 0\r\n\r\n[OrvModCfg]\r\n\r\n"
    for chain in range(8):
        for mid in range(1, 9):
            i = chain * 8 + mid - 1
            serial = "USB_ADC_%04d" % (i + 1)
            one = b"".join(struct.pack("<H", ((mid - 1) << 13) | rng.randrange(8192)) for _ in range(4096))
            with open(os.path.join(cfg, serial + ".bin"), "wb") as f:
                f.write((one * (per // len(one) + 1))[:per])
            bench += "[module]\nserial = %s\nid = %d\nsource = replay\nreplay = %s.bin\n" % (serial, mid, serial)
            if mid < 8:
                bench += "behind = USB_ADC_%04d\n" % (i + 2)
            conf += "OrvModCfg(%d) = %s, %d, %d, 8, 00, 0, 0, 1\r\n" % (i, serial, chain + 1, mid)
    conf += "\r\nOrvChain = 1\r\n\r\n[Display]\r\n\r\n"
    pad = int(os.environ.get("CFG_MB", "16")) * (1 << 20) - len(conf) - 10
    conf += "; padding\r\n" * max(0, pad // 11)
    with open(os.path.join(cfg, "OrvSim.bench"), "w") as f:
        f.write(bench)
    with open(os.path.join(cfg, "OrvSim.cfg"), "w", newline="") as f:
        f.write(conf)
    g = "E\r\nC 1\r\nP 1\r\n" + "".join("F 1, S 'T%d'\r\n" % k for k in range(512))
    g += "".join("F 1, S 'T%d', B (1, 1, 100)\r\n" % (k % 512) for k in range(4096 - 512))
    with open(os.path.join(gst, "OrvSim.gst"), "w", newline="") as f:
        f.write(g)
    print("bench: 64 modules, %d MB of replay bytes; configuration: %d bytes; GateSet file: %d bytes, 4096 GateSets, "
          "512 target spectra" % (per * 64 >> 20, len(conf), len(g)))

    with open(os.path.join(root, "orvsim.log"), "w") as log:
        p = subprocess.Popen([os.path.join(b, "OrvSim")], env=env, stdout=subprocess.DEVNULL, stderr=log)
    advise = [os.path.join(b, "orv-advise"), "--service", "OrvSim"]

    def ask(*args):
        return subprocess.run(advise + list(args), env=env, capture_output=True, text=True).stdout.strip()

    def memory(when):
        with open("/proc/%d/status" % p.pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        print("%-28s VmHWM %s  VmRSS %s" % (when, fields["VmHWM"].strip(), fields["VmRSS"].strip()))

    try:
        start = time.time()
        while subprocess.run(advise + ["ADVISORY="], env=env, capture_output=True).returncode != 0:
            if time.time() - start > 120 or p.poll() is not None:
                raise SystemExit("OrvSim did not come up")
            time.sleep(0.5)
        memory("started (%.1f s)" % (time.time() - start))
        status = ask("status")
        print("modules %d, GateSets %d" % (status.count('"serial"'), status.count('"accepted"')))
        ask("ADVISORY=4")
        time.sleep(8)
        memory("after 8 s of acquisition")
        for a in ("ADVISORY=5", "ADVISORY=7", "ADVISORY=8"):
            ask(a)
        ask("export", "n42", os.path.join(root, "all.n42"))
        memory("after save data and export")
    finally:
        p.terminate()
        print("exit code", p.wait(60))


if __name__ == "__main__":
    main()
