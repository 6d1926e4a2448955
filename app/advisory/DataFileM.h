#pragma once
// Spectrum data files and the numbered data log.
#include <cstdint>
#include <string>

namespace orv {

class OrvCore;

class DataFileM {
public:
    explicit DataFileM(OrvCore& core);

    std::string DataLogPath;
    // The first file of a numbered series when no log file is set; a setting.
    std::string DefaultDataLogPath;

    // Appends one block for data selection sel of spectrum s to `out`; nothing when the selection
    // has no acquisition time or the spectrum is not active.
    void WriteSelection(std::string& out, int spectrum, int sel);
    std::int16_t OrvMfntSaveData(int all);
    void OrvMsbrOpen();
    std::int16_t OrvMfntSave();
    void NextDataLogFile();
    bool FileExists(const std::string& path);

private:
    OrvCore& core_;
};

}  // namespace orv
