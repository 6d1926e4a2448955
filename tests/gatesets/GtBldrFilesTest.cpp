// GateSet files: loading into the editor, saving, the open and save commands, the default file
// across a shutdown and the next start, the menu states and the editor's help.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "GsFixture.h"
#include "TempDir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Drives the GateSet editor's file handling in a temporary folder, with controls and dialogs that
// record what the program shows. The program is placed at dir_/Orv, so its default GateSet file is
// OrvGst/Orv.gst under dir_. Tests put text in GtStTxtBox, queue the answers of the file dialog,
// call a load, save or menu method and then compare the editor, the status line, the message boxes
// and the bytes on disk. The shutdown writes the default file once a read of it has been tried, so
// tests that expect that write call GtBldrMfntLoad("") first.
class GtBldrFiles : public ::testing::Test {
protected:
    GtBldrFiles() : dir_(temp_.Path()), p(nullptr, (dir_ / "Orv").string()) { fs::create_directories(dir_ / "OrvGst"); }
    std::string Text() { return p.controls.Text("GtStTxtBox"); }
    std::string Status() { return p.controls.Text("Status"); }
    std::string Path(const std::string& name) { return (dir_ / name).string(); }

    // Members are initialised in the order they are declared, so dir_ can use temp_ and p can use
    // dir_. Destruction runs the other way, so the program goes while its folder still exists.
    test::TempDir temp_;
    fs::path dir_;
    TestProgram p;
};

TEST_F(GtBldrFiles, DefaultPathIsBesideTheProgram) {
    EXPECT_EQ(p->GtBldr.GtBldrMfntDefaultPath(), Path("OrvGst/Orv.gst"));
}

TEST_F(GtBldrFiles, LoadDropsBlankLinesAndIndentationAndAppends) {
    // The input ends lines with CR LF, with a lone LF after P 2 and with a lone CR after the F
    // line. The kept lines come back trimmed at both ends and closed with CR LF; the line holding
    // only a tab and the final blanks add nothing.
    WriteWhole(Path("a.gst"), "E\r\n\r\n   C 1  \r\n\t\r\nP 2\nF 1, S 'x'\rB\r\n   ");
    p.controls.SetText("GtStTxtBox", "D\r\n");
    EXPECT_TRUE(p->GtBldr.GtBldrMfntLoad(Path("a.gst")));
    EXPECT_EQ(Text(), "D\r\nE\r\nC 1\r\nP 2\r\nF 1, S 'x'\r\nB\r\n");
    // An empty file adds nothing and still counts as read.
    WriteWhole(Path("empty.gst"), "");
    EXPECT_TRUE(p->GtBldr.GtBldrMfntLoad(Path("empty.gst")));
    EXPECT_EQ(Text(), "D\r\nE\r\nC 1\r\nP 2\r\nF 1, S 'x'\r\nB\r\n");
}

TEST_F(GtBldrFiles, AFailedLoadLeavesTheEditorAsItWasWithoutAMessage) {
    struct {
        std::string path;
        // Expected LastLoadError. The load shows no box itself, so this number is how a caller
        // learns the cause: 53 for a missing file in an existing folder, 76 for a missing folder.
        int number;
    } cases[] = {
        {Path("missing.gst"), 53},
        {Path("nofolder/missing.gst"), 76},
        {Path("OrvGst"), 75},  // a folder cannot be read as a file
    };
    for (const auto& c : cases) {
        // Set again for each case, so that text changed by one failed load cannot affect the next
        // comparison.
        p.controls.SetText("GtStTxtBox", "E\r\n");
        EXPECT_FALSE(p->GtBldr.GtBldrMfntLoad(c.path)) << c.path;
        EXPECT_EQ(Text(), "E\r\n") << c.path;
        EXPECT_EQ(p->GtBldr.LastLoadError, c.number) << c.path;
    }
    EXPECT_TRUE(p.dialogs.boxes.empty());
}

TEST_F(GtBldrFiles, SaveWritesTheTextWithCrLfAndReplacesTheOldFileWhole) {
    const fs::path file = Path("s.gst");
    WriteWhole(file, "old contents that are longer than the new ones\r\n");
    ::chmod(file.c_str(), 0640);
    // Inode and mode from before the save, to tell a replaced file from a rewritten one.
    struct stat before {};
    ::stat(file.c_str(), &before);

    // A lone LF, a CR LF and a last line without an end: the LF is widened, the CR LF is not
    // doubled and the last line gains its CR LF.
    p.controls.SetText("GtStTxtBox", "E\nC 1\r\nP 2");
    EXPECT_TRUE(p->GtBldr.GtBldrMfntSave(file.string()));
    EXPECT_EQ(ReadWhole(file), "E\r\nC 1\r\nP 2\r\n");

    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of renamed over";
    // A new file takes the place of the old one, so the old permissions have to be carried over to
    // it.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int entries = 0;
    // The count covers regular files directly in dir_, which leaves out the OrvGst folder; s.gst
    // alone gives 1.
    for (const auto& e : fs::directory_iterator(dir_)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(GtBldrFiles, AFailedSaveReportsAndLeavesNothingBehind) {
    p.controls.SetText("GtStTxtBox", "E");
    const std::string path = Path("nofolder/x.gst");
    // The save does not create a missing folder. Unlike the load it shows its own message box,
    // with the same number 76 that the load stores for this cause.
    EXPECT_FALSE(p->GtBldr.GtBldrMfntSave(path));
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].title, "GtBldrMfntSave");
    EXPECT_EQ(p.dialogs.boxes[0].text, "Error Saving GateSet File.\n" + path + "\n76");
    EXPECT_EQ(p.dialogs.boxes[0].icon, MsgIcon::Error);
    EXPECT_FALSE(fs::exists(Path("nofolder")));
}

// The save writes while the window goes on (through the pump): an edit made meanwhile is not in
// the file, which holds the text of the moment it was saved; a write that fails meanwhile is
// reported as the failure it is.
TEST_F(GtBldrFiles, ASaveHoldsTheTextOfItsMomentAndAFailedWriteIsAFailure) {
    const fs::path file = Path("s.gst");
    p.controls.SetText("GtStTxtBox", "E\r\nC 1");
    const int writesBefore = p.pump.writes;
    p.pump.duringWrite = [&] { p.controls.SetText("GtStTxtBox", "E\r\nC 2"); };
    EXPECT_TRUE(p->GtBldr.GtBldrMfntSave(file.string()));
    EXPECT_EQ(p.pump.writes, writesBefore + 1) << "written through the pump";
    EXPECT_EQ(ReadWhole(file), "E\r\nC 1\r\n");

    fs::create_directories(Path("going"));
    const std::string gone = Path("going/x.gst");
    p.pump.duringWrite = [&] { fs::remove(Path("going")); };
    EXPECT_FALSE(p->GtBldr.GtBldrMfntSave(gone));
    p.pump.duringWrite = nullptr;
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text, "Error Saving GateSet File.\n" + gone + "\n76");
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(GtBldrFiles, OpenAppendsTheFileAndBuildsTheCombinedText) {
    SetGroups(*p, {Group(1, 1, 0)});
    WriteWhole(Path("one.gst"), "E\r\n  C 2\r\n");
    WriteWhole(Path("two.gst"), "\r\nC 3\r\nP 1\r\n");
    p.dialogs.fileAnswers = {Path("one.gst"), Path("two.gst")};
    p->GtBldr.MenuOpenGateSetFile();
    // Open ends with a build, which leaves the parser state in GsCurrent: C 2 in the first file
    // gives chain 2. After the second open the whole text is built again, and the later C 3 wins.
    EXPECT_EQ(p->GtBldr.GsCurrent.Chain, 2);
    p->GtBldr.MenuOpenGateSetFile();
    EXPECT_EQ(Text(), "E\r\nC 2\r\nC 3\r\nP 1\r\n");
    EXPECT_EQ(p->GtBldr.GsCurrent.Chain, 3);
    EXPECT_EQ(p->GtBldr.GsCurrent.Params, 1);
    EXPECT_EQ(Status(), " GateSet File Loaded: " + Path("two.gst"));
    ASSERT_EQ(p.dialogs.fileRequests.size(), 2u);
    const FileDialogRequest& r = p.dialogs.fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "Open");
    EXPECT_EQ(r.fileName, "");
    EXPECT_EQ(r.defaultExt, "gst");
    EXPECT_EQ(r.filter, "GateSet Files (*.gst)|*.gst|All Files (*.*)|*.*");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_TRUE(r.pathMustExist);
    EXPECT_TRUE(p.dialogs.boxes.empty());
}

TEST_F(GtBldrFiles, CancellingOpenOrSaveChangesAndShowsNothing) {
    SetGroups(*p, {Group(1, 1, 0)});
    p.controls.SetText("GtStTxtBox", "E\r\nF 1, S 'x'\r\n");  // would be rejected if built
    p.controls.SetText("Status", "before");
    // An empty optional stands for a cancelled dialog, one for the open and one for the save.
    p.dialogs.fileAnswers = {std::nullopt, std::nullopt};
    p->GtBldr.MenuOpenGateSetFile();
    p->GtBldr.GtBldrMfntSaveGtStAs();
    EXPECT_EQ(Text(), "E\r\nF 1, S 'x'\r\n");
    EXPECT_EQ(Status(), "before");
    EXPECT_TRUE(p.dialogs.boxes.empty());
    // A build would have read the E line and set this to 1, so 0 shows that the cancelled open
    // stopped before building.
    EXPECT_EQ(p->GtBldr.GsCurrent.Enable, 0);
    EXPECT_EQ(p.dialogs.fileRequests.size(), 2u);
}

TEST_F(GtBldrFiles, OpeningAnUnreadableFileKeepsTheEditorAndReports) {
    SetGroups(*p, {Group(1, 1, 0)});
    p.controls.SetText("GtStTxtBox", "E\r\nC 1\r\nP 1\r\n");
    const std::string path = Path("gone.gst");
    p.dialogs.fileAnswers = {path};
    p->GtBldr.MenuOpenGateSetFile();
    EXPECT_EQ(Text(), "E\r\nC 1\r\nP 1\r\n");
    EXPECT_EQ(Status(), " Failed to Open GateSet File: " + path);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].title, "GtBldrMsbrOpenGtSt");
    EXPECT_EQ(p.dialogs.boxes[0].text, "Error During GateSet File Open.\n" + path + "\n53");
    EXPECT_EQ(p.dialogs.boxes[0].icon, MsgIcon::Error);
    // The build that follows sees the text as it was.
    EXPECT_EQ(p->GtBldr.GsCurrent.Chain, 1);
    EXPECT_EQ(p->GtBldr.GsCurrent.Params, 1);
    // And a shutdown keeps it in the default file.
    p->GtBldr.GtBldrMfntLoad("");
    p->GtBldr.GtBldrMsbrUnload();
    EXPECT_EQ(ReadWhole(Path("OrvGst/Orv.gst")), "E\r\nC 1\r\nP 1\r\n\r\n");
}

// GateSet files of a size or a line length no definition needs, and things that are no file, are
// refused with the reason before the editor holds any of it.
TEST_F(GtBldrFiles, HostileGateSetFilesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string says;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "it is a FIFO (named pipe), not a regular file"},
        {"dev zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
         "it is a device, not a regular file"},
        {"folder", [](const std::string& f) { fs::create_directory(f); }, "it is a folder, not a file"},
        {"over 1 MB", [](const std::string& f) { WriteWhole(f, std::string((1u << 20) + 1, '\n')); },
         "it is larger than 1 MB"},
        {"a long comment line",
         [](const std::string& f) { WriteWhole(f, "E\r\nC 1\r\n' " + std::string(5000, 'x') + "\r\n"); },
         "line 3 is longer than 4096 characters, the most a GateSet line may hold"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.dialogs.boxes.clear();
        p.controls.SetText("GtStTxtBox", "E\r\n");
        const std::string path = Path("hostile" + std::to_string(n++) + ".gst");
        c.make(path);
        p.dialogs.fileAnswers = {path};
        const auto start = std::chrono::steady_clock::now();
        p->GtBldr.MenuOpenGateSetFile();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(Text(), "E\r\n");
        ASSERT_EQ(p.dialogs.boxes.size(), 1u);
        EXPECT_EQ(p.dialogs.boxes[0].text.rfind("Error During GateSet File Open.\n" + path + "\n", 0), 0u);
        EXPECT_NE(p.dialogs.boxes[0].text.find("\n" + c.says), std::string::npos) << p.dialogs.boxes[0].text;
    }
    // A line of exactly the bound is read.
    const std::string fine = Path("fine.gst");
    WriteWhole(fine, "' " + std::string(kGsMaxLineChars - 2, 'x') + "\r\n");
    EXPECT_TRUE(p->GtBldr.GtBldrMfntLoad(fine));
}

// Save GateSet File under a chosen name may replace a GateSet file, never the open data log.
TEST_F(GtBldrFiles, SavingAsTheOpenDataLogIsRefusedAndLeavesTheLog) {
    const std::string log = Path("run.001");
    WriteWhole(log, "// the log\r\n");
    p->DataFile.DataLogPath = log;
    p->DataFile.DataLogId = IdentityOfPath(log);
    p.controls.SetText("GtStTxtBox", "E\r\nC 1\r\n");
    p.dialogs.fileAnswers = {log};
    p->GtBldr.GtBldrMfntSaveGtStAs();
    EXPECT_EQ(ReadWhole(log), "// the log\r\n");
    EXPECT_EQ(Status(), " Failed to Save GateSet File: " + log);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text, "Error Saving GateSet File.\n" + log + "\n75");
    // Another name is saved as ever.
    p.dialogs.fileAnswers = {Path("mine.gst")};
    p->GtBldr.GtBldrMfntSaveGtStAs();
    EXPECT_EQ(ReadWhole(Path("mine.gst")), "E\r\nC 1\r\n\r\n");
}

// An editor whose last line has no line end: the file's first line still starts a line of its
// own, so a gate cannot swallow the next definition.
TEST_F(GtBldrFiles, AnOpenedFileStartsOnALineOfItsOwn) {
    SetGroups(*p, {Group(1, 1, 0)});
    WriteWhole(Path("more.gst"), "F 1, S 'Second'\r\n");
    struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"E\r\nC 1\r\nP 1\r\nF 1, S 'First', B (1, 1, 10)",
         "E\r\nC 1\r\nP 1\r\nF 1, S 'First', B (1, 1, 10)\r\nF 1, S 'Second'\r\n"},
        {"E\nC 1\nP 1\nF 1, S 'First'\n", "E\nC 1\nP 1\nF 1, S 'First'\nF 1, S 'Second'\r\n"},
        {"", "F 1, S 'Second'\r\n"},
    };
    for (const auto& c : cases) {
        p.controls.SetText("GtStTxtBox", c.before);
        EXPECT_TRUE(p->GtBldr.GtBldrMfntLoad(Path("more.gst")));
        // The first case gains a CR LF before the new line. The second does not, because a lone LF
        // already ends its line, and an empty editor gets no blank line in front.
        EXPECT_EQ(Text(), c.after);
    }
    p.controls.SetText("GtStTxtBox", cases[0].before);
    p.dialogs.fileAnswers = {Path("more.gst")};
    p->GtBldr.MenuOpenGateSetFile();
    EXPECT_TRUE(p.dialogs.boxes.empty());
    // LastGateSet is an index from 0, so 1 means that both F lines gave a GateSet of their own.
    EXPECT_EQ(p->GtBldr.LastGateSet, 1);
}

// GateSet files are 8-bit text: what the editor shows is what the bytes mean, a file read and
// saved comes back with the same bytes, edited text is stored in the same encoding, and a
// character it cannot hold is refused with the file left alone.
TEST_F(GtBldrFiles, EightBitTextSurvivesTheEditorAndTheRestIsRefused) {
    std::string comment = "' ";
    // Covers the bytes from 0x21 to 0xFF, including the few to which Windows-1252 assigns no
    // character. Blanks and line ends lie below 0x21 and stay out, since loading would trim or
    // split at them.
    for (int b = 0x21; b < 0x100; ++b) comment += static_cast<char>(b);
    const std::string file =
        "' 5 \xB5s at 20 \xB0"
        "C\r\n" +
        comment + "\r\nE\r\n";
    WriteWhole(Path("in.gst"), file);
    p.controls.SetText("GtStTxtBox", "");
    ASSERT_TRUE(p->GtBldr.GtBldrMfntLoad(Path("in.gst")));
    // The editor holds UTF-8, so the single byte B5 appears as C2 B5. A result of 0 from rfind
    // means that the text starts with this line.
    EXPECT_EQ(Text().rfind("' 5 \xC2\xB5s at 20 \xC2\xB0"
                           "C\r\n",
                           0),
              0u)
        << Text();
    ASSERT_TRUE(p->GtBldr.GtBldrMfntSave(Path("out.gst")));
    // Saving adds a CR LF even when the text already ends with one, hence the extra empty line;
    // the next load drops it.
    EXPECT_EQ(ReadWhole(Path("out.gst")), file + "\r\n");

    // The euro sign takes three bytes in UTF-8 and the single byte 80 in Windows-1252.
    p.controls.SetText("GtStTxtBox", "' \xE2\x82\xAC and \xC2\xB5\r\nE");
    ASSERT_TRUE(p->GtBldr.GtBldrMfntSave(Path("out.gst")));
    EXPECT_EQ(ReadWhole(Path("out.gst")), "' \x80 and \xB5\r\nE\r\n");
    EXPECT_TRUE(p.dialogs.boxes.empty());

    p.controls.SetText("GtStTxtBox", "E\r\n' 5 \xCE\xA9\r\nC 1");
    EXPECT_FALSE(p->GtBldr.GtBldrMfntSave(Path("out.gst")));
    // The refusal comes before the old file is touched, so the bytes of the previous save are
    // still there.
    EXPECT_EQ(ReadWhole(Path("out.gst")), "' \x80 and \xB5\r\nE\r\n");
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].title, "GtBldrMfntSave");
    EXPECT_EQ(p.dialogs.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(p.dialogs.boxes[0].text,
              "Error Saving GateSet File.\n" + Path("out.gst") +
                  "\nLine 2 holds the character \"\xCE\xA9\", which a GateSet file (Windows-1252 text) cannot hold.\n"
                  "Replace it and save again; the file was not changed.");
}

TEST_F(GtBldrFiles, SaveAsReportsOnTheStatusLine) {
    p.controls.SetText("GtStTxtBox", "E\r\n");
    p.dialogs.fileAnswers = {Path("as.gst"), Path("nofolder/as.gst")};
    p->GtBldr.GtBldrMfntSaveGtStAs();
    EXPECT_EQ(Status(), "GateSet(s) Saved As " + Path("as.gst"));
    EXPECT_EQ(ReadWhole(Path("as.gst")), "E\r\n\r\n");
    ASSERT_EQ(p.dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(p.dialogs.fileRequests[0].save);
    EXPECT_EQ(p.dialogs.fileRequests[0].title, "Save As");
    EXPECT_EQ(p.dialogs.fileRequests[0].defaultExt, "gst");
    EXPECT_TRUE(p.dialogs.fileRequests[0].confirmOverwrite);

    p->GtBldr.GtBldrMfntSaveGtStAs();
    // Two reports come from one failure: the save shows the box, and the command that called it
    // sets the status line.
    EXPECT_EQ(Status(), " Failed to Save GateSet File: " + Path("nofolder/as.gst"));
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].title, "GtBldrMfntSave");
}

TEST_F(GtBldrFiles, TextSavedAtShutdownComesBackAtTheNextStart) {
    p.controls.SetText("GtStTxtBox", "");
    EXPECT_FALSE(p->GtBldr.GtBldrMfntLoad(""));  // no default file yet: the editor starts empty
    p.controls.SetText("GtStTxtBox", "E\r\n\r\n   C 1\r\nP 2\r\n");
    p.controls.SetVisible("GtBldrF", true);
    p->GtBldr.GtBldrMsbrUnload();
    EXPECT_FALSE(p.controls.Visible("GtBldrF"));

    // A second program with the same path stands for the next start. It shares only the folder
    // with the first, so the text can reach it only through the default file.
    TestProgram next(nullptr, (dir_ / "Orv").string());
    next.controls.SetText("GtStTxtBox", "");
    EXPECT_TRUE(next->GtBldr.GtBldrMfntLoad(""));
    EXPECT_EQ(next.controls.Text("GtStTxtBox"), "E\r\nC 1\r\nP 2\r\n");
}

// A start-up that ended (Abort) before it read the default file leaves an empty editor behind;
// the shutdown that follows must not write that over the operator's GateSets.
TEST_F(GtBldrFiles, ShutdownBeforeTheDefaultFileWasReadLeavesItAlone) {
    WriteWhole(Path("OrvGst/Orv.gst"), "E\r\nC 1\r\n");
    p.controls.SetText("GtStTxtBox", "");
    p->GtBldr.GtBldrMsbrUnload();
    EXPECT_EQ(ReadWhole(Path("OrvGst/Orv.gst")), "E\r\nC 1\r\n");
    EXPECT_TRUE(p.dialogs.boxes.empty());
}

TEST_F(GtBldrFiles, MenusFollowAcquisition) {
    p->GtBldr.GtBldrMsbrSetMenus(0);
    EXPECT_FALSE(p.controls.Enabled("Menu_GtBldr_Open"));
    EXPECT_FALSE(p.controls.Enabled("Menu_GtBldr_Test"));
    EXPECT_TRUE(p.controls.Enabled("Menu_GtBldr_Save"));
    // Open and Test are disabled at this point, so finding them enabled shows that this call did
    // it.
    p->GtBldr.GtBldrMsbrSetMenus(-1);
    EXPECT_TRUE(p.controls.Enabled("Menu_GtBldr_Open"));
    EXPECT_TRUE(p.controls.Enabled("Menu_GtBldr_Test"));
}

TEST_F(GtBldrFiles, HelpOpensTheGateSetChapterBesideTheStartPage) {
    p->Help.HelpStartUrl = "file:///opt/lab/OrvHlp/OrvHlp.htm";
    p->GtBldr.ShowHelp();
    ASSERT_EQ(p.help.visited.size(), 1u);
    // The last part of the start address is replaced: OrvHlp.htm gives way to AmnuCfg.htm#Gate and
    // the folder before it stays.
    EXPECT_EQ(p.help.visited[0], "file:///opt/lab/OrvHlp/AmnuCfg.htm#Gate");
    EXPECT_TRUE(p.controls.Visible("HelpF"));
    // Without documentation the address is tried on its own.
    p->Help.HelpStartUrl.clear();
    p->GtBldr.ShowHelp();
    EXPECT_EQ(p.help.visited.back(), "AmnuCfg.htm#Gate");
}

}  // namespace
}  // namespace orv::test
