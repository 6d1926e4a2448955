// Writes, into the folder named by its argument, what the read-back check compares: a data log
// with two Save Data and its matrices' companion file (run.001, run.001.mtx), the matrices exported
// as CSV and .npy (by the routine File -> Export uses and by the link's EXPORT MATRIX), and the
// cells the window's table held at each save (expected1.txt, expected2.txt: "matrix NAME NX NY
// EVENTS" lines, each followed by "x y count" per non-zero cell). check_matrix_files.py runs it.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "acquisition/AcqRig.h"

using namespace orv;

namespace {

void WriteExpected(const OrvCore& core, const std::string& path) {
    std::ofstream out(path);
    for (const MatrixCounts& m : core.Display.Matrices) {
        out << "matrix " << m.Def.Name << '\t' << m.Def.XChannels << ' ' << m.Def.YChannels << ' ' << m.Events << '\n';
        for (int y = 0; y < m.Def.YChannels; ++y)
            for (int x = 0; x < m.Def.XChannels; ++x)
                if (m.Cell(x, y) != 0) out << x << ' ' << y << ' ' << m.Cell(x, y) << '\n';
    }
}

void Feed(OrvCore& core, int events, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b;
    for (int i = 0; i < events; ++i) {
        if (i % 97 == 0) b.push_back(0x3C);  // a stray byte now and then
        acqtest::PutWord(b, 1, static_cast<int>(rng() % 8192));
        acqtest::PutWord(b, 2, static_cast<int>(rng() % 2 ? 1332 + rng() % 8 : rng() % 8192));
    }
    acqtest::RingPut(core, 0, b);
    core.Acquire.AcquireMsbrProcessData();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: matrix_file_writer FOLDER\n";
        return 2;
    }
    const std::string dir = argv[1];
    test::TestProgram p;
    OrvCore& core = *p;
    acqtest::SetUpModules(core, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
    acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
    for (int s = 0; s < 2; ++s) {
        core.Display.SpcDefs[static_cast<std::size_t>(s)].Active = 1;
        core.Display.SpcDefs[static_cast<std::size_t>(s)].SelTime[0] = 10.0 + s;
    }
    if (!acqtest::BuildGateSets(core,
                                "E\nC 1\nP 2\nM 'Ge Ge', X (1, 256), Y (2, 512)\n"
                                "M 'Gated', X (2, 1024), Y (1, 256), B (2, 1333, 1340)\n")) {
        std::cerr << "the GateSet text was refused\n";
        return 1;
    }
    if (core.DataFile.ListedSpectra().empty()) p.controls.ListAdd("OrvGphCmBx", "USB_ADC_1", 0);
    core.DataFile.DefaultDataLogPath = dir + "/run.000";
    core.DataFile.NextDataLogFile();
    if (core.DataFile.DataLogPath != dir + "/run.001") {
        std::cerr << "no data log: " << core.DataFile.LastFailure << "\n";
        return 1;
    }
    Feed(core, 5000, 1);
    WriteExpected(core, dir + "/expected1.txt");
    if (core.DataFile.OrvMfntSave() != 0) {
        std::cerr << "Save Data failed: " << core.DataFile.LastFailure << "\n";
        return 1;
    }
    Feed(core, 20000, 2);
    WriteExpected(core, dir + "/expected2.txt");
    if (core.DataFile.OrvMfntSave() != 0) {
        std::cerr << "Save Data failed: " << core.DataFile.LastFailure << "\n";
        return 1;
    }
    for (const char* fmt : {"csv", "npy"}) {
        const std::string why = core.Matrix.MatrixMfntExport(fmt, dir + "/gege." + fmt, "ge ge");
        if (!why.empty()) {
            std::cerr << why << "\n";
            return 1;
        }
        const std::optional<std::string> reply = core.LinkQuery.LinkQueryMfntAnswer(
            "EXPORT", std::string("MATRIX ") + fmt + " \"" + dir + "/gated." + fmt + "\" Gated");
        if (!reply || reply->find("\"ok\":true") == std::string::npos) {
            std::cerr << "EXPORT MATRIX: " << reply.value_or("no reply") << "\n";
            return 1;
        }
    }
    return 0;
}
