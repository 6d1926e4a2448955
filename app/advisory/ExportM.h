#pragma once
// Exports of spectra in the exchange formats that analysis programs read: CSV, the N42 XML of
// radiation instruments (2011 schema) and the ASCII SPE layout of spectrum viewers. The writers
// are pure functions of one or more data selections; ExportM gathers those selections exactly as
// Save Data writes them (the data files' own table) and writes the files.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/EnergyCalibration.h"
#include "core/FileIo.h"
#include "core/RunTime.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class DataFileM;
class DisplayM;

// One data selection of one spectrum, as the writers take it.
struct ExportSelection {
    std::string Name;      // the spectrum's name ("USB_ADC_0001", a GateSet's target)
    std::string ListText;  // its text in the spectrum selection list
    std::string Label;     // "1/1" ... "4/4"
    int Divisor = 1;       // event values per channel
    double Time = 0;       // acquisition time (real time) in seconds
    double StartUtc = 0;   // when counting began, seconds since 1970 UTC; 0 when not known
    std::vector<double> Counts;
    EnergyCalibration Calib;
};

// The coefficients a0, a1, a2 of E = a0 + a1 x + a2 x^2 over the selection's channel index x
// (0 for its first channel) that give each channel the energy of its middle under `calib`.
std::array<double, 3> ExportMfntIndexCoefficients(const EnergyCalibration& calib, int divisor);

// keV per unit of an energy unit ("eV", "keV", "MeV", "GeV", in any case); nothing for another unit.
std::optional<double> ExportMfntKeVPerUnit(const std::string& unit);
// A time in seconds with the digits the data file writes (15 significant), as a plain decimal.
std::string ExportMfntTime(double seconds);
// A number as the shortest text that reads back to the same double; a whole number as an integer.
std::string ExportMfntNumber(double value);
// Local date and time of `utcSeconds` as ISO 8601 with the zone's offset, 2026-12-21T18:00:00+01:00.
std::string ExportMfntIsoLocal(double utcSeconds);

std::string ExportMfntCsv(const ExportSelection& s);
std::string ExportMfntSpe(const ExportSelection& s);

struct N42Document {
    std::string Creator;  // the program's name
    std::string Version;
    std::string Uuid;  // n42DocUUID
    double CreatedUtc = 0;
};
// One RadMeasurement with one Spectrum per selection; a detector per spectrum name; an energy
// calibration in keV per calibrated selection, and one of zeros that says so for the others.
std::string ExportMfntN42(const std::vector<ExportSelection>& selections, const N42Document& doc);

// One exchange format. Every format the program writes is one class behind this interface, listed
// once in ExportFormats(): the window's list, the link's EXPORT word, the files' extension and the
// messages that name the formats all come from there, and a name it does not know is an error.
class IExportFormat {
public:
    virtual ~IExportFormat() = default;
    // "csv": the link's word (any case) and the files' extension.
    virtual std::string_view Name() const = 0;
    // What the export window lists.
    virtual std::string_view Caption() const = 0;
    // The file dialog's type, "CSV" in "CSV Files (*.csv)".
    virtual std::string_view FileType() const = 0;
    // True when one file holds every selection (N42); otherwise a file per selection.
    virtual bool OneDocument() const = 0;
    // Why these selections cannot be written in this format ("" when they can).
    virtual std::string Refusal(const std::vector<ExportSelection>& selections) const;
    // The text of one file: all of `selections` when OneDocument(), else the one selection given.
    virtual std::string Write(const std::vector<ExportSelection>& selections, const N42Document& doc) const = 0;

protected:
    IExportFormat() = default;
    IExportFormat(const IExportFormat&) = default;
    IExportFormat& operator=(const IExportFormat&) = default;
};

// Every format, in the export window's order.
std::span<const IExportFormat* const> ExportFormats();
// The format of this name (any case, blanks around ignored), or nullptr.
const IExportFormat* ExportFormatNamed(std::string_view name);
// The names for a message: "csv, n42 or spe".
std::string ExportFormatList();

// The outcome of one export: error 0 and what was written, or the error number and what failed
// and what to do.
struct ExportOutcome {
    int Error = 0;
    std::string Text;
    std::vector<std::string> Files;  // the files written
};

// An export made ready to be written: every file's text, composed from one snapshot, and the
// identities of the program's own files that no write may take the place of. Writing it touches
// nothing of the program, so that it may run on a thread of its own.
struct ExportJob {
    std::vector<std::pair<std::string, std::string>> Writes;  // path, text
    std::vector<FileIdentity> Keep;
    std::string DoneText;  // the outcome's text once every file is written
};

// Writes the files of `job` in order (each replaced whole, or left as it was) and says what was
// written, or which write failed, why, and how many were written before it.
ExportOutcome ExportMfntWrite(const ExportJob& job);

// What the exports use of the program.
struct ExportMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    DataFileM& DataFile;
    IRunTime& Acquire;
};

class ExportM {
public:
    explicit ExportM(const ExportMDeps& deps);

    // Exports the spectrum named `spectrum` (its name or its list text; "" for every listed
    // spectrum) for data selection `selection` ("1/1" ... "4/4"; "" or "all" for every selection
    // with acquisition time) as `format` ("csv", "n42", "spe") to `path`. N42 always writes the
    // one file `path`; CSV and SPE write the file `path` for one spectrum and one named selection,
    // and otherwise one file per selection into the folder `path` (made when missing). A file
    // that exists is replaced only when `replace` is true; a FIFO, device, socket or folder at a
    // file's name and the program's own files (the open data log, the list-mode file being
    // recorded, the configuration and default GateSet files) never are. Every file is judged
    // before the first is written.
    // The write runs through the pump's RunWhileWaiting: the window and the link answer while it
    // waits on the disk.
    ExportOutcome ExportMfntExport(const std::string& format, const std::string& spectrum, const std::string& selection,
                                   const std::string& path, bool replace = true);
    // ExportMfntExport up to its writes: the snapshot of the counts and times (one instant, taken
    // here), the files' texts and every target judged. Error 0 with `job` ready to be written by
    // ExportMfntWrite, or the refusal, with nothing written.
    ExportOutcome ExportMfntPrepare(const std::string& format, const std::string& spectrum,
                                    const std::string& selection, const std::string& path, bool replace,
                                    ExportJob& job);

    // File -> Export... once its window has the choices: the displayed spectrum or all, its
    // displayed selection or all, then the file or folder dialog, then the export. A failure is
    // shown in a message box, a success on the status line; a cancelled dialog changes nothing.
    // Returns the outcome (error -1 and no text after a cancelled dialog).
    ExportOutcome ExportMfntExportChosen(const IExportFormat& format, bool allSpectra, bool allSelections);

    // The file name a selection gets in a folder export: the name with every character other
    // than ASCII letters, digits, "-", "_" and "." as one "_", then the selection ("1-2" for "1/2").
    static std::string FileNameFor(const std::string& name, const std::string& label, const IExportFormat& format);

private:
    ExportMDeps core_;
};

}  // namespace orv
