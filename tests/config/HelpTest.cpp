/*
 * Follows the manual's start page from a file on disk to a page shown in the help browser. The
 * first tests call two free functions on plain text: one turns a path into a file address, the
 * other takes the target out of a pointer file. The HelpStart tests then lay out a temporary
 * installation and compare the start address and the menu state that the program derives from it.
 * Files must be in place before a search runs, since each search looks at the disk again. The last
 * test puts in a browser with a history to check Back, Forward and Home.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "config/HelpM.h"
#include "support/Fakes.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TestProgram;

TEST(HelpFileUrl, TurnsAPathIntoAnAddress) {
    EXPECT_EQ(HelpMfntFileUrl("C:\\Lab\\OrvHlp\\OrvHlp.htm"), "file:///C:/Lab/OrvHlp/OrvHlp.htm");
    EXPECT_EQ(HelpMfntFileUrl("/opt/lab/OrvHlp/OrvHlp.htm"), "file:///opt/lab/OrvHlp/OrvHlp.htm");
    EXPECT_EQ(HelpMfntFileUrl(""), "");
    // Characters that would end or escape the path of an address are percent-encoded.
    EXPECT_EQ(HelpMfntFileUrl("/data/Run #3/OrvHlp.htm"), "file:///data/Run%20%233/OrvHlp.htm");
    EXPECT_EQ(HelpMfntFileUrl("/data/100%/a?b.htm"), "file:///data/100%25/a%3Fb.htm");
    // Escaping works byte by byte, so the two bytes C2 B5 become %C2%B5.
    EXPECT_EQ(HelpMfntFileUrl("/data/\xC2\xB5s[1]/x.htm"), "file:///data/%C2%B5s%5B1%5D/x.htm");
    // None of these characters may be escaped; a conversion that encodes too much fails here.
    EXPECT_EQ(HelpMfntFileUrl("/a-b_c.d~/(x),y;z=1&k+$!'@:*/h.htm"), "file:///a-b_c.d~/(x),y;z=1&k+$!'@:*/h.htm");
}

struct PointerCase {
    const char* name;
    const char* text;
    const char* target;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PointerCase.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class PointerFile : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerFile, NamesTheLastFileOfTheHelpSection) {
    EXPECT_EQ(HelpMfntPointerFileTarget(GetParam().text), GetParam().target);
}

// The last line of the section that starts with FILE decides, even if it has no "=": "FILE=/a.htm"
// followed by "FILE /b.htm" gives an empty target, not "/a.htm". The value begins after the first
// "=", so "/x=y.htm" keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerFile,
    ::testing::Values(
        PointerCase{"LowerCaseHeaderAndKey", "[help]\r\nfile = D:\\Docs\\Index.htm\r\n", "D:\\Docs\\Index.htm"},
        PointerCase{"LastFileLineWins", "[HELP]\nFILE=/a.htm\nFILE=/b.htm\n", "/b.htm"},
        PointerCase{"FileLineBeforeTheSectionIsIgnored", "FILE=/before.htm\n[Help]\n", ""},
        PointerCase{"AnotherHeaderEndsTheSection", "[Help]\nFILE=/in.htm\n[Other]\nFILE=/after.htm\n", "/in.htm"},
        PointerCase{"HeaderWithMoreText", "  [InternetShortcut] [HELP] x\n  FileName = /x.htm  \n", "/x.htm"},
        PointerCase{"KeyNeedsOnlyItsFirstFourLetters", "[HELP]\nFILEPATH = /y.htm\n", "/y.htm"},
        PointerCase{"FileLineWithoutEqualsNamesNothing", "[HELP]\nFILE=/a.htm\nFILE /b.htm\n", ""},
        PointerCase{"ValueKeepsLaterEquals", "[HELP]\nFILE = /x=y.htm\n", "/x=y.htm"}, PointerCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<PointerCase>& param) { return std::string(param.param.name); });

// A browser that keeps a history, as the real one does.
class HistoryBrowser : public IHelpBrowser {
public:
    std::vector<std::string> pages;
    // Index of the current page in pages; -1 until the first Navigate, when CurrentUrl is empty.
    int at = -1;
    int backs = 0;
    void Navigate(const std::string& url) override {
        // Going to a new page drops the pages ahead: with three pages and at = 1, two are kept and
        // the new one becomes index 2. With at = -1 the list is simply emptied.
        pages.resize(static_cast<std::size_t>(at + 1));
        pages.push_back(url);
        ++at;
    }
    void Back() override {
        // Counted even when there is no page to go back to, so a test can tell that Back was
        // called at all.
        ++backs;
        if (at > 0) --at;
    }
    void Forward() override {
        if (at + 1 < static_cast<int>(pages.size())) ++at;
    }
    std::string CurrentUrl() override { return at >= 0 ? pages[static_cast<std::size_t>(at)] : std::string(); }
};

class HelpStart : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>();
        // With an empty path the folders below would be created relative to the working directory.
        ASSERT_FALSE(temp_->Path().empty());
        dir_ = temp_->Path();
        fs::create_directory(dir_ / "OrvCfg");
    }
    void TearDown() override { temp_.reset(); }
    void Write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path Default() const { return dir_ / "OrvHlp" / "OrvHlp.htm"; }
    fs::path Pointer() const { return dir_ / "OrvCfg" / "OrvHlp.url"; }
    // No file named Orv is created; its path alone tells the program where OrvHlp and OrvCfg lie.
    std::unique_ptr<TestProgram> Program() { return std::make_unique<TestProgram>(nullptr, (dir_ / "Orv").string()); }
    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
};

// The menu entry is switched on first, so finding it off shows that HelpMsbrInit did it.
TEST_F(HelpStart, NoDocumentationDisablesTheMenu) {
    auto t = Program();
    (*t).controls.SetEnabled("Menu_Help_Documentation", true);
    (*t)->Help.HelpMsbrInit();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "");
    EXPECT_FALSE(t->controls.Enabled("Menu_Help_Documentation"));
    EXPECT_TRUE(t->help.visited.empty());
    EXPECT_FALSE(t->controls.Visible("HelpF"));
}

TEST_F(HelpStart, TheDefaultPageEnablesTheMenuAndIsShownAtOnce) {
    Write(Default(), "<html></html>");
    auto t = Program();
    t->controls.SetEnabled("Menu_Help_Documentation", false);
    (*t)->Help.HelpMsbrInit();
    // The path brings its own leading slash. This plain joining equals the program's address only
    // while the temporary path holds nothing that needs escaping.
    const std::string url = "file://" + Default().string();
    EXPECT_EQ((*t)->Help.HelpStartUrl, url);
    EXPECT_TRUE(t->controls.Enabled("Menu_Help_Documentation"));
    ASSERT_EQ(t->help.visited.size(), 1u);
    EXPECT_EQ(t->help.visited[0], url);
}

TEST_F(HelpStart, ThePointerFileNamesAnotherStartPage) {
    Write(Default(), "<html></html>");
    Write(dir_ / "elsewhere" / "Index.htm", "<html></html>");
    Write(Pointer(), "[Help]\r\nFILE = " + (dir_ / "elsewhere" / "Index.htm").string() + "\r\n");
    auto t = Program();
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "file://" + (dir_ / "elsewhere" / "Index.htm").string());
}

TEST_F(HelpStart, APointerFileThatIsNoRegularFileFallsBackToTheDefaultWithoutWaiting) {
    Write(Default(), "<html></html>");
    fs::create_directories(Pointer().parent_path());
    ASSERT_EQ(::mkfifo(Pointer().c_str(), 0644), 0);  // opened for reading, a FIFO waits for a writer
    auto t = Program();
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "file://" + Default().string());
    fs::remove(Pointer());
    fs::create_symlink("/dev/zero", Pointer());  // endless
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "file://" + Default().string());
}

TEST_F(HelpStart, AMissingNamedFileFallsBackToTheDefault) {
    Write(Default(), "<html></html>");
    Write(Pointer(), "[Help]\r\nFILE = " + (dir_ / "gone.htm").string() + "\r\n");
    auto t = Program();
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "file://" + Default().string());
    // A folder is no page either.
    Write(Pointer(), "[Help]\r\nFILE = " + dir_.string() + "\r\n");
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "file://" + Default().string());
    // Neither the named nor the default page: no documentation.
    fs::remove(Default());
    (*t)->Help.HelpMsbrFindStart();
    EXPECT_EQ((*t)->Help.HelpStartUrl, "");
}

TEST_F(HelpStart, BackStaysOnTheStartPageAndHomeReturnsToIt) {
    Write(Default(), "<html></html>");
    TestProgram p(nullptr, (dir_ / "Orv").string());
    HistoryBrowser browser;
    // This second core shares p's fakes except for the browser. It is declared after both, so it
    // is destroyed before them.
    OrvCore core(p.Sharing({.help = &browser}));
    core.Orv.OrvMsbrSetAppPaths();
    core.Help.HelpMsbrInit();
    const std::string start = core.Help.HelpStartUrl;
    ASSERT_FALSE(start.empty());
    core.Help.MenuBackClick();
    EXPECT_EQ(browser.CurrentUrl(), start);
    // The browser could not have moved back either, so the address alone would not show whether it
    // was asked.
    EXPECT_EQ(browser.backs, 0) << "at the start page Back does nothing";

    // The history is now the start page and this one, with at = 1. Back gives 0, Forward gives 1
    // again, and the second Forward finds nothing beyond it.
    core.Help.ShowAt("file:///x/AmnuCfg.htm#Gate");
    EXPECT_TRUE(p.controls.Visible("HelpF"));
    core.Help.MenuBackClick();
    EXPECT_EQ(browser.CurrentUrl(), start);
    core.Help.MenuForwardClick();
    EXPECT_EQ(browser.CurrentUrl(), "file:///x/AmnuCfg.htm#Gate");
    core.Help.MenuForwardClick();  // nothing to go forward to
    EXPECT_EQ(browser.CurrentUrl(), "file:///x/AmnuCfg.htm#Gate");
    core.Help.MenuHomeClick();
    EXPECT_EQ(browser.CurrentUrl(), start);
}

}  // namespace
}  // namespace orv
