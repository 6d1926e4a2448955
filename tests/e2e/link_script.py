"""The controlling program of the link end-to-end test: a start-wait-stop-save run with the orv
module, then a refused Start. Prints what the test checks, one item per line."""
import sys

import orv

with orv.connect("OrvSim", timeout=60) as o:
    print("ZERO", o.zero())
    print("NEWFILE", o.new_file())
    print("START", o.start())
    st = o.wait_for(seconds=1.2)
    print("WAITED", st["elapsed_s"])
    try:
        o.start()
        print("SECOND START NOT REFUSED")
    except orv.Refused as e:
        print("REFUSED", e.status)
    print("STOP", o.stop())
    print("SAVE", o.save())
    st = o.status()
    print("RUNNING", st["running"])
    print("DATALOG", st["datalog"])
    counts = o.spectrum("USB_ADC_0001")
    print("SELECTION", counts.selection)
    print("TIME", repr(counts.time))
    print("COUNTS", " ".join(str(c) for c in counts))
    try:
        o.spectrum("NoSuchSpectrum")
        print("UNKNOWN SPECTRUM NOT REFUSED")
    except orv.Refused as e:
        print("UNKNOWN", e.status)
    try:
        o.wait_for(seconds=1)
        print("WAIT WHILE STOPPED NOT REFUSED")
    except orv.OrvError as e:
        print("NOTRUNNING", e)
try:
    orv.connect("NoSuchService")
    print("NO SERVICE NOT REPORTED")
except orv.NotRunning:
    print("NOSERVICE")
sys.exit(0)
