// The exchange formats, one class each, and the one list of them. A new format is a class here and
// a line in kFormats; nothing else chooses between formats.
#include <algorithm>
#include <cctype>

#include "advisory/ExportM.h"

namespace orv {

// An empty text means no objection; ExportMfntPrepare fails the export with any other text before
// a file is written.
std::string IExportFormat::Refusal(const std::vector<ExportSelection>&) const { return {}; }

namespace {

class CsvFormat final : public IExportFormat {
public:
    std::string_view Name() const override { return "csv"; }
    std::string_view Caption() const override { return "CSV (channel, energy, counts)"; }
    std::string_view FileType() const override { return "CSV"; }
    bool OneDocument() const override { return false; }
    std::string Write(const std::vector<ExportSelection>& s, const N42Document&) const override {
        // Because OneDocument is false, ExportMfntPrepare calls Write with exactly one selection
        // at a time. An empty list would make front() undefined.
        return ExportMfntCsv(s.front());
    }
};

class N42Format final : public IExportFormat {
public:
    std::string_view Name() const override { return "n42"; }
    std::string_view Caption() const override { return "N42 XML (radiation instruments, 2011)"; }
    std::string_view FileType() const override { return "N42"; }
    bool OneDocument() const override { return true; }
    std::string Refusal(const std::vector<ExportSelection>& selections) const override {
        for (const ExportSelection& s : selections) {
            // Selections without a calibration pass, because ExportMfntN42 points them at its
            // "Calibration-none" entry. Only a calibration in a unit that cannot be converted to
            // keV stops the export, and the first one found is named.
            if (s.Calib.Present && !ExportMfntKeVPerUnit(s.Calib.Unit))
                return "N42 holds energies in keV, and the calibration of \"" +
                       (s.ListText.empty() ? s.Name : s.ListText) + "\" is in \"" + s.Calib.Unit +
                       "\", which is not an energy unit (eV, keV, MeV, GeV): calibrate it in one of those, or "
                       "export it as CSV or SPE";
        }
        return {};
    }
    std::string Write(const std::vector<ExportSelection>& s, const N42Document& doc) const override {
        return ExportMfntN42(s, doc);
    }
};

class SpeFormat final : public IExportFormat {
public:
    std::string_view Name() const override { return "spe"; }
    std::string_view Caption() const override { return "SPE (ASCII spectrum)"; }
    std::string_view FileType() const override { return "SPE"; }
    bool OneDocument() const override { return false; }
    std::string Write(const std::vector<ExportSelection>& s, const N42Document&) const override {
        return ExportMfntSpe(s.front());
    }
};

const CsvFormat kCsv;
const N42Format kN42;
const SpeFormat kSpe;
// The order here is the order in the window's list and in error messages, and the first entry is
// the default of ExportChoice.
const IExportFormat* const kFormats[] = {&kCsv, &kN42, &kSpe};

}  // namespace

// The span views a static array of static objects, so callers may keep the pointers and must not
// delete them.
std::span<const IExportFormat* const> ExportFormats() { return kFormats; }

// Blanks around the name and letter case are ignored, so " N42 " finds "n42"; captions are not
// matched. Callers must handle the null returned for an unknown or empty name.
const IExportFormat* ExportFormatNamed(std::string_view name) {
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    for (const IExportFormat* f : kFormats) {
        const std::string_view n = f->Name();
        // Sizes are compared first because this form of std::equal reads as many characters from
        // name as n has. The casts keep negative char values out of std::tolower, where they are
        // undefined.
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return f;
    }
    return nullptr;
}

std::string ExportFormatList() {
    std::string out;
    const std::size_t n = std::size(kFormats);
    for (std::size_t i = 0; i < n; ++i) {
        // The separator goes before each name but the first, and the last one gets " or ". With
        // three formats, i = 1 adds ", " and i = 2 adds " or ", giving "csv, n42 or spe".
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += kFormats[i]->Name();
    }
    return out;
}

}  // namespace orv
