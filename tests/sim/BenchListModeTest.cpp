// A list-mode recording as a module's source: the module replays the recorded module's bytes, and
// a bench that names a recording it cannot use is refused with the line and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OrvSim/Bench.h"
#include "TempDir.h"
#include "listmode/ListModeFormat.h"

namespace orv::sim {
namespace {

class BenchListMode : public ::testing::Test {
protected:
    orv::test::TempDir temp_;
    std::filesystem::path dir;
    void SetUp() override {
        ASSERT_FALSE(temp_.Path().empty());
        dir = temp_.Path();
        // Two recorded modules; module A's stream has a gap, and its third read is in a block of its own.
        ListHeader h;
        h.Modules.resize(2);
        h.Modules[0].SerialNumber = "USB_ADC_A";
        h.Modules[1].SerialNumber = "USB_ADC_B";
        std::string file, chunks, error;
        EncodeListHeader(h, file);
        const auto add = [&](ChunkKind kind, int m, const std::string& bytes, std::uint32_t lost = 0) {
            EncodeChunkHeader(kind, static_cast<std::uint8_t>(m), 0,
                              kind == ChunkKind::Gap ? lost : static_cast<std::uint32_t>(bytes.size()), chunks);
            chunks += bytes;
        };
        add(ChunkKind::Data, 0, "abcd");
        add(ChunkKind::Data, 1, "xy");
        add(ChunkKind::Gap, 0, "", 100);
        add(ChunkKind::Data, 0, "efgh");
        ASSERT_TRUE(EncodeListBlock(chunks, 0, 1, file, error));
        chunks.clear();
        add(ChunkKind::Data, 0, "ijkl");
        ASSERT_TRUE(EncodeListBlock(chunks, 1, 1, file, error));
        std::ofstream(dir / "run.lst", std::ios::binary) << file;
        // The same recording cut inside its second block.
        std::ofstream(dir / "cut.lst", std::ios::binary) << file.substr(0, file.size() - 3);
        std::ofstream(dir / "text.lst", std::ios::binary) << "not a recording";
    }
    static std::string Bytes(const DeviceSpec& d) { return std::string(d.replayBytes.begin(), d.replayBytes.end()); }
};

TEST_F(BenchListMode, AModuleReplaysTheRecordedBytesOfItsModule) {
    std::string error;
    const auto bench = ParseBench(
        "[module]\nserial = USB_ADC_A\nid = 1\nsource = replay\nlistmode = run.lst\n"
        "[module]\nserial = USB_ADC_2\nid = 2\nsource = replay\nlistmode = run.lst\nlistmode_serial = USB_ADC_B\n"
        "[module]\nserial = USB_ADC_3\nid = 3\nsource = replay\nlistmode = cut.lst\nlistmode_serial = USB_ADC_A\n",
        dir, &error);
    ASSERT_TRUE(bench) << error;
    EXPECT_EQ(Bytes(bench->devices[0]), "abcdefghijkl");  // the gap's bytes were never recorded
    EXPECT_EQ(Bytes(bench->devices[1]), "xy");
    EXPECT_EQ(Bytes(bench->devices[2]), "abcdefgh");  // up to the last whole block
    EXPECT_EQ(bench->devices[0].replayPath, dir / "run.lst");
}

TEST_F(BenchListMode, ARecordingThatCannotServeIsRefusedWithTheLineAndTheReason) {
    const std::string head = "[module]\nserial = USB_ADC_C\nid = 1\n";
    struct Case {
        std::string text;
        int line;
        std::string says;
    } cases[] = {
        {head + "source = replay\nlistmode = run.lst\n", 5,
         "records no module USB_ADC_C (it records USB_ADC_A, USB_ADC_B)"},
        {head + "source = replay\nlistmode = none.lst\n", 5, "cannot be read: No such file or directory"},
        {head + "source = replay\nlistmode = text.lst\n", 5, "not a list-mode file"},
        {head + "source = peaks\nlistmode = run.lst\n", 5, "'listmode' is given but the source is not replay"},
        {head + "source = replay\nreplay = run.lst\nlistmode = run.lst\n", 6, "either 'replay' or 'listmode'"},
        {head + "source = replay\nreplay = run.lst\nlistmode_serial = USB_ADC_A\n", 6, "without 'listmode'"},
        {head + "source = replay\n", 4, "needs a 'replay' file or a 'listmode' file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseBench(c.text, dir, &error)) << c.text;
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace orv::sim
