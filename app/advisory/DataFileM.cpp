// Placeholder: data files and the data log are being written.
#include "advisory/DataFileM.h"

#include "shell/OrvCore.h"

namespace orv {

DataFileM::DataFileM(OrvCore& core) : core_(core) {}
void DataFileM::WriteSelection(std::string&, int, int) {}
std::int16_t DataFileM::OrvMfntSaveData(int) { return 0; }
void DataFileM::OrvMsbrOpen() {}
std::int16_t DataFileM::OrvMfntSave() { return 0; }
void DataFileM::NextDataLogFile() {}
bool DataFileM::FileExists(const std::string&) { return false; }

}  // namespace orv
