// The real driver binding: bound by name at the first call, here to the simulator's own library, and to
// libraries that are missing or incomplete.
#include <gtest/gtest.h>

#include <cstring>

#include "OrvSim/Bench.h"
#include "core/FT_D2XXM.h"

namespace orv {
namespace {

// Checks the binding that loads a driver library by name and forwards the FT_ calls to it. The
// bench text goes in through the simulator library's own OrvSim_ functions and is then seen
// through the binding, so both must reach the same loaded library. That bench belongs to the
// library and not to a test, which is why the tests that need it load it first. When binding
// fails, the calls return an error status and BindingProblem holds the reason as text.
const char* const kTwoModules = R"(
[module]
serial = USB_ADC_0007
id = 3
[module]
serial = USB_TMR_0002
id = 6
already_open = yes
)";

TEST(D2xxBinding, ListsAndIdentifiesTheModulesOfTheSimulatorLibrary) {
    ASSERT_EQ(OrvSim_LoadBenchText(kTwoModules), 0) << OrvSim_LastError();
    auto lib = MakeD2xxLibrary(ORVSIM_LIBRARY);
    std::uint32_t n = 0;
    ASSERT_EQ(lib->FT_CreateDeviceInfoList(&n), FT_OK) << lib->BindingProblem();
    EXPECT_EQ(lib->BindingProblem(), "");
    ASSERT_EQ(n, 2u);

    const char* const serials[] = {"USB_ADC_0007", "USB_TMR_0002"};
    // The identify answer carries the id less one in the top three bits of its second byte: id 3
    // gives 2 << 5 and id 6 gives 5 << 5.
    const std::uint8_t codes[] = {2 << 5, 5 << 5};
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t flags = 0, type = 0, id = 0, loc = 0;
        char serial[kSerialBufferSize];
        char description[kDescriptionBufferSize];
        // Filling the buffers with blanks leaves no zero byte by chance, so the string comparisons
        // pass only if the library writes the terminator itself.
        std::memset(serial, ' ', sizeof serial);
        std::memset(description, ' ', sizeof description);
        FT_HANDLE listed = 0;
        ASSERT_EQ(lib->FT_GetDeviceInfoDetail(i, &flags, &type, &id, &loc, serial, description, &listed), FT_OK);
        EXPECT_STREQ(serial, serials[i]);
        EXPECT_STREQ(description, "DLP-USB245M");
        EXPECT_EQ(id, 0x04036001u);
        // The second module is marked already_open, so its listing may carry a live handle. It is
        // closed here so that the open by serial below starts from a free device.
        if (listed != 0) {
            EXPECT_EQ(i, 1u);
            EXPECT_EQ(lib->FT_Close(listed), FT_OK);
        }

        FT_HANDLE h = 0;
        // Opens with the serial just listed and not the expected constant, so the listed text must
        // itself be usable as a key.
        ASSERT_EQ(lib->FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        EXPECT_NE(h, 0u);
        ASSERT_EQ(lib->FT_SetTimeouts(h, 50, 100), FT_OK);
        const std::uint8_t identify = 8;
        std::uint32_t written = 0;
        ASSERT_EQ(lib->FT_Write(h, &identify, 1, &written), FT_OK);
        EXPECT_EQ(written, 1u);
        std::uint32_t q = 0;
        ASSERT_EQ(lib->FT_GetQueueStatus(h, &q), FT_OK);
        EXPECT_EQ(q, 2u);
        std::uint8_t answer[512];
        std::uint32_t got = 0;
        // The read asks for 512 bytes while two are waiting. It comes back with those two once the
        // 50 ms read time-out set above has passed, still with FT_OK.
        ASSERT_EQ(lib->FT_Read(h, answer, sizeof answer, &got), FT_OK);
        ASSERT_EQ(got, 2u);
        EXPECT_EQ(answer[0], 0);
        EXPECT_EQ(answer[1], codes[i]);
        EXPECT_EQ(lib->FT_SetLatencyTimer(h, 5), FT_OK);
        // The mask 3 is FT_PURGE_RX | FT_PURGE_TX, both directions at once.
        EXPECT_EQ(lib->FT_Purge(h, 3), FT_OK);
        EXPECT_EQ(lib->FT_Close(h), FT_OK);
        // A handle is dead after its first close, so closing it again has to report an error.
        EXPECT_NE(lib->FT_Close(h), FT_OK);
    }
}

// Loading must be all or nothing: a text with a bad id and a file that does not exist are both
// refused, and the two modules loaded before are still listed afterwards.
TEST(D2xxBinding, ABadBenchTextIsRefusedAndTheLoadedBenchStays) {
    ASSERT_EQ(OrvSim_LoadBenchText(kTwoModules), 0) << OrvSim_LastError();
    EXPECT_NE(OrvSim_LoadBenchText("[module]\nserial = A\nid = 12\n"), 0);
    // Searching backwards from position 0 makes this a test for the start of the message. The bad
    // id stands on the third line of the text.
    EXPECT_EQ(std::string(OrvSim_LastError()).rfind("line 3: ", 0), 0u) << OrvSim_LastError();
    EXPECT_NE(OrvSim_LoadBench("/nonexistent/OrvSim.bench"), 0);
    EXPECT_NE(std::string(OrvSim_LastError()).find("/nonexistent/OrvSim.bench"), std::string::npos);
    auto lib = MakeD2xxLibrary(ORVSIM_LIBRARY);
    std::uint32_t n = 0;
    ASSERT_EQ(lib->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 2u);
}

// Every operation of a binding that could not bind fails, none crashes.
void ExpectEveryCallFails(ID2xx& lib) {
    std::uint32_t n = 7, flags = 0;
    char serial[kSerialBufferSize] = {};
    char description[kDescriptionBufferSize] = {};
    FT_HANDLE h = 0;
    std::uint8_t buf[4] = {8, 0, 0, 0};
    std::uint32_t count = 0;
    EXPECT_NE(lib.FT_CreateDeviceInfoList(&n), FT_OK);
    // One variable takes all four number outputs, since the test looks at the status alone.
    EXPECT_NE(lib.FT_GetDeviceInfoDetail(0, &flags, &flags, &flags, &flags, serial, description, &h), FT_OK);
    EXPECT_NE(lib.FT_OpenEx("USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // A failed open must leave the handle at zero; the calls below then run with that zero handle.
    EXPECT_EQ(h, 0u);
    EXPECT_NE(lib.FT_Close(h), FT_OK);
    EXPECT_NE(lib.FT_SetTimeouts(h, 50, 100), FT_OK);
    EXPECT_NE(lib.FT_SetLatencyTimer(h, 5), FT_OK);
    EXPECT_NE(lib.FT_Purge(h, 3), FT_OK);
    EXPECT_NE(lib.FT_Write(h, buf, 1, &count), FT_OK);
    EXPECT_NE(lib.FT_Read(h, buf, 4, &count), FT_OK);
    EXPECT_NE(lib.FT_GetQueueStatus(h, &count), FT_OK);
}

TEST(D2xxBinding, AMissingLibraryFailsEveryCallAndSaysWhich) {
    auto lib = MakeD2xxLibrary("liborv-no-such-driver.so");
    ExpectEveryCallFails(*lib);
    const std::string problem = lib->BindingProblem();
    EXPECT_EQ(problem.rfind("USB driver library liborv-no-such-driver.so not found: ", 0), 0u) << problem;
    // The message must be longer than its fixed part, so that a reason follows the colon.
    EXPECT_GT(problem.size(), std::strlen("USB driver library liborv-no-such-driver.so not found: ")) << problem;
}

TEST(D2xxBinding, ALibraryWithoutTheEntryPointsIsNotUsed) {
    // A library that surely exists but is no USB driver.
    auto lib = MakeD2xxLibrary("libm.so.6");
    ExpectEveryCallFails(*lib);
    // This library loads, so the message differs from the one for a missing file: it names the
    // entry point that could not be found, and the whole text is compared.
    EXPECT_EQ(lib->BindingProblem(), "USB driver library libm.so.6 lacks entry point FT_CreateDeviceInfoList");
}

TEST(D2xxBinding, TheDefaultNameIsTheVendorLibrary) {
    auto lib = MakeD2xxLibrary();
    const std::string problem = lib->BindingProblem();
    // On a machine with the vendor driver installed this binds; otherwise it says what is missing.
    if (!problem.empty()) {
        // The prefix ends right after the library name, so it fits both the "not found" and the
        // "lacks entry point" message.
        EXPECT_EQ(problem.rfind("USB driver library libftd2xx.so ", 0), 0u) << problem;
    }
}

}  // namespace
}  // namespace orv
