#include "advisory/ExportM.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

#include "advisory/DataFileM.h"
#include "core/FileIo.h"
#include "core/StringM.h"
#include "core/Windows1252.h"
#include "display/DisplayM.h"

#ifndef ORV_PROJECT_VERSION
// Used when the build defines no version; it ends up in the creator name and software version of
// an N42 document.
#define ORV_PROJECT_VERSION "0"
#endif

namespace orv {

namespace {

// Line end of the CSV and SPE texts; the N42 text uses a plain "\n".
constexpr const char* kCrLf = "\r\n";

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A name on one line: a line break in it would end the header line early.
std::string OneLine(const std::string& text) {
    std::string out = text;
    // Each character is replaced on its own, so a CR LF pair becomes two spaces.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Text as XML character data or attribute value; control characters that XML 1.0 cannot hold,
// and bytes that are not UTF-8 (which would make the document unreadable), become "?".
std::string XmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            std::size_t n = 1;
            const char32_t u = DecodeUtf8(text, i, n);
            if (u == kBrokenUtf8 || u == 0xFFFE || u == 0xFFFF) out += '?';
            else out.append(text, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') out += '?';
                else out += ch;
        }
    }
    return out;
}

// The broken-down local time of utcSeconds (whole seconds, rounded down).
std::tm LocalTm(double utcSeconds) {
    // A plain cast would cut toward zero and move a time before 1970 up: -0.5 must become -1, not
    // 0.
    const auto t = static_cast<std::time_t>(std::floor(utcSeconds));
    std::tm tm{};
    // Fills the caller's own struct, where localtime would share one static buffer between
    // threads.
    localtime_r(&t, &tm);
    return tm;
}

std::string TwoDigits(int v) {
    // Built by appending: the "const char* + string" form trips g++ 12's false -Wrestrict report at -O3.
    std::string text = v < 10 ? std::string("0") : std::string();
    text += std::to_string(v);
    return text;
}

// The SPE date: local "mm/dd/yyyy hh:mm:ss".
std::string SpeDate(double utcSeconds) {
    // tm_mon counts from 0 and tm_year from 1900, hence the + 1 and + 1900.
    const std::tm tm = LocalTm(utcSeconds);
    return TwoDigits(tm.tm_mon + 1) + "/" + TwoDigits(tm.tm_mday) + "/" + std::to_string(tm.tm_year + 1900) + " " +
           TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" + TwoDigits(tm.tm_sec);
}

// xsd:duration of a time in seconds: "PT12.5S".
std::string Duration(double seconds) { return "PT" + ExportMfntTime(seconds < 0 ? 0 : seconds) + "S"; }

// Text for a format that holds ASCII only: every character outside printable ASCII is one "?"
// (a byte that is not UTF-8 too), except the micro sign and Greek mu, which become "u" as in
// "us"; tabs and line breaks become blanks.
std::string AsciiText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t n = 1;
        const char32_t u = DecodeUtf8(text, i, n);
        out += u == 0xB5 || u == 0x3BC ? 'u' : '?';
        i += n;
    }
    return out;
}

// Energy calibration as N42 and SPE readers take it: in keV. Nothing when the unit is not an
// energy unit this program knows.
std::optional<EnergyCalibration> InKeV(const EnergyCalibration& calib) {
    const std::optional<double> f = ExportMfntKeVPerUnit(calib.Unit);
    if (!f) return std::nullopt;
    EnergyCalibration k = calib;
    k.A *= *f;
    k.B *= *f;
    k.C *= *f;
    k.Unit = "keV";
    return k;
}

// Counting began this long before the export when nobody noted when (counts put in by hand).
double StartOf(const ExportSelection& s, double now) { return s.StartUtc > 0 ? s.StartUtc : now - s.Time; }

// Seconds since the Unix epoch with their fraction, the same scale that LocalTm takes.
double NowUtc() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// A random (version 4) UUID: the "4" in the pattern is the version digit and stays, as do the
// hyphens; the x and y places are drawn.
std::string NewUuid() {
    std::random_device rd;
    std::uniform_int_distribution<int> hex(0, 15);
    std::string out = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char& c : out) {
        if (c != 'x' && c != 'y') continue;
        int v = hex(rd);
        // The y digit carries the variant: its two top bits must be 10, so it comes out as 8, 9, a
        // or b. A drawn 13 (1101) keeps its low bits 01 and becomes 9.
        if (c == 'y') v = (v & 0x3) | 0x8;
        c = "0123456789abcdef"[v];
    }
    return out;
}

}  // namespace

std::array<double, 3> ExportMfntIndexCoefficients(const EnergyCalibration& calib, int divisor) {
    // Index x is the selection's channel k = x + 1, whose middle is the full-resolution channel
    // u = d x + m with m = FullChannelOf(1, d); E = A + B u + C u^2 expanded in x.
    const double d = divisor;
    // The expansion holds only while FullChannelOf moves by d from one channel to the next. With A
    // = 0, B = 2, C = 0.5, d = 4 and m = 2.5 the result is 8.125, 18 and 8; at x = 1 that sums to
    // 34.125, the same as 2 u + 0.5 u^2 at u = 6.5.
    const double m = FullChannelOf(1, divisor);
    return {calib.A + calib.B * m + calib.C * m * m, d * (calib.B + 2 * calib.C * m), calib.C * d * d};
}

std::optional<double> ExportMfntKeVPerUnit(const std::string& unit) {
    const std::string u = Lower(Trim(unit));
    if (u == "ev") return 1e-3;
    if (u == "kev") return 1.0;
    if (u == "mev") return 1e3;
    if (u == "gev") return 1e6;
    return std::nullopt;
}

std::string ExportMfntTime(double seconds) {
    // The data file's 15 significant digits, read back and written as the shortest plain decimal
    // that gives that same number: 7.303 where the sum of the run's intervals is 7.303000000000003.
    if (!std::isfinite(seconds)) return "0";
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.15g", seconds);
    const double rounded = std::strtod(digits, nullptr);
    if (rounded == 0) return "0";
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string(digits);
}

std::string ExportMfntNumber(double value) {
    if (value == 0) return "0";  // also for -0
    // Large enough for both forms below: a 64-bit integer takes at most 20 characters and the
    // shortest form of a double at most 24, so the error code of to_chars is not looked at.
    char buffer[32];
    // Whole numbers (every count) as integers: shortest form would write 1000000000 as "1e+09".
    if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
        // The limit lies just under 2^53, so the cast is exact. It also keeps out infinity, which
        // equals its own floor; NaN fails the comparison with its floor. Both go on to the general
        // form.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, r.ptr);
    }
    // Gives the shortest text that reads back as the same double, with a point as decimal sign in
    // every locale. A decimal comma would add a column to the CSV rows.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string ExportMfntIsoLocal(double utcSeconds) {
    const std::tm tm = LocalTm(utcSeconds);
    // Seconds east of UTC at that very moment, so daylight saving time is already in it.
    const long offset = tm.tm_gmtoff;
    // The sign is written apart from the digits, because an offset of -1800 divided by 3600 gives
    // 0 and would lose it. An offset of -12600 has a = 12600 and is written "-03:30".
    const long a = offset < 0 ? -offset : offset;
    return std::to_string(tm.tm_year + 1900) + "-" + TwoDigits(tm.tm_mon + 1) + "-" + TwoDigits(tm.tm_mday) + "T" +
           TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" + TwoDigits(tm.tm_sec) + (offset < 0 ? "-" : "+") +
           TwoDigits(static_cast<int>(a / 3600)) + ":" + TwoDigits(static_cast<int>(a % 3600 / 60));
}

std::string ExportMfntCsv(const ExportSelection& s) {
    std::string out;
    out.reserve(s.Counts.size() * 24 + 256);
    out += "# Spectrum: " + OneLine(s.ListText.empty() ? s.Name : s.ListText) + kCrLf;
    out += "# Data Selection: " + s.Label + kCrLf;
    out += "# Acquisition Time (s): " + ExportMfntTime(s.Time) + kCrLf;
    out += "# Start Date: " + ExportMfntIsoLocal(StartOf(s, NowUtc())) + kCrLf;
    const bool calibrated = s.Calib.Present;
    if (calibrated) {
        // A unit with a comma or quote would split the header: quoted as RFC 4180 quotes.
        std::string column = "energy (" + OneLine(s.Calib.Unit) + ")";
        if (column.find_first_of(",\"") != std::string::npos) {
            std::string quoted = "\"";
            for (const char c : column) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            column = quoted + "\"";
        }
        out += "channel," + column + ",counts";
    } else {
        out += "channel,counts";
    }
    out += kCrLf;
    for (std::size_t i = 0; i < s.Counts.size(); ++i) {
        // The display's channel numbers: the selection's first channel is 1.
        const int k = static_cast<int>(i) + 1;
        out += std::to_string(k);
        out += ',';
        if (calibrated) {
            out += ExportMfntNumber(s.Calib.EnergyOf(FullChannelOf(k, s.Divisor)));
            out += ',';
        }
        out += ExportMfntNumber(s.Counts[i]);
        out += kCrLf;
    }
    return out;
}

std::string ExportMfntSpe(const ExportSelection& s) {
    std::string out;
    out.reserve(s.Counts.size() * 10 + 256);
    out += std::string("$SPEC_ID:") + kCrLf;
    out += AsciiText((s.ListText.empty() ? s.Name : s.ListText) + " " + s.Label) + kCrLf;
    out += std::string("$DATE_MEA:") + kCrLf;
    out += SpeDate(StartOf(s, NowUtc())) + kCrLf;
    // Live time, then real time; the modules count without dead time of their own to report.
    out += std::string("$MEAS_TIM:") + kCrLf;
    out += ExportMfntTime(s.Time) + " " + ExportMfntTime(s.Time) + kCrLf;
    out += std::string("$DATA:") + kCrLf;
    out += "0 " + std::to_string(static_cast<long>(s.Counts.size()) - 1) + kCrLf;
    for (const double c : s.Counts) {
        out += ExportMfntNumber(c);
        out += kCrLf;
    }
    if (s.Calib.Present) {
        // Readers take these coefficients as keV: an energy unit is converted; any other unit is
        // written as it is and named in $MCA_CAL.
        const EnergyCalibration calib = InKeV(s.Calib).value_or(s.Calib);
        const std::array<double, 3> a = ExportMfntIndexCoefficients(calib, s.Divisor);
        out += std::string("$ENER_FIT:") + kCrLf;
        out += ExportMfntNumber(a[0]) + " " + ExportMfntNumber(a[1]);
        if (a[2] != 0) out += " " + ExportMfntNumber(a[2]);
        out += kCrLf;
        // The same coefficients for readers that take the calibration only from here.
        std::string unit = AsciiText(Trim(calib.Unit));
        for (char& c : unit)
            if (c == ' ') c = '_';
        out += std::string("$MCA_CAL:") + kCrLf;
        out += std::string("3") + kCrLf;
        out +=
            ExportMfntNumber(a[0]) + " " + ExportMfntNumber(a[1]) + " " + ExportMfntNumber(a[2]) + " " + unit + kCrLf;
    }
    return out;
}

std::string ExportMfntN42(const std::vector<ExportSelection>& selections, const N42Document& doc) {
    std::string out;
    std::size_t channels = 0;
    for (const ExportSelection& s : selections) channels += s.Counts.size();
    out.reserve(channels * 8 + 2048 * (selections.size() + 1));
    const std::string ns = "http://physics.nist.gov/N42/2011/N42";
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<RadInstrumentData xmlns=\"" + ns +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" + ns +
           " http://physics.nist.gov/N42/2011/n42.xsd\" n42DocUUID=\"" + XmlText(doc.Uuid) + "\" n42DocDateTime=\"" +
           ExportMfntIsoLocal(doc.CreatedUtc) + "\">\n";
    out += "  <RadInstrumentDataCreatorName>" + XmlText(doc.Creator) + " " + XmlText(doc.Version) +
           "</RadInstrumentDataCreatorName>\n";
    out += "  <RadInstrumentInformation id=\"Instrument\">\n";
    out += "    <RadInstrumentManufacturerName>Unknown</RadInstrumentManufacturerName>\n";
    out += "    <RadInstrumentModelName>" + XmlText(doc.Creator) + "</RadInstrumentModelName>\n";
    out += "    <RadInstrumentClassCode>Other</RadInstrumentClassCode>\n";
    out += "    <RadInstrumentVersion>\n";
    out += "      <RadInstrumentComponentName>Software</RadInstrumentComponentName>\n";
    out += "      <RadInstrumentComponentVersion>" + XmlText(doc.Version) + "</RadInstrumentComponentVersion>\n";
    out += "    </RadInstrumentVersion>\n";
    out += "  </RadInstrumentInformation>\n";

    // One detector per spectrum, in the order of first appearance.
    std::vector<std::string> detectors;
    const auto detectorOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < detectors.size(); ++i)
            if (detectors[i] == name) return i + 1;
        detectors.push_back(name);
        return detectors.size();
    };
    std::vector<std::size_t> detectorIndex;
    for (const ExportSelection& s : selections) detectorIndex.push_back(detectorOf(s.Name));
    for (std::size_t i = 0; i < detectors.size(); ++i) {
        const ExportSelection* first = nullptr;
        for (std::size_t j = 0; j < selections.size() && !first; ++j)
            if (detectorIndex[j] == i + 1) first = &selections[j];
        out += "  <RadDetectorInformation id=\"Detector-" + std::to_string(i + 1) + "\">\n";
        out += "    <RadDetectorName>" + XmlText(first->ListText.empty() ? first->Name : first->ListText) +
               "</RadDetectorName>\n";
        out += "    <RadDetectorCategoryCode>Other</RadDetectorCategoryCode>\n";
        out += "    <RadDetectorKindCode>Other</RadDetectorKindCode>\n";
        out += "  </RadDetectorInformation>\n";
    }
    // Every Spectrum must name a calibration, in keV: a selection without one (or with one that is
    // not in an energy unit, which ExportMfntExport refuses) names an all-zero one that says so.
    std::vector<std::optional<EnergyCalibration>> keV;
    bool uncalibrated = false;
    for (const ExportSelection& s : selections) {
        keV.push_back(s.Calib.Present ? InKeV(s.Calib) : std::nullopt);
        if (!keV.back()) uncalibrated = true;
    }
    if (uncalibrated) {
        out += "  <EnergyCalibration id=\"Calibration-none\">\n";
        out += "    <Remark>Not calibrated: the energies of these channels are not known</Remark>\n";
        out += "    <CoefficientValues>0 0 0</CoefficientValues>\n";
        out += "  </EnergyCalibration>\n";
    }
    for (std::size_t j = 0; j < selections.size(); ++j) {
        const ExportSelection& s = selections[j];
        if (!keV[j]) continue;
        const std::array<double, 3> a = ExportMfntIndexCoefficients(*keV[j], s.Divisor);
        out += "  <EnergyCalibration id=\"Calibration-" + std::to_string(j + 1) + "\">\n";
        out += "    <CoefficientValues>" + ExportMfntNumber(a[0]) + " " + ExportMfntNumber(a[1]) + " " +
               ExportMfntNumber(a[2]) + "</CoefficientValues>\n";
        out += "  </EnergyCalibration>\n";
    }
    const double now = NowUtc();
    for (std::size_t j = 0; j < selections.size(); ++j) {
        const ExportSelection& s = selections[j];
        const std::string id = std::to_string(j + 1);
        out += "  <RadMeasurement id=\"Measurement-" + id + "\">\n";
        out += "    <Remark>" + XmlText(s.Name + " " + s.Label) + "</Remark>\n";
        out += "    <MeasurementClassCode>Foreground</MeasurementClassCode>\n";
        out += "    <StartDateTime>" + ExportMfntIsoLocal(StartOf(s, now)) + "</StartDateTime>\n";
        out += "    <RealTimeDuration>" + Duration(s.Time) + "</RealTimeDuration>\n";
        out += "    <Spectrum id=\"Spectrum-" + id + "\" radDetectorInformationReference=\"Detector-" +
               std::to_string(detectorIndex[j]) + "\" energyCalibrationReference=\"Calibration-" +
               (keV[j] ? id : std::string("none")) + "\">\n";
        out += "      <Remark>Data Selection " + XmlText(s.Label) + "</Remark>\n";
        // The modules report no dead time: the live time is the acquisition time.
        out += "      <LiveTimeDuration>" + Duration(s.Time) + "</LiveTimeDuration>\n";
        out += "      <ChannelData compressionCode=\"None\">";
        for (std::size_t i = 0; i < s.Counts.size(); ++i) {
            if (i) out += ' ';
            out += ExportMfntNumber(s.Counts[i]);
        }
        out += "</ChannelData>\n";
        out += "    </Spectrum>\n";
        out += "  </RadMeasurement>\n";
    }
    out += "</RadInstrumentData>\n";
    return out;
}

ExportM::ExportM(const ExportMDeps& deps) : core_(deps) {}

std::string ExportM::FileNameFor(const std::string& name, const std::string& label, const IExportFormat& format) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        // One "_" for each character, however many bytes its UTF-8 takes (a broken byte is one).
        std::size_t n = 1;
        if (static_cast<unsigned char>(c) >= 0x80) DecodeUtf8(name, i, n);
        out += plain ? c : '_';
        i += n;
    }
    // A name of dots only would name the folder itself or its parent.
    if (out.find_first_not_of('.') == std::string::npos) out = "spectrum" + out;
    std::string sel = label;
    for (char& c : sel)
        if (c == '/') c = '-';
    return out + "_" + sel + "." + std::string(format.Name());
}

ExportOutcome ExportM::ExportMfntExport(const std::string& formatName, const std::string& spectrum,
                                        const std::string& selection, const std::string& path, bool replace) {
    ExportJob job;
    ExportOutcome o = ExportMfntPrepare(formatName, spectrum, selection, path, replace, job);
    if (o.Error != 0) return o;
    // The texts are composed: the disk's wait holds up neither the window nor the link.
    core_.svc.pump.RunWhileWaiting([&] { o = ExportMfntWrite(job); });
    return o;
}

ExportOutcome ExportMfntWrite(const ExportJob& job) {
    ExportOutcome o;
    for (const auto& [file, text] : job.Writes) {
        try {
            ReplaceFile(file, text, job.Keep);
        } catch (...) {
            const ErrorInfo e = ErrorOf(std::current_exception());
            o.Error = e.number;
            o.Text =
                "Export failed writing " + file + ": " + e.description + " (error " + std::to_string(e.number) + ")";
            if (job.Writes.size() > 1)
                o.Text += "; " + std::to_string(o.Files.size()) + " of " + std::to_string(job.Writes.size()) +
                          " files were written";
            o.Text += "; check that the folder exists and that you may write there, then export again";
            return o;
        }
        o.Files.push_back(file);
    }
    o.Text = job.DoneText;
    return o;
}

ExportOutcome ExportM::ExportMfntPrepare(const std::string& formatName, const std::string& spectrum,
                                         const std::string& selection, const std::string& path, bool replace,
                                         ExportJob& job) {
    job = {};
    ExportOutcome o;
    const auto fail = [&](int number, const std::string& text) {
        o.Error = number;
        o.Text = text;
        return o;
    };
    const IExportFormat* format = ExportFormatNamed(formatName);
    if (!format)
        return fail(kErrInvalidArgument, "Unknown export format \"" + formatName + "\": use " + ExportFormatList());

    // Which selections.
    int onlySel = -1;
    const std::string selText = Lower(Trim(selection));
    if (!selText.empty() && selText != "all") {
        for (int s = 0; s <= 6; ++s)
            if (selText == DataFileM::SelectionLabel(s)) onlySel = s;
        if (onlySel < 0)
            return fail(kErrInvalidArgument,
                        "Unknown data selection \"" + selection + "\": use 1/1, 1/2, 2/2, 1/4, 2/4, 3/4, 4/4 or all");
    }
    DisplayM& d = core_.Display;
    DataFileM& files = core_.DataFile;
    // Which spectra: by name first, then by the list's text.
    std::vector<int> spectra;
    if (Trim(spectrum).empty()) {
        spectra = files.ListedSpectra();
    } else {
        for (int s = 0; s <= d.LastSpectrum && static_cast<std::size_t>(s) < d.SpcNames.size(); ++s)
            if (d.SpcNames[static_cast<std::size_t>(s)] == spectrum) spectra = {s};
        if (spectra.empty()) {
            IControls& c = core_.svc.controls;
            for (int i = 0, n = c.ListCount("OrvGphCmBx"); i < n && spectra.empty(); ++i)
                if (c.ListText("OrvGphCmBx", i) == spectrum && c.ListData("OrvGphCmBx", i) >= 0)
                    spectra = {c.ListData("OrvGphCmBx", i)};
        }
        if (spectra.empty())
            return fail(kErrInvalidArgument,
                        "No spectrum named \"" + spectrum + "\": use a name from the Data Spectrum Selection list");
    }
    if (path.empty()) return fail(kErrBadFileName, "No file name given: name the file or folder to export to");

    std::vector<ExportSelection> chosen;
    try {
        // An export during a run holds the time acquired up to now, as Save Data does.
        if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
        for (const int s : spectra) {
            for (int sel = 0; sel <= 6; ++sel) {
                if (onlySel >= 0 && sel != onlySel) continue;
                const std::optional<SelectionBlock> b = files.SelectionBlockOf(s, sel);
                if (!b) continue;
                const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
                ExportSelection e;
                e.Name = static_cast<std::size_t>(s) < d.SpcNames.size() ? d.SpcNames[static_cast<std::size_t>(s)]
                                                                         : std::string();
                e.ListText = b->ListText;
                e.Label = b->Label;
                e.Divisor = b->Divisor;
                e.Time = b->Time;
                e.StartUtc = def.SelStartUtc[static_cast<std::size_t>(sel)];
                e.Counts.assign(b->Counts, b->Counts + b->Channels);
                e.Calib = def.Calib;
                chosen.push_back(std::move(e));
            }
        }
    } catch (...) {
        const ErrorInfo e = ErrorOf(std::current_exception());
        return fail(e.number, "Export failed: " + e.description);
    }
    if (chosen.empty()) {
        const std::string what =
            spectra.size() == 1 && !Trim(spectrum).empty() ? "\"" + spectrum + "\"" : "any spectrum";
        return fail(kErrInvalidArgument,
                    "Nothing to export: no " + std::string(onlySel >= 0 ? "such data selection" : "data selection") +
                        " of " + what +
                        " has acquisition time (or the spectrum is not active); acquire, then export "
                        "again");
    }

    if (const std::string why = format->Refusal(chosen); !why.empty()) return fail(kErrInvalidArgument, why);
    const bool oneFile = format->OneDocument() || (spectra.size() == 1 && onlySel >= 0);
    std::vector<std::pair<std::string, std::string>> writes;  // path, text
    N42Document doc;
    doc.Creator = core_.Orv.AppName.empty() ? std::string("Orv") : core_.Orv.AppName;
    doc.Version = ORV_PROJECT_VERSION;
    doc.Uuid = NewUuid();
    doc.CreatedUtc = NowUtc();
    if (format->OneDocument()) {
        writes.emplace_back(path, format->Write(chosen, doc));
    } else if (oneFile) {
        writes.emplace_back(path, format->Write({chosen.front()}, doc));
    } else {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (!std::filesystem::is_directory(path, ec))
            return fail(kErrPathNotFound, "Export failed: " + path +
                                              " is not a folder and cannot be made one; choose a folder to export to");
        std::set<std::string> used;
        for (const ExportSelection& s : chosen) {
            std::string name = FileNameFor(s.Name, s.Label, *format);
            // Two names that differ only in characters a file name cannot hold get a number.
            for (int n = 2; used.count(name); ++n)
                name = FileNameFor(s.Name + "-" + std::to_string(n), s.Label, *format);
            used.insert(name);
            writes.emplace_back((std::filesystem::path(path) / name).string(), format->Write({s}, doc));
        }
    }
    // Every target is judged before the first is written, so that a refusal leaves nothing half done.
    const std::vector<OwnFile> own = core_.Orv.OrvMfntOwnFiles();
    for (const auto& write : writes) {
        const std::string& file = write.first;
        if (const OwnFile* f = OwnFileAt(own, file))
            return fail(kErrPathFileAccess, "Export refused: " + file + " is " + f->what +
                                                ", which an export never replaces; export to another name");
        // A folder at the name fails the write itself, and is reported with the files written so far.
        struct stat st {};
        if (const std::string kind = NotARegularFile(file);
            !kind.empty() && !(::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return fail(kErrPathFileAccess, "Export refused: " + file + ": " + kind +
                                                "; an export writes only regular files, so choose another name");
        if (!replace && ::lstat(file.c_str(), &st) == 0)
            return fail(kErrPathFileAccess, "Export refused: " + file +
                                                " exists; ask for it to be replaced (EXPORT REPLACE ...) or choose "
                                                "another name");
    }
    job.Writes = std::move(writes);
    job.Keep = OwnFileIds(own);
    job.DoneText = "Exported " + std::to_string(chosen.size()) + (chosen.size() == 1 ? " selection" : " selections") +
                   " as " + std::string(format->Name()) + " to " + path;
    return o;
}

ExportOutcome ExportM::ExportMfntExportChosen(const IExportFormat& format, bool allSpectra, bool allSelections) {
    DisplayM& d = core_.Display;
    std::string spectrum;
    if (!allSpectra) {
        const int s = d.CurSpectrum;
        if (s < 0 || s > d.LastSpectrum || static_cast<std::size_t>(s) >= d.SpcNames.size()) {
            ExportOutcome o{kErrInvalidArgument, "No spectrum is displayed: choose one, or export all spectra", {}};
            core_.svc.dialogs.MessageBox("Export", o.Text, MsgButtons::Ok, MsgIcon::Error);
            return o;
        }
        spectrum = d.SpcNames[static_cast<std::size_t>(s)];
    }
    const std::string selection = allSelections ? std::string("all") : DataFileM::SelectionLabel(d.State.DataSel);
    const bool folder = !format.OneDocument() && (allSpectra || allSelections);
    FileDialogRequest request;
    request.save = true;
    request.folder = folder;
    request.title = folder ? "Export To Folder" : "Export As";
    const std::string ext(format.Name());
    if (!folder) {
        request.defaultExt = ext;
        request.filter = std::string(format.FileType()) + " Files (*." + ext + ")|*." + ext + "|All Files (*.*)|*.*";
        if (!allSpectra) request.fileName = FileNameFor(spectrum, selection == "all" ? "all" : selection, format);
    }
    request.filterIndex = 1;
    request.confirmOverwrite = true;
    request.pathMustExist = true;
    const std::optional<std::string> chosen = core_.svc.dialogs.FileDialog(request);
    if (!chosen) return {-1, "", {}};
    // The dialog has asked before a file is replaced.
    ExportOutcome o = ExportMfntExport(ext, spectrum, selection, *chosen, true);
    if (o.Error != 0) core_.svc.dialogs.MessageBox("Export", o.Text, MsgButtons::Ok, MsgIcon::Error);
    else core_.Orv.OrvMsbrSetStatus(o.Text);
    return o;
}

}  // namespace orv
