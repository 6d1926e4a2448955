/*
 * Checks the labelled rows of system information on two levels. A fake query with fixed answers
 * goes into the program object, so the finished rows can be compared word for word whatever the
 * machine. The text and parsing functions are called directly, partly with sample kernel output.
 * The last test asks the real Linux queries, where the machine's own figures can only be held to
 * limits.
 */
#include <gtest/gtest.h>

#include "config/SysinfoM.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

class FixedSysQuery : public ISysQuery {
public:
    std::string SystemFolder() override { return "/usr"; }
    std::string LibraryFolder() override { return "/lib/x86_64-linux-gnu"; }
    OsVersion Version() override { return {"Linux   ", 6, 1, 0x12345}; }
    int ProcessorType() override { return type; }
    int ProcessorCount() override { return 8; }
    std::uint64_t TotalMemoryBytes() override { return 16ull << 30; }
    std::uint64_t AvailableMemoryBytes() override { return (5ull << 30) + (512ull << 20) + (700ull << 10); }
    int KeyboardType() override { return 4; }
    int FunctionKeys() override { return 12; }
    int type = 8664;
};

TEST(SysinfoRows, AreTheLabelledValuesOfTheQueries) {
    TestProgram t(nullptr, "/opt/lab/Orv");
    FixedSysQuery q;
    t->Sysinfo.SetQuery(&q);
    const auto rows = t->Sysinfo.Rows();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"WinDIR:", "/usr"},
        {"SysDir:", "/lib/x86_64-linux-gnu"},
        {"EXEName:", "/opt/lab/Orv"},
        {"WinVer:", "Linux   [6.1 Build 9029]"},  // the build's low 16 bits
        {"Processor:", "AMD x86/64"},
        {"Cores:", "8"},
        {"PhysMem:", "16,384 MB"},
        {"FreeMem: ", "5,633 MB"},  // 5,632.68 rounds up
        {"KBType:", "Enhanced 101 or 102 key keyboard"},
        {"FKeys:", "12"},
    };
    EXPECT_EQ(rows, expected);
    // Rows asks the query anew on each call, so the change shows without another SetQuery. A type
    // with no name leaves the text empty but keeps the row in its place.
    q.type = 68000;
    EXPECT_EQ(t->Sysinfo.Rows()[4], (std::pair<std::string, std::string>{"Processor:", ""}));
}

TEST(SysinfoTexts, FollowTheirTables) {
    EXPECT_EQ(SysinfoMfntProcessorName(386), "386 Class");
    EXPECT_EQ(SysinfoMfntProcessorName(586), "Pentium Class");
    EXPECT_EQ(SysinfoMfntProcessorName(21064), "Alpha 21064");
    EXPECT_EQ(SysinfoMfntProcessorName(0), "");
    EXPECT_EQ(SysinfoMfntKeyboardName(1), "PC 83 key keyboard");
    EXPECT_EQ(SysinfoMfntKeyboardName(3), "AT 84 key keyboard");
    EXPECT_EQ(SysinfoMfntKeyboardName(0), "Special keyboard");
    EXPECT_EQ(SysinfoMfntKeyboardName(7), "Special keyboard");
    // Both halves are unsigned: a low half with its top bit set is not negative.
    EXPECT_EQ(SysinfoMfntMegabytes(4, 0), "16,384 MB");
    EXPECT_EQ(SysinfoMfntMegabytes(0, 0x80000000u), "2,048 MB");
    EXPECT_EQ(SysinfoMfntMegabytes(0, 0), "0 MB");
    // The high half counts in steps of 4,096 MB, so 0x100, or 256, of them give 1,048,576 MB; that
    // is 2^40 bytes, far past what 32 bits hold.
    EXPECT_EQ(SysinfoMfntMegabytes(0x100, 0), "1,048,576 MB");
}

TEST(SysinfoLinux, ParsesWhatTheKernelReports) {
    // The third number is the build and ends before the hyphen, so 6.1.0-18 gives build 0, not 18.
    // The platform name is padded with spaces to eight characters.
    const OsVersion v = SysinfoMfntParseRelease("Linux", "6.1.0-18-amd64");
    EXPECT_EQ(SysinfoMfntVersionText(v), "Linux   [6.1 Build 0]");
    EXPECT_EQ(SysinfoMfntVersionText(SysinfoMfntParseRelease("Linux", "5.15.153.1-microsoft")),
              "Linux   [5.15 Build 153]");
    EXPECT_EQ(SysinfoMfntVersionText(SysinfoMfntParseRelease("", "odd")), "[0.0 Build 0]");

    EXPECT_EQ(SysinfoMfntProcessorTypeOf("x86_64"), 8664);
    EXPECT_EQ(SysinfoMfntProcessorTypeOf("i686"), 586);
    EXPECT_EQ(SysinfoMfntProcessorTypeOf("aarch64"), 0);

    // The key must be processor as a whole; processors_x merely begins with it and adds nothing.
    EXPECT_EQ(SysinfoMfntCountProcessors("processor\t: 0\nmodel name\t: X\n\nprocessor\t: 1\nprocessors_x: 9\n"), 2);
    // MemAvailable is read, not MemFree, and its kB are multiplied by 1,024; without that line the
    // answer is 0.
    EXPECT_EQ(SysinfoMfntAvailableBytes("MemTotal: 100 kB\nMemFree:  10 kB\nMemAvailable:   2048 kB\n"), 2048u * 1024u);
    EXPECT_EQ(SysinfoMfntAvailableBytes("MemTotal: 100 kB\n"), 0u);
}

TEST(SysinfoLinux, FindsTheKeyboardAndItsFunctionKeys) {
    // A power button (no letters) and a full keyboard with F1..F12; bitmaps as a 64-bit kernel prints them.
    const std::string devices =
        "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
        "N: Name=\"Power Button\"\n"
        "H: Handlers=kbd event0 \n"
        "B: KEY=10000000000000 0\n"
        "\n"
        "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
        "N: Name=\"AT Translated Set 2 keyboard\"\n"
        "H: Handlers=sysrq kbd event1 leds \n"
        "B: EV=120013\n"
        "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n";
    // Starting at -1 shows that both outputs are written. The power button comes first and also
    // has the kbd handler, so that handler alone cannot pick out the keyboard.
    int type = -1, keys = -1;
    SysinfoMfntKeyboard(devices, type, keys);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(keys, 12);
    // The variables still hold 4 and 12 here: with no device listed, both must be reset to 0, not
    // left alone.
    SysinfoMfntKeyboard("", type, keys);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(keys, 0);
}

TEST(SysinfoLinux, TheRealQueriesAnswerForThisMachine) {
    LinuxSysQuery q;
    EXPECT_GT(q.ProcessorCount(), 0);
    EXPECT_GT(q.TotalMemoryBytes(), 0u);
    EXPECT_LE(q.AvailableMemoryBytes(), q.TotalMemoryBytes());
    EXPECT_FALSE(q.LibraryFolder().empty());
    EXPECT_EQ(q.Version().platform, "Linux   ");
}

}  // namespace
}  // namespace orv
