// Save Data's companion file when it cannot be written, and the refusals of a matrix export. (The
// files' contents are read back by check_matrix_files.py.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "acquisition/AcqRig.h"

namespace orv {
namespace {

struct Saving {
    test::TestProgram p;
    OrvCore& core = *p;
    test::TempDir dir;
    Saving() {
        acqtest::SetUpModules(core, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
        acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
        core.Display.SpcDefs[0].Active = 1;
        core.Display.SpcDefs[0].SelTime[0] = 5;
        EXPECT_TRUE(acqtest::BuildGateSets(core, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"));
        if (core.DataFile.ListedSpectra().empty()) p.controls.ListAdd("OrvGphCmBx", "USB_ADC_1", 0);
        core.DataFile.DefaultDataLogPath = dir / "run.000";
        core.DataFile.NextDataLogFile();
    }
};

TEST(MatrixFiles, ACompanionFileThatCannotBeWrittenLeavesTheSpectraSavedAndSaysSo) {
    Saving s;
    const std::string log = s.dir / "run.001";
    ASSERT_EQ(s.core.DataFile.DataLogPath, log);
    std::filesystem::create_directory(log + ".mtx");  // in the companion's place: no file can go there
    EXPECT_EQ(s.core.DataFile.OrvMfntSave(), -1);
    EXPECT_GT(s.core.DataFile.LastSaveBytes, 0u) << "the spectra went into the log";
    EXPECT_EQ(s.core.DataFile.DataLogPath, log) << "the log stays open";
    EXPECT_EQ(
        s.p.controls.Text("Status").rfind("Data Saved to " + log + ", but Its Matrices Were Not: " + log + ".mtx: ", 0),
        0u)
        << s.p.controls.Text("Status");
    // Once the way is clear the next Save Data writes the companion file, starting with its magic.
    std::filesystem::remove(log + ".mtx");
    EXPECT_EQ(s.core.DataFile.OrvMfntSave(), 0);
    std::ifstream in(log + ".mtx", std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "ORVMTX01");
}

TEST(MatrixFiles, WithoutMatricesNoCompanionFileIsMade) {
    Saving s;
    ASSERT_TRUE(acqtest::BuildGateSets(s.core, "F 1, S 'x'\n"));
    EXPECT_EQ(s.core.DataFile.OrvMfntSave(), 0);
    EXPECT_FALSE(std::filesystem::exists(s.dir / "run.001.mtx"));
}

TEST(MatrixFiles, AnExportThatCannotBeMadeSaysWhyAndWritesNothing) {
    Saving s;
    const std::string path = s.dir / "m.npy";
    struct Case {
        std::string fmt, path, name, why;
    } cases[] = {
        {"xls", path, "m", "Unknown matrix export format \"xls\": use csv or npy"},
        {"npy", "m.npy", "m", "the export path must be absolute (begin with /), not \"m.npy\""},
        {"npy", path, "n", "no matrix is named \"n\""},
        {"csv", s.dir / "no/such/folder/m.csv", "m", ""},
    };
    for (const Case& c : cases) {
        const std::string why = s.core.Matrix.MatrixMfntExport(c.fmt, c.path, c.name);
        if (c.why.empty()) EXPECT_EQ(why.rfind("Cannot write " + c.path, 0), 0u) << why;
        else EXPECT_EQ(why, c.why);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::optional<std::string> reply = s.core.LinkQuery.LinkQueryMfntAnswer("EXPORT", "MATRIX npy /x.npy");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              "{\"ok\":false,\"error\":\"EXPORT MATRIX needs a format, a path and a matrix: EXPORT MATRIX <csv|npy> "
              "<path> <matrix>\"}");
}

}  // namespace
}  // namespace orv
