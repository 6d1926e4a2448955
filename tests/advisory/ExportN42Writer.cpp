// Writes, into the folder named by its argument, what the N42 read-back check compares: the data
// file Save Data writes for a set of spectra (all.dat), the N42 export of all of them (all.n42),
// of one spectrum and selection (one.n42), and the spectra's calibrations (calib.txt:
// "list text|present|A|B|C" per line). check_n42.py runs it and reads the files back.
#include <cstdio>
#include <iostream>

#include "ExportFixture.h"
#include "TempDir.h"

using namespace orv;
using namespace orv::test;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: export_n42_writer FOLDER\n";
        return 2;
    }
    const std::string dir = argv[1];
    TestProgram t;
    ClearSpectra(t);
    const auto calib = [](double a, double b, double c) {
        EnergyCalibration e;
        e.Present = true;
        e.A = a;
        e.B = b;
        e.C = c;
        return e;
    };
    struct Row {
        const char* name;
        int length;
        std::array<double, 7> times;
        double (*count)(int);
        EnergyCalibration calib;
    };
    const Row rows[] = {
        {"USB_ADC_0001", 1024, {0, 3.5, 0, 0, 0, 1.25, 0}, [](int c) { return double((c * 7) % 97); }, {}},
        {"USB_ADC_0002",
         4096,
         {12.5, 0, 7.001, 0, 0, 0, 0},
         [](int c) { return c % 13 == 0 ? 1e9 + c : c % 3; },
         calib(1.5, 0.25, 0)},
        {"Coincident & <gated>",
         8192,
         {0, 0, 0, 2, 2.5, 3, 0.001},
         [](int c) { return double(c / 100); },
         calib(-3, 0.5, 1e-5)},
        {"Subtracted", 512, {9, 0, 0, 0, 0, 0, 0}, [](int c) { return (c % 5) - 3.0; }, calib(0, 1, 0)},
        {"Empty", 256, {4, 0, 0, 0, 0, 0, 0}, [](int) { return 0.0; }, {}},
    };
    std::string calibText;
    for (const Row& r : rows) {
        const std::string list = std::string(r.name) + " [Chain(1)]";
        AddExportSpectrum(t, r.name, list, r.length, r.times, r.count, r.calib);
        char line[512];
        std::snprintf(line, sizeof line, "%s|%d|%.17g|%.17g|%.17g\n", list.c_str(), r.calib.Present ? 1 : 0, r.calib.A,
                      r.calib.B, r.calib.C);
        calibText += line;
    }
    WriteWhole(dir + "/calib.txt", calibText);
    t.dialogs.fileAnswers.push_back(dir + "/all.dat");
    if (t->DataFile.OrvMfntSaveData(1) != 0) return 1;
    for (const auto& [path, spectrum, sel] :
         {std::tuple<std::string, std::string, std::string>{dir + "/all.n42", "", "all"},
          {dir + "/one.n42", "USB_ADC_0002", "2/2"}}) {
        const ExportOutcome o = t->Export.ExportMfntExport("n42", spectrum, sel, path);
        if (o.Error != 0) {
            std::cerr << o.Text << "\n";
            return 1;
        }
    }
    return 0;
}
