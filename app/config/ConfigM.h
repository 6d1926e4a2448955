#pragma once
// The configuration file: window positions, link mode, module settings and display settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/SettingsM.h"

#include "core/FT_D2XXM.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class OrvModCfgM;

// The sections other modules keep in the configuration file: the display's "[Display]" lines and
// the advisory dispatcher's "[Orv]" lines. Through these the configuration reads and writes them
// without depending on those modules (which use the value parser below).
class IDisplaySection {
public:
    // A configuration file is about to be read: what one file may create starts afresh.
    virtual void BeginDisplaySection() = 0;
    virtual void WriteDisplaySection(std::string& out) = 0;
    virtual void ReadDisplayLine(const std::string& line) = 0;
    // The "[Calibration]" section: the energy scales of the spectra, after all other sections.
    virtual void WriteCalibrationSection(std::string& out) = 0;
    virtual void ReadCalibrationLine(const std::string& line) = 0;

protected:
    ~IDisplaySection() = default;
};

class IOrvSection {
public:
    virtual void OrvMsbrReadOrvSection(const std::string& line) = 0;
    virtual void OrvMsbrWriteOrvSection(std::string& out) = 0;

protected:
    ~IOrvSection() = default;
};

// The "USB_Driver" line of the [Orv] section of a configuration file's text (the last one, as the
// reading applies them in order); nothing when there is none that holds a choice. The program
// needs it before the scan, which comes before the configuration is read.
std::optional<UsbDriverChoice> ConfigMfntPeekUsbDriver(const std::string& text);

// What the configuration uses of the program.
struct ConfigMDeps {
    Services svc;
    ShellState& Orv;
    OrvModCfgM& ModCfg;
    IDisplaySection& Display;
    IOrvSection& Advisory;
};

class ConfigM {
public:
    explicit ConfigM(const ConfigMDeps& deps);

    // The file that shutdown writes (see SettingsM.h for where it lives).
    std::string ConfigMfntPath();
    // Where the file is read from and written to, as things stand now.
    SettingsPlace ConfigMfntPlace();
    // Reads the file and applies it, after removing the temporaries of interrupted saves. A
    // missing file leaves the defaults; a line with a value that does not fit is ignored, the
    // lines after it are read. A file that exists but cannot be read (see SettingsMfntReadFile)
    // leaves the defaults too, and its path and reason in LoadProblem for start-up to report.
    void ConfigMSbrLoad();
    // Writes the whole file through a temporary file renamed over the old one; a failure shows the
    // "ConfigMSbrSave" box and leaves the old file as it was. Only a program that has read its
    // configuration, or found none, writes it: a start-up ended before that point (Abort on an
    // earlier step) would otherwise replace the operator's settings with the defaults, and so would
    // a run that could not read them.
    void ConfigMSbrSave();
    // Set by ConfigMSbrLoad (unless it found a file it could not read), cleared by ConfigMSbrSave.
    bool Loaded = false;
    // "path: reason" of a file start-up could not read, else empty.
    std::string LoadProblem;
    // Applies the text of a configuration file (as ConfigMSbrLoad does with the file's contents).
    void ApplyText(const std::string& text);
    // The whole file as ConfigMSbrSave writes it (CR LF line ends).
    std::string ComposeText();

    // [Windows]
    void ConfigMSbrReadWindowLine(const std::string& line);
    void ConfigMSbrWriteWindows(std::string& out);

private:
    // The box naming the settings that were left out of the file because of their characters.
    void ReportNotStored(const std::string& path, const std::vector<std::string>& lines);

    ConfigMDeps core_;
    // Fixed by ConfigMSbrLoad, so that shutdown writes where start-up decided.
    SettingsPlace place_;
};

// [OrvModCfg]: the module and chain lines, applied to the module table and the chain selector.
void OrvModCfgMsbrReadCfgLine(const ConfigMDeps& core, const std::string& line);
void OrvModCfgMsbrWriteCfg(const ConfigMDeps& core, std::string& out);

// The value parser of the configuration lines. Tokens start after the first "=" of text (or at
// its start when it has none), are separated by any mix of commas and blanks, and each has the
// value of its leading decimal number (0 when it has none). Stores at most `limit` values in
// values[1], values[2], ... (values[0] is not touched; the array must hold limit + 1 doubles)
// and returns how many it stored.
int OrvModCfgMfntParseNumbers(const std::string& text, double* values, int limit);

// A parsed value stored into a 16-bit field: rounded to the nearest integer, halves to even.
// A value outside -32768..32767 (or not a number) throws OrvError 6 (overflow), which makes the
// reader ignore that line.
std::int16_t ConfigMfntInt16(double value);

}  // namespace orv
