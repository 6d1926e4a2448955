"""Remote control of a running Orv over its advisory link, with the Python standard library only.

    import orv
    with orv.connect("OrvSim") as o:
        o.zero()
        o.new_file()
        o.start()
        o.wait_for(seconds=5)
        o.stop()
        o.save()
        st = o.status()
        counts = o.spectrum("USB_ADC_0001")

Every step that Orv refuses raises Refused, one that it carried out but that failed raises Failed;
both carry Orv's status text in `status`. The link itself is described in README.md beside
orv-advise (platform/advise/README.md in the source tree).
"""
import json
import os
import socket
import stat
import struct
import time

__all__ = ["connect", "Orv", "Spectrum", "OrvError", "Refused", "Failed", "LinkError", "NotRunning"]

_TOPIC = "OrvF"
_MAX_LINE_BYTES = 1024
_MAX_REPLY_BYTES = 8 * 1024 * 1024
# The most cells one MATRIX reply holds.
_MATRIX_REPLY_CELLS = 65536
_SUN_PATH_BYTES = 108


class OrvError(Exception):
    """Something Orv did not do. `status` is the program's own text (its status line or its
    error message); `reply` the whole reply line."""

    def __init__(self, message, status="", reply=""):
        super().__init__(message)
        self.status = status
        self.reply = reply


class Refused(OrvError):
    """Orv refused the request: busy, disabled, not implemented, a bad spectrum name or value."""


class Failed(OrvError):
    """The advisory was carried out but failed: nothing started, no data-log file, nothing saved."""


class LinkError(OrvError):
    """The link failed: the request was rejected, the reply was garbled or the connection lost."""


class NotRunning(LinkError):
    """No Orv answers under that service name."""


class Spectrum(list):
    """The counts of one data selection, exactly the numbers Save Data writes for it, with its
    `name`, `selection` ("1/1" ... "4/4") and acquisition `time` in seconds."""

    def __init__(self, counts, name, selection, time_s):
        super().__init__(counts)
        self.name = name
        self.selection = selection
        self.time = time_s


def _encode_service(service):
    out = []
    for b in service.encode():
        c = chr(b)
        out.append(c if (c.isascii() and c.isalnum()) or c in "._-" else "%%%02X" % b)
    return "".join(out)


def _private_folder(folder):
    """A real folder (not a link to one) of this user, closed to group and others."""
    try:
        st = os.lstat(folder)
    except OSError:
        return False
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and st.st_mode & 0o077 == 0


def _strip_slashes(path):
    while len(path) > 1 and path.endswith("/"):
        path = path[:-1]
    return path


def socket_path(service):
    """The socket of `service`, found the way orv-advise finds it."""
    if not service:
        raise NotRunning("the service name is empty")
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    folder = None
    if runtime.startswith("/") and _private_folder(_strip_slashes(runtime)):
        folder = _strip_slashes(runtime)
    elif _private_folder("/run/user/%d" % os.getuid()):
        folder = "/run/user/%d" % os.getuid()
    else:
        tmp = os.environ.get("TMPDIR", "")
        base = _strip_slashes(tmp if tmp.startswith("/") else "/tmp")
        candidate = "%s/orv-%d" % (base, os.getuid())
        if not _private_folder(candidate):
            raise NotRunning("no Orv is running under the service name %r (no private folder for the "
                             "advisory link: %s)" % (service, candidate))
        folder = candidate
    path = "%s/orv-%s.advisory" % (folder, _encode_service(service))
    if len(os.fsencode(path)) >= _SUN_PATH_BYTES:
        raise NotRunning("the socket path %s is too long for a local socket" % path)
    return path


class Orv:
    """One running Orv. Each request goes over a connection of its own, as orv-advise does: Orv
    closes a connection that stays idle for a minute, and a run waits longer than that."""

    def __init__(self, service="Orv", timeout=None):
        self.service = service
        self.timeout = timeout

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    # ---- the link ----

    def _request(self, line):
        data = line.encode() + b"\n"
        if b"\n" in data[:-1] or b"\r" in data:
            raise ValueError("a request must be one line: %r" % line)
        if len(data) - 1 > _MAX_LINE_BYTES:
            raise ValueError("the request is too long (at most %d bytes)" % _MAX_LINE_BYTES)
        path = socket_path(self.service)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(self.timeout)
            try:
                sock.connect(path)
            except (FileNotFoundError, ConnectionRefusedError) as e:
                raise NotRunning("no Orv is running under the service name %r (nothing answers at %s: %s)"
                                 % (self.service, path, e.strerror)) from None
            except socket.timeout:
                raise LinkError("timed out connecting to %r at %s" % (self.service, path)) from None
            except OSError as e:
                raise LinkError("cannot connect to %r at %s: %s" % (self.service, path, e)) from None
            creds = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            _, uid, _ = struct.unpack("3i", creds)
            if uid != os.getuid():
                raise LinkError("the program at %s does not run as this user; not talking to it" % path)
            try:
                sock.sendall(data)
                reply = b""
                while b"\n" not in reply:
                    chunk = sock.recv(65536)
                    if not chunk:
                        raise LinkError("the link closed before Orv answered %r" % line)
                    reply += chunk
                    if len(reply) > _MAX_REPLY_BYTES:
                        raise LinkError("the reply from Orv is garbled (no line end)")
            except socket.timeout:
                raise LinkError("no answer from %r within the timeout of %s s" % (self.service, self.timeout)) from None
        return reply.split(b"\n", 1)[0].rstrip(b"\r").decode("utf-8", errors="replace")

    def advise(self, execute):
        """Sends one execute string ("ADVISORY=4"); returns Orv's status text when it was carried
        out and done. Raises Refused, Failed or LinkError otherwise."""
        reply = self._request("EXECUTE %s %s" % (_TOPIC, execute))
        word, _, text = reply.partition(" ")
        if word == "OK":
            return text
        if word == "FAILED":
            raise Failed("%s failed: %s" % (execute, text), text, reply)
        if word == "REFUSED":
            raise Refused("Orv refused %s: %s" % (execute, text), text, reply)
        if word == "ERR":
            raise LinkError("Orv rejected the request: " + text, text, reply)
        raise LinkError("the reply from Orv is garbled: %r" % reply, "", reply)

    def query(self, request):
        """Sends a query or setting ("STATUS", "SPECTRUM USB_ADC_0001 1/1"); returns its reply as
        a dict. Raises Refused when Orv answers it with an error."""
        reply = self._request(request)
        if reply.startswith("ERR"):
            text = reply[4:]
            raise LinkError("Orv rejected the request: " + text, text, reply)
        try:
            answer = json.loads(reply)
        except ValueError:
            raise LinkError("the reply from Orv is garbled: %r" % reply, "", reply) from None
        if not isinstance(answer, dict):
            raise LinkError("the reply from Orv is garbled: %r" % reply, "", reply)
        if not answer.get("ok"):
            error = str(answer.get("error", ""))
            raise Refused("Orv refused %s: %s" % (request, error), error, reply)
        return answer

    # ---- advisories ----

    def zero(self):
        """Zero All Spectra."""
        return self.advise("ADVISORY=3")

    def start(self):
        """Start acquisition."""
        return self.advise("ADVISORY=4")

    def stop(self):
        """Stop acquisition."""
        return self.advise("ADVISORY=5")

    def new_file(self):
        """Open the next numbered data-log file."""
        return self.advise("ADVISORY=7")

    def save(self):
        """Append all acquired spectra to the data-log file, whole or not at all."""
        return self.advise("ADVISORY=8")

    def wait_for_operator(self):
        """The Wait advisory: returns when the operator presses OK in Orv's Wait window."""
        return self.advise("ADVISORY=9")

    def wait_for(self, seconds, poll=0.1):
        """Waits until the running acquisition has lasted `seconds` on Orv's own clock. Raises
        OrvError when acquisition is not running or stops before that."""
        while True:
            st = self.status()
            if not st["running"] and st["run_state"] != "starting":
                raise OrvError("acquisition is not running (it ran %.3f s)" % st["elapsed_s"], st["status"])
            left = seconds - st["elapsed_s"]
            if st["running"] and left <= 0:
                return st
            time.sleep(min(max(left, 0.01), poll) if st["running"] else poll)

    # ---- queries and settings ----

    def status(self):
        """The run and advisory state, the status line, every module's figures and the data log."""
        return self.query("STATUS")

    def spectra(self):
        """The spectra Orv lists: name, length, kind ("module" or "gateset"), active, selection."""
        return self.query("SPECTRA")["spectra"]

    def spectrum(self, name, selection=None):
        """The counts of a data selection of spectrum `name` (by default the one it acquires into),
        exactly as Save Data writes them."""
        if selection is not None and "/" not in selection:
            raise ValueError("selection is one of 1/1 1/2 2/2 1/4 2/4 3/4 4/4, not %r" % selection)
        answer = self.query("SPECTRUM %s%s" % (name, "" if selection is None else " " + selection))
        return Spectrum(answer["counts"], answer["name"], answer["selection"], answer["time"])

    def matrices(self):
        """The matrices of the GateSet text: name, x_channels, y_channels, gated."""
        return self.query("MATRIX")["matrices"]

    def matrix(self, name):
        """The cells of matrix `name` as rows (row y holds the cells x = 0 .. x_channels - 1): a
        NumPy array of uint32 when NumPy is installed, else a list of lists. A matrix too large for
        one reply is read in windows of whole rows; during a run each window is of its own moment."""
        if not name.strip():
            raise ValueError("a matrix needs its name")
        first = self.query("MATRIX %s" % name)
        nx, ny = first["x_channels"], first["y_channels"]
        if "cells" in first:
            rows = first["cells"]
        else:
            rows = []
            step = max(1, _MATRIX_REPLY_CELLS // nx)
            for y0 in range(0, ny, step):
                y1 = min(ny, y0 + step) - 1
                rows.extend(self.query("MATRIX %s 0 %d %d %d" % (first["name"], y0, nx - 1, y1))["cells"])
        if len(rows) != ny or any(len(r) != nx for r in rows):
            raise LinkError("the cells of matrix %s came back in the wrong shape" % name)
        try:
            import numpy
        except ImportError:
            return rows
        return numpy.array(rows, dtype=numpy.uint32).reshape(ny, nx)

    def set_datalog(self, path):
        """The next New File (or Save Data without an open file) numbers from `path`, an absolute
        path such as /data/run.000; a data-log file that is open is closed."""
        return self.query("SET DATALOG %s" % os.fspath(path))

    def set_presets(self, real_time=None, counts=None, roi_counts=None, roi_uncertainty=None, save=None):
        """Sets the presets that end a run (0 turns one off, None leaves it as it is): real_time in
        seconds, counts in the displayed spectrum, roi_counts in its region of interest,
        roi_uncertainty in percent of the net area, save True/False. Returns the presets now set."""
        pairs = [("REALTIME", real_time), ("COUNTS", counts), ("ROICOUNTS", roi_counts),
                 ("ROISIGMA", roi_uncertainty), ("SAVE", None if save is None else int(bool(save)))]
        given = ["%s=%s" % (k, repr(float(v)) if k != "SAVE" else v) for k, v in pairs if v is not None]
        if not given:
            raise ValueError("set_presets needs at least one preset")
        return self.query("SET PRESET " + " ".join(given))["presets"]

    def formats(self):
        """The export formats the running Orv writes, as formats() of its FORMATS query: a list of
        dicts with "name" (the word export() takes), "caption" and "one_file" (every selection in
        one file)."""
        return self.query("FORMATS")["formats"]

    def export(self, fmt, path, spectrum=None, selection=None, replace=False):
        """Writes spectra in format `fmt` (a name formats() lists: "csv", "n42", "spe") to `path`
        (absolute); a name Orv does not know is refused with the list. Every listed spectrum and
        every selection with acquisition time, or only `spectrum` (and `selection`, "1/1" ... "4/4"
        or "all"). CSV and SPE write one file for one spectrum and one selection, else a folder of
        files. A file that exists is replaced only when `replace` is true. Returns the list of
        files written."""
        words = (["REPLACE"] if replace else []) + [fmt, os.fspath(path)]
        if spectrum is not None:
            words.append(spectrum)
            if selection is not None:
                words.append(selection)
        elif selection is not None:
            raise ValueError("a selection needs a spectrum")
        parts = []
        for w in words:
            if '"' in w or "\n" in w or "\r" in w:
                raise ValueError("an export argument cannot hold a double quote or a line break: %r" % w)
            parts.append('"%s"' % w if (not w or " " in w or "\t" in w) else w)
        return self.query("EXPORT " + " ".join(parts))["files"]

    @staticmethod
    def _word(w):
        w = str(w)
        if '"' in w or "\n" in w or "\r" in w:
            raise ValueError("an argument cannot hold a double quote or a line break: %r" % w)
        return '"%s"' % w if (not w or " " in w or "\t" in w) else w

    def peaks(self, name, selection=None, threshold=None, fwhm=None):
        """The peak search over a data selection of spectrum `name`: the reply of PEAKS, a dict
        whose "peaks" list holds each peak's channel, energy (None when not calibrated),
        significance and height. `threshold` in standard deviations, `fwhm` in channels (None:
        Orv's default and a measured width)."""
        words = ["PEAKS", self._word(name)]
        if selection is not None:
            words.append(self._word(selection))
        if threshold is not None:
            words.append("THRESHOLD=%r" % float(threshold))
        if fwhm is not None:
            words.append("FWHM=%r" % float(fwhm))
        return self.query(" ".join(words))

    def fit(self, name, lo, hi, n=None, selection=None, background=None, tail=False, step=False):
        """Fits `n` peaks (None: those the search finds) in channels lo..hi of spectrum `name`:
        the reply of FIT, a dict with chi2, ndf, chi2_ndf, the background and a "peaks" list of
        centroid, fwhm, area, rate and energies, each with its sigma. Raises Refused, saying why,
        when the fit cannot be made or does not converge."""
        words = ["FIT", self._word(name), str(int(lo)), str(int(hi))]
        if n is not None:
            words.append(str(int(n)))
        if selection is not None:
            words.append(self._word(selection))
        if background is not None:
            words.append("BACKGROUND=" + self._word(background))
        if tail:
            words.append("TAIL=1")
        if step:
            words.append("STEP=1")
        return self.query(" ".join(words))

    def log(self, lines=None):
        """The last `lines` entries of Orv's log (by default 50), oldest first, each a dict with
        "time" (local, "yyyy-mm-dd hh:mm:ss.mmm"), "level" ("error", "warning" or "info"), "area"
        and "text"."""
        if lines is None:
            return self.query("LOG")["lines"]
        if isinstance(lines, bool) or not isinstance(lines, int) or lines < 1:
            raise ValueError("lines is a whole number from 1 on, not %r" % (lines,))
        return self.query("LOG %d" % lines)["lines"]


def connect(service="Orv", timeout=None):
    """The Orv running under `service` ("Orv", "OrvSim"); raises NotRunning when none answers."""
    o = Orv(service, timeout)
    o.status()
    return o
