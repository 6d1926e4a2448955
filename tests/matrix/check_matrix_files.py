#!/usr/bin/env python3
"""Reads the matrix files back with NumPy and the standard library, independently of the program:
the companion file of Save Data (every record of both saves), the .npy and the CSV exports, each
compared cell by cell with the cells the program held. Usage: check_matrix_files.py WRITER."""
import csv
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def expected(path):
    """{name: (nx, ny, events, dense uint32 array [y, x])}"""
    out = {}
    current = None
    with open(path) as f:
        for line in f:
            if line.startswith("matrix "):
                name, dims = line[len("matrix "):].rstrip("\n").split("\t")
                nx, ny, events = (int(v) for v in dims.split())
                current = numpy.zeros((ny, nx), dtype=numpy.uint32)
                out[name] = (nx, ny, events, current)
            else:
                x, y, n = (int(v) for v in line.split())
                current[y, x] = n
    return out


def companion(path):
    """The records of the companion file, in file order: (header dict, dense array)."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"ORVMTX01", "the companion file starts with its magic")
    at, records = 8, []
    while at < len(data):
        check(data[at:at + 4] == b"MTRX", "record at %d starts with MTRX" % at)
        (n,) = struct.unpack_from("<I", data, at + 4)
        header = json.loads(data[at + 8:at + 8 + n].decode("utf-8"))
        at += 8 + n
        cells = numpy.frombuffer(data, dtype=[("x", "<u2"), ("y", "<u2"), ("n", "<u4")], count=header["cells"],
                                 offset=at)
        at += 8 * header["cells"]
        dense = numpy.zeros((header["y_channels"], header["x_channels"]), dtype=numpy.uint32)
        dense[cells["y"], cells["x"]] = cells["n"]
        check(numpy.all(cells["n"] > 0), "the companion file holds non-zero cells only")
        records.append((header, dense))
    return records


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([writer, d], check=True)
        saves = [expected(os.path.join(d, "expected%d.txt" % i)) for i in (1, 2)]
        records = companion(os.path.join(d, "run.001.mtx"))
        check(len(records) == 4, "two matrices in each of two saves: %d records" % len(records))
        for i, (header, dense) in enumerate(records):
            want = saves[i // 2]
            name = header["name"]
            if not check(name in want, "record %d names a matrix of save %d: %r" % (i, i // 2 + 1, name)):
                continue
            nx, ny, events, cells = want[name]
            check((header["x_channels"], header["y_channels"]) == (nx, ny), "%s: dimensions" % name)
            check(header["events"] == events, "%s: events %s, not %s" % (name, header["events"], events))
            check(header["data_log"] == "run.001", "%s: data log %r" % (name, header["data_log"]))
            check(numpy.array_equal(dense, cells), "%s in save %d: cells differ" % (name, i // 2 + 1))
            check(cells.sum() > 0, "%s: has counts" % name)
        final = saves[1]
        for stem, name in (("gege", "Ge Ge"), ("gated", "Gated")):
            nx, ny, _, cells = final[name]
            a = numpy.load(os.path.join(d, stem + ".npy"))
            check(a.dtype == numpy.uint32 and a.shape == (ny, nx), "%s.npy: %s %s" % (stem, a.dtype, a.shape))
            check(numpy.array_equal(a, cells), "%s.npy: cells differ" % stem)
            dense = numpy.zeros((ny, nx), dtype=numpy.uint32)
            with open(os.path.join(d, stem + ".csv"), newline="") as f:
                rows = list(csv.reader(f))
            check(rows[0] == ["x", "y", "count"], "%s.csv: header %r" % (stem, rows[0]))
            for x, y, n in rows[1:]:
                check(int(n) > 0, "%s.csv: a zero cell" % stem)
                dense[int(y), int(x)] = int(n)
            check(numpy.array_equal(dense, cells), "%s.csv: cells differ" % stem)
    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
