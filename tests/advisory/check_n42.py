#!/usr/bin/env python3
"""Reads the N42 exports back with xml.etree, independently of the program, and compares every
count, time, start date and calibrated energy with the data file Save Data wrote for the same
spectra, and validates each file against the N42 schema with xmllint. Usage: check_n42.py WRITER
XMLLINT SCHEMA (the export_n42_writer program, xmllint, the n42.xsd of the tests' data)."""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "http://physics.nist.gov/N42/2011/N42"
START_UTC = 1797872400  # 2026-12-21 17:00:00 UTC, selection i began i minutes later
LABELS = ["1/1", "1/2", "2/2", "1/4", "2/4", "3/4", "4/4"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def q(tag):
    return "{%s}%s" % (NS, tag)


def local(el):
    return el.tag.split("}", 1)[1] if el.tag.startswith("{") else el.tag


def read_blocks(path):
    text = open(path, "rb").read().decode("utf-8")
    lines = text.split("\r\n")
    blocks = {}
    i = 0
    while i + 7 < len(lines):
        if lines[i].startswith("*****-----") and lines[i + 1].startswith("*   "):
            name = lines[i + 1][4:]
            label = lines[i + 2].split("= ", 1)[1]
            n = int(lines[i + 3].split("= ", 1)[1])
            time = float(lines[i + 4].split("= ", 1)[1])
            counts = [float(v) for v in lines[i + 7:i + 7 + n]]
            blocks[(name, label)] = (time, counts)
            i += 7 + n
        else:
            i += 1
    return blocks


def middle_energy(a, b, c, k, d):
    # Channel k (1 = first) of a selection with divisor d holds the event values (k-1)d .. kd-1,
    # numbered (k-1)d+1 .. kd on the display; its energy is that of their middle.
    u = ((k - 1) * d + 1 + k * d) / 2.0
    return a + b * u + c * u * u


def in_order(children, order, where):
    """The children's tags follow the schema's sequence `order` (each tag once or repeated)."""
    pos = 0
    for ch in children:
        tag = local(ch)
        if tag not in order:
            check(False, "%s: unexpected element %s" % (where, tag))
            continue
        idx = order.index(tag)
        check(idx >= pos, "%s: %s out of order" % (where, tag))
        pos = max(pos, idx)


def check_document(path, blocks, calib, expect_keys):
    root = ET.parse(path).getroot()
    check(root.tag == q("RadInstrumentData"), "%s: root is %s" % (path, root.tag))
    check(re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                       root.get("n42DocUUID", "")) is not None, "n42DocUUID " + str(root.get("n42DocUUID")))
    datetime.datetime.fromisoformat(root.get("n42DocDateTime"))
    in_order(list(root), ["RadInstrumentDataCreatorName", "RadInstrumentInformation", "RadDetectorInformation",
                          "EnergyCalibration", "RadMeasurement"], path)
    info = root.find(q("RadInstrumentInformation"))
    check(info is not None and [local(c) for c in info] ==
          ["RadInstrumentManufacturerName", "RadInstrumentModelName", "RadInstrumentClassCode",
           "RadInstrumentVersion"], "RadInstrumentInformation children")
    ids = [el.get("id") for el in root.iter() if el.get("id") is not None]
    check(len(ids) == len(set(ids)), "ids unique")
    for i in ids:
        check(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.-]*", i) is not None, "id %r is an NCName" % i)
    detectors = {d.get("id"): d.findtext(q("RadDetectorName")) for d in root.findall(q("RadDetectorInformation"))}
    for d in root.findall(q("RadDetectorInformation")):
        check([local(c) for c in d] == ["RadDetectorName", "RadDetectorCategoryCode", "RadDetectorKindCode"],
              "detector children")
    calibrations = {}
    for e in root.findall(q("EnergyCalibration")):
        calibrations[e.get("id")] = [float(v) for v in e.findtext(q("CoefficientValues")).split()]
    seen = set()
    for m in root.findall(q("RadMeasurement")):
        in_order(list(m), ["Remark", "MeasurementClassCode", "StartDateTime", "RealTimeDuration", "Spectrum"],
                 m.get("id"))
        check(m.findtext(q("MeasurementClassCode")) == "Foreground", "class code")
        spectra = m.findall(q("Spectrum"))
        if not check(len(spectra) == 1, "one Spectrum per measurement"):
            continue
        s = spectra[0]
        name = detectors.get(s.get("radDetectorInformationReference"))
        remark = s.findtext(q("Remark")) or ""
        label = remark.replace("Data Selection ", "")
        key = (name, label)
        where = "%s %s" % key
        check(key not in seen, where + " twice")
        seen.add(key)
        if not check(key in blocks, where + ": no such block in the data file"):
            continue
        time, counts = blocks[key]
        real = re.fullmatch(r"PT([0-9.]+)S", m.findtext(q("RealTimeDuration")))
        check(real is not None and float(real.group(1)) == time, where + ": real time")
        live = s.findtext(q("LiveTimeDuration"))
        check(live == m.findtext(q("RealTimeDuration")), where + ": live time %r" % live)
        start = datetime.datetime.fromisoformat(m.findtext(q("StartDateTime")))
        check(start.tzinfo is not None, where + ": start date has its zone")
        check(start.timestamp() == START_UTC + 60 * LABELS.index(label), where + ": start date")
        data = s.find(q("ChannelData"))
        check(data.get("compressionCode") == "None", where + ": compression")
        values = [float(v) for v in data.text.split()]
        check(len(values) == len(counts), where + ": %d channels, not %d" % (len(values), len(counts)))
        for k, (got, want) in enumerate(zip(values, counts)):
            if not check(got == want, "%s: channel %d holds %r, not %r" % (where, k, got, want)):
                break
        present, a, b, c = calib[name]
        ref = s.get("energyCalibrationReference")
        if not present:
            check(calibrations.get(ref) == [0.0, 0.0, 0.0], where + ": uncalibrated, refers to %r" % ref)
            continue
        if not check(ref in calibrations, where + ": calibration reference"):
            continue
        coeff = calibrations[ref]
        d = 1 if label == "1/1" else int(label[2])
        for x in (0, 1, 100, len(counts) - 1):
            e = sum(cf * x ** p for p, cf in enumerate(coeff))
            want = middle_energy(a, b, c, x + 1, d)
            check(abs(e - want) <= 1e-9 * max(1.0, abs(want)), "%s: energy of channel %d is %r, not %r"
                  % (where, x, e, want))
    check(seen == set(expect_keys), "%s: exported %s, expected %s" % (path, sorted(seen), sorted(expect_keys)))


def validate(xmllint, schema, path):
    r = subprocess.run([xmllint, "--noout", "--schema", schema, path], capture_output=True, text=True)
    check(r.returncode == 0, "%s does not validate against the N42 schema: %s" % (path, r.stderr.strip()))


def main():
    writer, xmllint, schema = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([writer, tmp], check=True)
        blocks = read_blocks(os.path.join(tmp, "all.dat"))
        calib = {}
        for line in open(os.path.join(tmp, "calib.txt"), encoding="utf-8"):
            name, present, a, b, c = line.rstrip("\n").split("|")
            calib[name] = (present == "1", float(a), float(b), float(c))
        check(len(blocks) == 10, "the data file holds %d blocks" % len(blocks))
        for f in ("all.n42", "one.n42"):
            validate(xmllint, schema, os.path.join(tmp, f))
        check_document(os.path.join(tmp, "all.n42"), blocks, calib, blocks.keys())
        check_document(os.path.join(tmp, "one.n42"), blocks, calib, [("USB_ADC_0002 [Chain(1)]", "2/2")])
    for f in failures[:40]:
        print("FAIL:", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("N42 read back: every count, time, start date and energy matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
