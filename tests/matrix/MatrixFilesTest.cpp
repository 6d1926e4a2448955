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
    // A file there already, the open data log and a folder: as a spectrum's export, none is written over
    // unless asked to (and the program's own files and folders never are).
    const std::string kept = s.dir / "kept.csv";
    std::ofstream(kept) << "mine";
    ASSERT_EQ(s.core.DataFile.OrvMfntSave(), 0);
    const std::string log = s.core.DataFile.DataLogPath;
    const std::string folder = s.dir / "folder.npy";
    std::filesystem::create_directory(folder);
    struct Case {
        std::string fmt, path, name;
        bool replace;
        std::string why;  // the whole reason, or how it begins
        bool whole;
    } cases[] = {
        {"xls", path, "m", true, "Unknown matrix export format \"xls\": use csv or npy", true},
        {"npy", "m.npy", "m", true, "the export path must be absolute (begin with /), not \"m.npy\"", true},
        {"npy", path, "n", true, "no matrix is named \"n\"", true},
        {"csv", s.dir / "no/such/folder/m.csv", "m", true, "Cannot write " + (s.dir / "no/such/folder/m.csv"), false},
        {"csv", kept, "m", false,
         "Export refused: " + kept + " exists; ask for it to be replaced (EXPORT REPLACE ...) or choose another name",
         true},
        {"csv", log, "m", true, "Export refused: " + log + " is ", false},
        {"npy", folder, "m", true, "Export refused: " + folder + ": ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::uintmax_t logSize = std::filesystem::file_size(log);
        const std::string why = s.core.Matrix.MatrixMfntExport(c.fmt, c.path, c.name, c.replace);
        if (c.whole) EXPECT_EQ(why, c.why);
        else EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        EXPECT_EQ(std::filesystem::file_size(log), logSize);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    // Asked to, the file is replaced.
    EXPECT_EQ(s.core.Matrix.MatrixMfntExport("csv", kept, "m", true), "");
    const std::optional<std::string> reply = s.core.LinkQuery.LinkQueryMfntAnswer("EXPORT", "MATRIX npy /x.npy");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              "{\"ok\":false,\"error\":\"EXPORT MATRIX needs a format, a path and a matrix: EXPORT [REPLACE] MATRIX "
              "<csv|npy> <path> <matrix>\"}");
    const std::optional<std::string> refused =
        s.core.LinkQuery.LinkQueryMfntAnswer("EXPORT", "MATRIX csv \"" + kept + "\" m");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("exists; ask for it to be replaced"), std::string::npos) << *refused;
    const std::optional<std::string> replaced =
        s.core.LinkQuery.LinkQueryMfntAnswer("EXPORT", "REPLACE MATRIX csv \"" + kept + "\" m");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->rfind("{\"ok\":true", 0), 0u) << *replaced;
}

// Over the link a matrix's export is written aside like a spectrum's: the cells are those of the
// request, the file appears only when the write has run, and the reply waits for it.
TEST(MatrixFiles, AMatrixExportOverTheLinkIsWrittenAsideWithTheCellsOfItsRequest) {
    Saving s;
    s.p.pump.holdAside = true;
    s.core.Display.Matrices[0].Cells[5] = 7;
    const std::string path = s.dir / "m.csv";
    std::vector<std::string> replies;
    ASSERT_TRUE(s.core.LinkQuery.LinkQueryMfntAnswerLater("EXPORT", "MATRIX csv \"" + path + "\" m",
                                                          [&](const std::string& r) { replies.push_back(r); }));
    EXPECT_FALSE(std::filesystem::exists(path)) << "written aside, not in the request";
    EXPECT_TRUE(replies.empty());
    s.core.Display.Matrices[0].Cells[5] = 0;  // counts changed after the request
    ASSERT_TRUE(s.p.pump.RunHeldAside());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], "{\"ok\":true,\"files\":[\"" + path + "\"]}");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x,y,count\r\n5,0,7\r\n");
}

}  // namespace
}  // namespace orv
