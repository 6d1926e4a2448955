#pragma once
// Spectrum data files and the numbered data log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "advisory/DataLogAppend.h"
#include "advisory/DataLogBlocks.h"
#include "core/AdvisoryState.h"
#include "core/RunTime.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class DisplayM;

// What the data files use of the program.
struct DataFileMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    AdvisoryState& Advisory;
    IRunTime& Acquire;
};

class DataFileM {
public:
    explicit DataFileM(const DataFileMDeps& deps);

    std::string DataLogPath;
    // The file DataLogPath named when New File created it or Open DataLog chose it: Save Data
    // writes only into that same file, never through a link or a file put in its place.
    FileIdentity DataLogId;
    // Why the last New File or Save Data failed (what, where, what to do); empty after success.
    std::string LastFailure;
    // Bytes the last Save Data appended; 0 when no spectrum had an acquired selection.
    std::size_t LastSaveBytes = 0;
    // The calls that write the log; tests put a double here to fail or pause them.
    ILogFileIo* LogIo = &SystemLogFileIo();
    // The first file of a numbered series when no log file is set; a setting (the "[Orv]" line
    // "DataLog_Path = "). Defaults to Data/datafile.000 in the user's home folder.
    std::string DefaultDataLogPath;
    static std::string HomeDataLogPath();

    // Data files are Windows-1252 text, like the configuration and GateSet files: the names and
    // the path are converted from the program's UTF-8, a character the code page cannot hold (in a
    // path only: names come from 8-bit files and the editor, which refuses such characters) as "?".
    // The first line of a data file: "// " and its path.
    static std::string FirstLine(const std::string& path);
    // Appends one block for data selection sel of spectrum s to `out`; nothing when the selection
    // has no acquisition time or the spectrum is not active.
    void WriteSelection(std::string& out, int spectrum, int sel);
    // The block of data selection sel of spectrum s; nothing when the selection has no
    // acquisition time or the spectrum is not active. Throws OrvError 9 for a bad index.
    std::optional<SelectionBlock> SelectionBlockOf(int spectrum, int sel);
    // The spectra Save Data writes, in list order, each once.
    std::vector<int> ListedSpectra();
    static const char* SelectionLabel(int sel);
    // The selection whose label is `label` ("1/1" ... "4/4"), -1 when none is.
    static int SelectionIndex(std::string_view label);
    // A count as the data file writes it.
    static void AppendCountText(std::string& out, double value);
    // The matrices' companion file of a data-log file: the log's path with ".mtx" added.
    static std::string CompanionPath(const std::string& dataLogPath) { return dataLogPath + ".mtx"; }
    // What Save Data appends to the companion file (the matrices, of the moment of the spectra it
    // appends to the log), "" for nothing; set by the program object.
    std::function<std::string(const std::string& companionPath, const std::string& dataLogPath)> CompanionBytes;
    std::int16_t OrvMfntSaveData(int all);
    // The file the last OrvMfntSaveData wrote; empty when it was cancelled or failed.
    std::string LastSavedPath;
    void OrvMsbrOpen();
    std::int16_t OrvMfntSave();
    void NextDataLogFile();
    bool FileExists(const std::string& path);

    // The path New File moves to from `path`: the number after the last "." of the file name
    // plus one, at least three digits. Throws OrvError 6 when the number does not fit 16 bits.
    static std::string NextNumberedPath(const std::string& path);

private:
    // Every acquired selection of every listed spectrum, in list order.
    void WriteAllSelections(std::string& out);

    DataFileMDeps core_;
};

}  // namespace orv
