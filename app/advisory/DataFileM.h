#pragma once
// Spectrum data files and the numbered data log.
#include <cstdint>
#include <string>

#include "core/AdvisoryState.h"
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
};

class DataFileM {
public:
    explicit DataFileM(const DataFileMDeps& deps);

    std::string DataLogPath;
    // The first file of a numbered series when no log file is set; a setting (the "[Orv]" line
    // "DataLog_Path = "). Defaults to Data/datafile.000 in the user's home folder.
    std::string DefaultDataLogPath;
    static std::string HomeDataLogPath();

    // Appends one block for data selection sel of spectrum s to `out`; nothing when the selection
    // has no acquisition time or the spectrum is not active.
    void WriteSelection(std::string& out, int spectrum, int sel);
    std::int16_t OrvMfntSaveData(int all);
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
