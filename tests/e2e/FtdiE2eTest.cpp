// The installed Orv (the real program, not OrvSim) on real-module bindings, seen from outside: with
// only the tests' stand-in libftdi1 where the loader looks, it scans the stand-in's modules and a
// replayed acquisition reaches the data log exactly; with no USB driver library at all it starts
// and says why no devices were found; a --usb value that names no binding is refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

// Events of the given IDs, one word per ID and event, from a seeded generator.
std::vector<std::uint8_t> Stream(const std::vector<int>& ids, int events, std::uint32_t seed) {
    std::vector<std::uint8_t> out;
    for (int e = 0; e < events; ++e) {
        for (int id : ids) {
            seed = seed * 1664525u + 1013904223u;
            PutWord(out, id, static_cast<int>((seed >> 8) % kChannels));
        }
    }
    return out;
}

class FtdiE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }
    fs::path Cfg() const { return sandbox_->Bin() / "OrvCfg" / "Orv.cfg"; }

    void Advise(OrvSimProcess& orv, const std::string& command, const std::string& want) {
        const CommandResult r = orv.Advise(command);
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.out << r.err;
        EXPECT_NE(r.out.find(want), std::string::npos) << command << ": " << r.out;
    }

    std::unique_ptr<Sandbox> sandbox_;
};

// A real library of either name on this machine would be found before, or instead of, the
// stand-in: the cases that need their absence cannot be shown there.
bool Present(const char* library) {
    void* lib = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

TEST_F(FtdiE2e, OnlyLibftdiFoundTheModulesAreScannedAndAcquireExactly) {
    if (Present("libftd2xx.so")) GTEST_SKIP() << "the vendor library is installed here and would be chosen first";
    const std::vector<std::uint8_t> single = Stream({1}, 60000, 3);
    const std::vector<std::uint8_t> chain = Stream({1, 2}, 30000, 5);
    WriteFile(sandbox_->Root() / "single.bin", std::string(single.begin(), single.end()));
    WriteFile(sandbox_->Root() / "chain.bin", std::string(chain.begin(), chain.end()));
    const fs::path script = sandbox_->Root() / "modules.txt";
    WriteFile(script, "module serial=USB_ADC_0001 id=1 stream=" + (sandbox_->Root() / "single.bin").string() +
                          "\nmodule serial=USB_ADC_0002 id=1 behind=USB_ADC_0003 stream=" +
                          (sandbox_->Root() / "chain.bin").string() +
                          "\nmodule serial=USB_ADC_0003 id=2\nmodule serial=FT4XYZ01 description=Dual_RS232\n");
    WriteFile(Cfg(), WithCrLf("[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\n"
                              "OrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, 1\n"
                              "OrvModCfg(1) = USB_ADC_0002, 2, 1, 8, 00, 0, 1, 1\n"
                              "OrvModCfg(2) = USB_ADC_0003, 2, 2, 8, 00, 0, 1, 1\n\nOrvChain = 0\n"));
    WriteFile(sandbox_->Bin() / "OrvGst" / "Orv.gst", "\r\n");

    // The loader finds the stand-in as libftdi1.so.2 first; each test runs in a process of its own.
    const char* old = std::getenv("LD_LIBRARY_PATH");
    ::setenv("LD_LIBRARY_PATH", (std::string(STANDIN_FTDI_DIR) + (old ? std::string(":") + old : "")).c_str(), 1);
    OrvSimProcess orv(*sandbox_, "orv.log", "Orv", {"ORV_STANDIN_FTDI_SCRIPT=" + script.string()});
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Advise(orv, "ADVISORY=5", "Acquisition Stopped");
    const CommandResult next = orv.Advise("ADVISORY=7");
    std::smatch m;
    std::string path;
    if (std::regex_search(next.out, m, std::regex("Data Logging File:  (\\S+)"))) path = m[1].str();
    ASSERT_FALSE(path.empty()) << next.out << next.err;
    Advise(orv, "ADVISORY=8", "Data Saved in " + path);
    End(orv);

    std::string error;
    const auto log = ParseDataLog(ReadFile(path), &error);
    ASSERT_TRUE(log) << path << ": " << error;
    std::vector<Spectrum> want(3);
    ReferenceDecoder one({1}), two({1, 2});
    one.Feed(single.data(), single.size(), [&](const auto& v) { want[0].Add(v[0], 0, kChannels); });
    two.Feed(chain.data(), chain.size(), [&](const auto& v) {
        want[1].Add(v[0], 0, kChannels);
        want[2].Add(v[1], 0, kChannels);
    });
    ASSERT_EQ(one.Good(), 60000u);
    ASSERT_EQ(two.Good(), 30000u);
    const char* names[] = {"USB_ADC_0001 [Chain(1)/ID(1)]", "USB_ADC_0002 [Chain(2)/ID(1)]",
                           "USB_ADC_0003 [Chain(2)/ID(2)]"};
    for (int s = 0; s < 3; ++s) {
        const LogBlock* b = log->Find(names[s], "1/1");
        ASSERT_NE(b, nullptr) << names[s] << " is not in " << path;
        const std::vector<double> expected = Slice(want[std::size_t(s)], 0, kChannels);
        int differing = 0;
        for (std::size_t c = 0; c < expected.size() && c < b->counts.size(); ++c)
            differing += b->counts[c] != expected[c];
        EXPECT_EQ(b->counts.size(), expected.size()) << names[s];
        EXPECT_EQ(differing, 0) << names[s];
    }
    // The setting written at shutdown is the default, as none was given.
    EXPECT_NE(ReadFile(Cfg()).find("\r\nUSB_Driver = auto\r\n"), std::string::npos) << ReadFile(Cfg());
}

TEST_F(FtdiE2e, WithoutAnyUsbDriverLibraryOrvStartsAndSaysWhy) {
    if (Present("libftd2xx.so") || Present("libftdi1.so.2")) GTEST_SKIP() << "a USB driver library is installed here";
    OrvSimProcess orv(*sandbox_, "orv.log", "Orv", {});
    StartReady(orv);
    End(orv);
    const std::string said = orv.Log();
    EXPECT_NE(said.find("No USB devices were found: USB driver library libftd2xx.so not found: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("USB driver library libftdi1.so.2 not found: "), std::string::npos) << said;

    // Forced to the vendor library by the setting, Orv does not use the libftdi1 it could find.
    const char* old = std::getenv("LD_LIBRARY_PATH");
    ::setenv("LD_LIBRARY_PATH", (std::string(STANDIN_FTDI_DIR) + (old ? std::string(":") + old : "")).c_str(), 1);
    WriteFile(Cfg(), WithCrLf("[Orv]\n\nDDE_Mode = 0\nUSB_Driver = d2xx\n"));
    OrvSimProcess forced(*sandbox_, "forced.log", "Orv", {});
    StartReady(forced);
    End(forced);
    const std::string forcedSaid = forced.Log();
    EXPECT_NE(forcedSaid.find("libftd2xx.so not found: "), std::string::npos) << forcedSaid;
    EXPECT_NE(forcedSaid.find("Only this USB driver was tried (USB_Driver = d2xx"), std::string::npos) << forcedSaid;
    EXPECT_EQ(forcedSaid.find("libftdi1.so.2"), std::string::npos) << forcedSaid;
    EXPECT_NE(ReadFile(Cfg()).find("\r\nUSB_Driver = d2xx\r\n"), std::string::npos) << ReadFile(Cfg());

    // A command line that names no binding is refused before any window opens.
    const CommandResult bad =
        RunCommand({(sandbox_->Bin() / "Orv").string(), "--usb=serial"}, sandbox_->Environment(), 60);
    EXPECT_EQ(bad.exitCode, 2) << bad.out << bad.err;
    EXPECT_NE(bad.err.find("Unknown USB driver \"serial\" in --usb=serial: use --usb=d2xx or --usb=ftdi."),
              std::string::npos)
        << bad.err;
}

}  // namespace
}  // namespace orv::e2e
