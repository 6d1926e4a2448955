"""The orv Python module against a scripted stand-in for the program's link: which socket it finds,
the request lines it sends, and how every kind of reply comes back (value or exception)."""
import os
import socket
import stat
import tempfile
import threading
import unittest

import orv


class FakeLink:
    """Serves a socket under `folder`: each connection reads one request line and gets the next
    scripted reply (None: the connection is closed without a reply)."""

    def __init__(self, folder, service="OrvTest"):
        self.path = os.path.join(folder, "orv-%s.advisory" % service)
        self.replies = []
        self.requests = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                data = b""
                while b"\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                self.requests.append(data.decode())
                reply = self.replies.pop(0) if self.replies else None
                if reply is not None:
                    conn.sendall(reply.encode() + b"\n")

    def close(self):
        self.server.close()


class OrvModuleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.runtime = os.path.join(self.tmp.name, "run")
        os.mkdir(self.runtime, 0o700)
        self.saved = {k: os.environ.get(k) for k in ("XDG_RUNTIME_DIR", "TMPDIR")}
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        self.link = FakeLink(self.runtime)
        self.o = orv.Orv("OrvTest", timeout=10)

    def tearDown(self):
        self.link.close()
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        self.tmp.cleanup()

    def test_socket_is_found_as_orv_advise_finds_it(self):
        self.assertEqual(orv.socket_path("OrvTest"), self.link.path)
        self.assertEqual(orv.socket_path("Orv Sim/1"), os.path.join(self.runtime, "orv-Orv%20Sim%2F1.advisory"))
        # A runtime folder open to others is not used.
        os.chmod(self.runtime, 0o755)
        tmp = os.path.join(self.tmp.name, "tmp")
        os.mkdir(tmp)
        os.environ["TMPDIR"] = tmp
        usual = "/run/user/%d" % os.getuid()
        try:
            st = os.lstat(usual)
            usual_private = stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and st.st_mode & 0o077 == 0
        except OSError:
            usual_private = False
        if usual_private:
            self.assertEqual(os.path.dirname(orv.socket_path("OrvTest")), usual)
            return
        with self.assertRaises(orv.NotRunning):
            orv.socket_path("OrvTest")  # no private folder under TMPDIR yet
        private = os.path.join(tmp, "orv-%d" % os.getuid())
        os.mkdir(private, 0o700)
        self.assertEqual(orv.socket_path("OrvTest"), os.path.join(private, "orv-OrvTest.advisory"))

    def test_replies_become_values_or_exceptions_with_the_status_text(self):
        cases = [
            (lambda: self.o.zero(), "EXECUTE OrvF ADVISORY=3\n", "OK Advisory 3", "Advisory 3", None),
            (lambda: self.o.start(), "EXECUTE OrvF ADVISORY=4\n", "FAILED No Enabled Devices",
             "No Enabled Devices", orv.Failed),
            (lambda: self.o.stop(), "EXECUTE OrvF ADVISORY=5\n", "REFUSED Disabled Advisory 2 ignored.",
             "Disabled Advisory 2 ignored.", orv.Refused),
            (lambda: self.o.save(), "EXECUTE OrvF ADVISORY=8\n", "ERR line too long", "line too long",
             orv.LinkError),
            (lambda: self.o.new_file(), "EXECUTE OrvF ADVISORY=7\n", "HELLO THERE", "", orv.LinkError),
            (lambda: self.o.new_file(), "EXECUTE OrvF ADVISORY=7\n", None, "", orv.LinkError),
            (lambda: self.o.status(), "STATUS\n", '{"ok":false,"error":"busy"}', "busy", orv.Refused),
            (lambda: self.o.status(), "STATUS\n", "[1,2]", "", orv.LinkError),
            (lambda: self.o.status(), "STATUS\n", '{"ok":true,"running":', "", orv.LinkError),
            (lambda: self.o.set_datalog("/data/run.000"), "SET DATALOG /data/run.000\n",
             '{"ok":true,"next":"/data/run.001"}', None, None),
            (lambda: self.o.export("csv", "/data/my run.csv", "Ge Sum", "1/2"),
             'EXPORT csv "/data/my run.csv" "Ge Sum" 1/2\n', '{"ok":true,"files":["/data/my run.csv"]}', None,
             None),
            (lambda: self.o.set_presets(real_time=60, save=True), "SET PRESET REALTIME=60.0 SAVE=1\n",
             '{"ok":true,"presets":{"real_time_s":60}}', None, None),
            (lambda: self.o.export("spe", "/data/x.spe", "USB_ADC_0001", "1/1", replace=True),
             "EXPORT REPLACE spe /data/x.spe USB_ADC_0001 1/1\n", '{"ok":true,"files":["/data/x.spe"]}', None, None),
            (lambda: self.o.export("n42", "/data/x.n42"), "EXPORT n42 /data/x.n42\n",
             '{"ok":false,"error":"Cannot write /data/x.n42"}', "Cannot write /data/x.n42", orv.Refused),
        ]
        for call, request, reply, status, error in cases:
            with self.subTest(request=request, reply=reply):
                self.link.replies = [reply]
                self.link.requests.clear()
                if error is None:
                    result = call()
                    if status is not None:
                        self.assertEqual(result, status)
                else:
                    with self.assertRaises(error) as caught:
                        call()
                    self.assertEqual(caught.exception.status, status)
                self.assertEqual(self.link.requests, [request])
        self.assertTrue(issubclass(orv.Refused, orv.OrvError) and issubclass(orv.NotRunning, orv.LinkError))

    def test_spectrum_carries_its_counts_and_time(self):
        self.link.replies = ['{"ok":true,"name":"Ge_Sum","selection":"1/2","length":3,"time":2.5,"counts":[0,17,4]}']
        counts = self.o.spectrum("ge_sum", "1/2")
        self.assertEqual(self.link.requests, ["SPECTRUM ge_sum 1/2\n"])
        self.assertEqual(list(counts), [0, 17, 4])
        self.assertEqual((counts.name, counts.selection, counts.time), ("Ge_Sum", "1/2", 2.5))
        with self.assertRaises(ValueError):
            self.o.spectrum("Ge_Sum", "2")
        with self.assertRaises(ValueError):
            self.o.advise("ADVISORY=3\nADVISORY=4")

    def test_peaks_and_fit_send_their_words_and_return_the_reply(self):
        self.link.replies = ['{"ok":true,"name":"Ge Sum","peaks":[{"channel":100.5,"energy":null}]}',
                             '{"ok":true,"chi2":30.5,"ndf":33,"peaks":[{"area":5012.0,"area_sigma":74.1}]}',
                             '{"ok":false,"error":"FIT: The region (channels 8 to 8) is not a region"}']
        found = self.o.peaks("Ge Sum", "1/2", threshold=5, fwhm=4)
        self.assertEqual(found["peaks"][0]["channel"], 100.5)
        fit = self.o.fit("Ge Sum", 80, 120, n=2, selection="1/2", background="quadratic", tail=True)
        self.assertEqual(fit["peaks"][0]["area"], 5012.0)
        with self.assertRaises(orv.Refused) as caught:
            self.o.fit("USB_ADC_0001", 8, 8)
        self.assertIn("is not a region", caught.exception.status)
        self.assertEqual(self.link.requests, [
            'PEAKS "Ge Sum" 1/2 THRESHOLD=5.0 FWHM=4.0\n',
            'FIT "Ge Sum" 80 120 2 1/2 BACKGROUND=quadratic TAIL=1\n',
            "FIT USB_ADC_0001 8 8\n"])
        with self.assertRaises(ValueError):
            self.o.peaks('a"b')

    def test_formats_asks_the_program(self):
        self.link.replies = ['{"ok":true,"formats":[{"name":"csv","caption":"CSV","one_file":false}]}']
        self.assertEqual(self.o.formats(), [{"name": "csv", "caption": "CSV", "one_file": False}])
        self.assertEqual(self.link.requests, ["FORMATS\n"])

    def test_log_asks_for_the_newest_lines(self):
        line = '{"time":"2027-01-04 09:15:02.118","level":"error","area":"acquisition","text":"module X failed"}'
        self.link.replies = ['{"ok":true,"lines":[%s]}' % line, '{"ok":true,"lines":[]}']
        lines = self.o.log(5)
        self.assertEqual(lines, [{"time": "2027-01-04 09:15:02.118", "level": "error", "area": "acquisition",
                                  "text": "module X failed"}])
        self.assertEqual(self.o.log(), [])
        self.assertEqual(self.link.requests, ["LOG 5\n", "LOG\n"])
        for bad in (0, -1, 2.5, True, "3"):
            with self.assertRaises(ValueError):
                self.o.log(bad)

    def test_matrix_comes_as_rows_read_window_by_window_when_large(self):
        self.link.replies = ['{"ok":true,"name":"Ge Ge","x_channels":3,"y_channels":2,"cells":[[1,0,2],[0,5,4294967295]]}']
        m = self.o.matrix("ge ge")
        self.assertEqual(self.link.requests, ["MATRIX ge ge\n"])
        self.assertEqual([list(map(int, r)) for r in m], [[1, 0, 2], [0, 5, 4294967295]])
        # 65536 cells a reply: 256 columns take 256 rows at a time.
        rows = lambda y0, n: "[" + ",".join("[" + ",".join(str(y * 1000 + x) for x in range(256)) + "]"
                                            for y in range(y0, y0 + n)) + "]"
        self.link.requests.clear()
        self.link.replies = ['{"ok":true,"name":"Big","x_channels":256,"y_channels":300,"cells_left_out":"..."}',
                             '{"ok":true,"cells":%s}' % rows(0, 256), '{"ok":true,"cells":%s}' % rows(256, 44)]
        big = self.o.matrix("big")
        self.assertEqual(self.link.requests, ["MATRIX big\n", "MATRIX Big 0 0 255 255\n", "MATRIX Big 0 256 255 299\n"])
        self.assertEqual(len(big), 300)
        self.assertEqual(int(big[299][7]), 299007)
        self.link.replies = ['{"ok":true,"name":"Bad","x_channels":2,"y_channels":2,"cells":[[1,2]]}']
        with self.assertRaises(orv.LinkError):
            self.o.matrix("Bad")
        try:
            import numpy
        except ImportError:
            return
        self.assertIsInstance(m, numpy.ndarray)
        self.assertEqual((m.dtype, m.shape), (numpy.uint32, (2, 3)))

    def test_wait_for_follows_the_program_clock(self):
        status = '{"ok":true,"running":%s,"run_state":"%s","elapsed_s":%s,"status":"s"}'
        self.link.replies = [status % ("true", "running", "0.5"), status % ("true", "running", "1.25")]
        st = self.o.wait_for(seconds=1.0, poll=0.01)
        self.assertEqual(st["elapsed_s"], 1.25)
        self.assertEqual(self.link.requests, ["STATUS\n", "STATUS\n"])
        self.link.replies = [status % ("false", "stopped", "3.0")]
        with self.assertRaises(orv.OrvError):
            self.o.wait_for(seconds=10, poll=0.01)

    def test_no_program_is_not_running(self):
        with self.assertRaises(orv.NotRunning):
            orv.connect("Nobody", timeout=5)
        self.link.replies = ['{"ok":true,"running":false}']
        with orv.connect("OrvTest", timeout=5) as o:
            self.assertEqual(o.service, "OrvTest")


if __name__ == "__main__":
    unittest.main()
