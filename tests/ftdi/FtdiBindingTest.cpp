// The libftdi1 binding's translation of each driver operation, against the stand-in library, and
// every way it can fail; then the choice between the two bindings.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstring>

#include "StandIn.h"
#include "core/FT_D2XXM.h"

namespace orv {
namespace {

using ftditest::Eventually;
using ftditest::StandIn;
using Clock = std::chrono::steady_clock;

// What one detail call gave back, with start values chosen to expose a field the call never wrote.
// Flags, type, location and handle begin at 99, so a later check for 0 passes only if the binding
// really stored 0.
struct Detail {
    FT_STATUS status = FT_OTHER_ERROR;
    std::uint32_t flags = 99, type = 99, id = 0, loc = 99;
    std::string serial, description;
    FT_HANDLE handle = 99;
};

// Fetches entry i of the list built by the last FT_CreateDeviceInfoList. The strings are copied
// only when the status is FT_OK; otherwise they stay empty, so callers look at the status first.
Detail DetailOf(ID2xx& d, std::uint32_t i) {
    Detail r;
    char serial[kSerialBufferSize];
    char description[kDescriptionBufferSize];
    // Spaces instead of zeros: a text the binding does not terminate comes back with trailing
    // spaces and fails the comparison, where a zeroed buffer would hide it.
    std::memset(serial, ' ', sizeof serial);
    std::memset(description, ' ', sizeof description);
    r.status = d.FT_GetDeviceInfoDetail(i, &r.flags, &r.type, &r.id, &r.loc, serial, description, &r.handle);
    if (r.status == FT_OK) {
        // strnlen stops at the buffer's end, so a text that fills the whole buffer without a
        // terminator is still read within bounds.
        r.serial = std::string(serial, strnlen(serial, sizeof serial));
        r.description = std::string(description, strnlen(description, sizeof description));
    }
    return r;
}

class FtdiBinding : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standIn.Usable()) << STANDIN_FTDI << ": " << dlerror(); }
    // Opens by serial number and expects success. It uses EXPECT because the fatal ASSERT macros
    // need a function returning void; after a failed open the test therefore goes on with whatever
    // handle the call left, normally 0.
    FT_HANDLE Open(const char* serial) {
        FT_HANDLE h = 0;
        EXPECT_EQ(lib->FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << serial;
        EXPECT_NE(h, 0u);
        return h;
    }
    std::uint32_t Queue(FT_HANDLE h) {
        std::uint32_t q = 0;
        EXPECT_EQ(lib->FT_GetQueueStatus(h, &q), FT_OK);
        return q;
    }

    StandIn standIn;
    std::unique_ptr<ID2xx> lib = MakeFtdiLibrary(STANDIN_FTDI);
};

TEST_F(FtdiBinding, ListsEveryFtdiDeviceWithSerialDescriptionAndUsbIdWord) {
    standIn.Load(
        "module serial=USB_ADC_0001 id=1\n"
        "module serial=FT4XYZ01 description=Dual_RS232 product=0x6010\n"
        "module serial=USB_TMR_0009 id=2 strings_error=1\n"
        "module serial=USB_ADC_0123456789ABCDEF id=3\n");
    std::uint32_t n = 0;
    ASSERT_EQ(lib->FT_CreateDeviceInfoList(&n), FT_OK) << lib->BindingProblem();
    EXPECT_EQ(lib->BindingProblem(), "");
    EXPECT_EQ(lib->BindingName(), "libftdi1 1.5-standin");
    // The list runs product word by product word: the three 6001 devices, then the 6010 one.
    ASSERT_EQ(n, 4u);
    const Detail first = DetailOf(*lib, 0);
    EXPECT_EQ(first.status, FT_OK);
    EXPECT_EQ(first.serial, "USB_ADC_0001");
    EXPECT_EQ(first.description, "DLP-USB245M");
    // The id word holds the USB vendor in its upper half and the product in its lower half: 0x0403
    // and 0x6001 make 0x04036001. The dual device further down gives 0x04036010 in the same way.
    EXPECT_EQ(first.id, 0x04036001u);
    EXPECT_EQ(first.handle, 0u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.loc, 0u);
    // A device whose strings cannot be read is a failed detail, not a device without a name.
    EXPECT_NE(DetailOf(*lib, 1).status, FT_OK);
    // A serial longer than the vendor's 16 characters is cut as the vendor's buffer cuts it.
    EXPECT_EQ(DetailOf(*lib, 2).serial, "USB_ADC_01234567");
    const Detail other = DetailOf(*lib, 3);
    EXPECT_EQ(other.id, 0x04036010u);
    EXPECT_EQ(other.serial, "FT4XYZ01");
    EXPECT_EQ(other.description, "Dual_RS232");
    // Four devices have indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(DetailOf(*lib, 4).status, FT_DEVICE_NOT_FOUND);

    // A device the binding holds open is listed as open, with its handle, so the scan can close it.
    const FT_HANDLE h = Open("USB_ADC_0001");
    // The list is built anew after the open and again after the close, so that flags and handle
    // are judged on a listing that is up to date.
    ASSERT_EQ(lib->FT_CreateDeviceInfoList(&n), FT_OK);
    const Detail open = DetailOf(*lib, 0);
    EXPECT_EQ(open.handle, h);
    EXPECT_EQ(open.flags, 1u);
    // Closes through the handle taken from the list, not through h, since the list is all that a
    // scan has to go by.
    EXPECT_EQ(lib->FT_Close(open.handle), FT_OK);
    ASSERT_EQ(lib->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(DetailOf(*lib, 0).handle, 0u);
}

TEST_F(FtdiBinding, IdentifyByOpenTimeoutsWriteReadAndClose) {
    standIn.Load("module serial=USB_ADC_0001 id=6\n");
    const FT_HANDLE h = Open("USB_ADC_0001");
    // The read time-out comes first and the write time-out second, both in milliseconds. The
    // different values 50 and 100 let the log check below tell whether they were swapped.
    ASSERT_EQ(lib->FT_SetTimeouts(h, 50, 100), FT_OK);
    const std::uint8_t identify = 8;
    std::uint32_t written = 0;
    ASSERT_EQ(lib->FT_Write(h, &identify, 1, &written), FT_OK);
    EXPECT_EQ(written, 1u);
    std::uint8_t answer[512];
    std::uint32_t got = 0;
    // Asks for 512 bytes although the module answers with two. A short answer is a success: the
    // read returns FT_OK after its time-out and the count tells how much of the buffer is valid.
    ASSERT_EQ(lib->FT_Read(h, answer, sizeof answer, &got), FT_OK);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(answer[0], 0);
    // The module scripted with id=6 answers 5 << 5 = 160, that is, 5 in the top three bits of the
    // second byte.
    EXPECT_EQ(answer[1], 5 << 5);
    // The write time-out reaches the library's own, which every write uses.
    EXPECT_NE(standIn.Log().find("write USB_ADC_0001 0x08 timeout=100\n"), std::string::npos) << standIn.Log();
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
    EXPECT_NE(standIn.Log().find("close USB_ADC_0001\n"), std::string::npos);

    // A closed handle, or one never given out, is refused by every operation and touches nothing.
    for (FT_HANDLE bad : {h, FT_HANDLE{0}, FT_HANDLE{12345}}) {
        // The remaining arguments below are ones that a good handle accepts, so the handle alone
        // can be the reason for the refusal.
        std::uint32_t count = 0;
        EXPECT_EQ(lib->FT_Close(bad), FT_INVALID_HANDLE) << bad;
        EXPECT_EQ(lib->FT_SetTimeouts(bad, 1, 1), FT_INVALID_HANDLE);
        EXPECT_EQ(lib->FT_SetLatencyTimer(bad, 5), FT_INVALID_HANDLE);
        EXPECT_EQ(lib->FT_Purge(bad, 3), FT_INVALID_HANDLE);
        EXPECT_EQ(lib->FT_Write(bad, &identify, 1, &count), FT_INVALID_HANDLE);
        EXPECT_EQ(lib->FT_Read(bad, answer, 2, &count), FT_INVALID_HANDLE);
        EXPECT_EQ(lib->FT_GetQueueStatus(bad, &count), FT_INVALID_HANDLE);
    }
}

TEST_F(FtdiBinding, OpenFailuresGiveNoHandle) {
    standIn.Load(
        "module serial=USB_ADC_0001 id=1\n"
        "module serial=USB_ADC_0002 id=1 open_error=-4\n"
        "module serial=USB_ADC_0003 id=1 product=0x6014\n");
    // Found under a later product word too.
    const FT_HANDLE third = Open("USB_ADC_0003");
    EXPECT_NE(standIn.Log().find("open USB_ADC_0003 0x6014\n"), std::string::npos) << standIn.Log();
    // Two devices open at the same time must have different handles, or a call meant for one would
    // reach the other.
    const FT_HANDLE first = Open("USB_ADC_0001");
    EXPECT_NE(first, third);
    struct Case {
        const char* serial;
        std::uint32_t flags;
        FT_STATUS expected;
    } cases[] = {
        {"USB_ADC_0009", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"USB_ADC_0002", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_OPENED},  // libusb refused it
        {"USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_OPENED},  // already open
        {"DLP-USB245M", 2, FT_INVALID_PARAMETER},                          // by description: not offered
        {nullptr, FT_OPEN_BY_SERIAL_NUMBER, FT_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // 77 is a value no check expects: finding 0 afterwards proves that a failed open clears
        // the caller's handle, so a stale one cannot be used by mistake.
        FT_HANDLE h = 77;
        EXPECT_EQ(lib->FT_OpenEx(c.serial, c.flags, &h), c.expected) << (c.serial ? c.serial : "null");
        EXPECT_EQ(h, 0u);
    }
    // The library's reason of the last failed open is kept for the device report, until a good open.
    FT_HANDLE h = 0;
    // The table above ended with other refusals, so the libusb failure is caused once more to make
    // it the last one. Its scripted code, -4, must appear in the text.
    EXPECT_NE(lib->FT_OpenEx("USB_ADC_0002", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(lib->OpenProblem(), std::string("USB driver library ") + STANDIN_FTDI +
                                      " could not open USB_ADC_0002: libusb_open() failed (-4)");
    // The device has to be closed before it can serve as the good open, because a second open of
    // an open device is refused, as the table shows.
    EXPECT_EQ(lib->FT_Close(third), FT_OK);
    EXPECT_EQ(lib->FT_OpenEx("USB_ADC_0003", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(lib->OpenProblem(), "");
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
    EXPECT_EQ(lib->FT_Close(first), FT_OK);
}

TEST_F(FtdiBinding, ReadReturnsWhatArrivedWithinTheTimeoutAndQueueStatusCountsIt) {
    standIn.Load("module serial=USB_ADC_0001 id=1\n");
    const FT_HANDLE h = Open("USB_ADC_0001");
    ASSERT_EQ(lib->FT_SetTimeouts(h, 150, 1000), FT_OK);
    standIn.Send("USB_ADC_0001", {1, 2, 3});
    // Waits until all three bytes are counted, so that the read below starts with a known amount
    // and its duration depends only on the time-out.
    ASSERT_TRUE(Eventually([&] { return Queue(h) == 3; }));

    std::uint8_t buf[600];
    std::uint32_t got = 0;
    auto t0 = Clock::now();
    ASSERT_EQ(lib->FT_Read(h, buf, 512, &got), FT_OK);
    double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    // The read time-out is 150 ms; the lower bound leaves 10 ms for clock and timer rounding, and
    // the upper bound of 2 s leaves room for a busy machine.
    EXPECT_GE(waited, 0.140) << "a short read waits for the rest until the time-out";
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(Queue(h), 0u);

    // Bytes that arrive during the wait are part of the read, and the read returns as soon as its
    // length is there: with a time-out far longer than any delay of a loaded machine, the read ends
    // when the sender has sent, not when the time-out runs out.
    ASSERT_EQ(lib->FT_SetTimeouts(h, 20000, 1000), FT_OK);
    // Holds the sender back until the clock has started. Without it the bytes could be there long
    // before the read, and the case of data arriving late would hardly be met.
    std::atomic<bool> reading{false};
    std::thread late([&] {
        while (!reading) std::this_thread::yield();
        standIn.Send("USB_ADC_0001", {9, 8, 7, 6});
    });
    t0 = Clock::now();
    reading = true;
    ASSERT_EQ(lib->FT_Read(h, buf, 4, &got), FT_OK);
    waited = std::chrono::duration<double>(Clock::now() - t0).count();
    late.join();
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buf[0], 9);
    // 10 s lies far above any likely scheduling delay and well below the 20 s time-out, so the two
    // ways a read can end cannot be confused.
    EXPECT_LT(waited, 10.0) << "a read returns as soon as its length is there, not at its time-out";
    // Back to a short time-out, so that the next read, should bytes be missing, fails within a
    // fraction of a second instead of after 20 s.
    ASSERT_EQ(lib->FT_SetTimeouts(h, 150, 1000), FT_OK);

    // The queue status is the size of the next read: the acquisition reads exactly that much.
    std::vector<std::uint8_t> many(5000);
    // The values wrap at 256: index 37 gives 259, stored as 3. As 7 is odd, all 256 values occur
    // before the pattern repeats, so a lost or swapped piece shows in the comparison unless it is
    // shifted by a multiple of 256.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint8_t>(i * 7);
    standIn.Send("USB_ADC_0001", many);
    ASSERT_TRUE(Eventually([&] { return Queue(h) == 5000; }));
    std::vector<std::uint8_t> back(5000);
    ASSERT_EQ(lib->FT_Read(h, back.data(), 5000, &got), FT_OK);
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(back, many);

    // A time-out of 0 returns at once with what is there.
    ASSERT_EQ(lib->FT_SetTimeouts(h, 0, 1000), FT_OK);
    t0 = Clock::now();
    // Nothing is left after the 5000 bytes were read, so this read meets an empty queue. That is
    // still FT_OK, with a count of 0.
    ASSERT_EQ(lib->FT_Read(h, buf, 10, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 0.1);
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
}

TEST_F(FtdiBinding, PurgeEmptiesTheReadAheadAndTheChipAndLatencyReachesTheChip) {
    standIn.Load("module serial=USB_ADC_0001 id=1\n");
    const FT_HANDLE h = Open("USB_ADC_0001");
    standIn.Send("USB_ADC_0001", std::vector<std::uint8_t>(100, 0x55));
    // The bytes must have been counted before the purge; otherwise an empty queue afterwards could
    // just mean that they had not arrived yet.
    ASSERT_TRUE(Eventually([&] { return Queue(h) == 100; }));
    ASSERT_EQ(lib->FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(Queue(h), 0u);
    const std::string log = standIn.Log();
    // With both bits in one mask the receive side is flushed first and the transmit side directly
    // after it, which the two adjoining log lines prove.
    EXPECT_NE(log.find("flush-receive USB_ADC_0001\nflush-transmit USB_ADC_0001\n"), std::string::npos) << log;
    // After the purge new bytes are read again.
    standIn.Send("USB_ADC_0001", {4, 5});
    EXPECT_TRUE(Eventually([&] { return Queue(h) == 2; }));

    struct Case {
        std::uint8_t latency;
        FT_STATUS expected;
    } latencies[] = {{5, FT_OK}, {255, FT_OK}, {0, FT_INVALID_PARAMETER}};
    // Latency 0 is refused as a bad parameter, while 5 and the largest byte value, 255, are passed
    // on.
    for (const Case& c : latencies) EXPECT_EQ(lib->FT_SetLatencyTimer(h, c.latency), c.expected) << int(c.latency);
    EXPECT_NE(standIn.Log().find("latency USB_ADC_0001 5\nlatency USB_ADC_0001 255\n"), std::string::npos);
    // Masks 4 and 8 name neither side. 0x80000001 has the receive bit together with an unknown
    // one, and the whole mask is refused rather than its known part carried out.
    for (std::uint32_t mask : {4u, 8u, 0x80000001u}) EXPECT_EQ(lib->FT_Purge(h, mask), FT_INVALID_PARAMETER) << mask;
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
}

// Before 1.5 the library has only the purge pair, whose sides are not reliably named: either bit of a
// purge empties both sides there. The variant is a library of its own, with its own modules.
TEST(FtdiBindingOldPurge, EitherSideOfAPurgeEmptiesBoth) {
    void* lib = dlopen(STANDIN_FTDI_OLDPURGE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "StandInFtdi_Load"));
    auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "StandInFtdi_Log"));
    auto clearLog = reinterpret_cast<void (*)()>(dlsym(lib, "StandInFtdi_ClearLog"));
    ASSERT_TRUE(load && log && clearLog);
    ASSERT_EQ(load("module serial=USB_ADC_0001 id=1\n"), 0);
    auto driver = MakeFtdiLibrary(STANDIN_FTDI_OLDPURGE);
    FT_HANDLE h = 0;
    ASSERT_EQ(driver->FT_OpenEx("USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << driver->BindingProblem();
    for (std::uint32_t mask : {FT_PURGE_RX, FT_PURGE_TX}) {
        // Emptied before each mask so that the whole log can be compared: exactly one pair of
        // purges, not merely a pair somewhere in it.
        clearLog();
        EXPECT_EQ(driver->FT_Purge(h, mask), FT_OK);
        EXPECT_EQ(std::string(log()), "purge-rx USB_ADC_0001\npurge-tx USB_ADC_0001\n") << mask;
    }
    EXPECT_EQ(driver->FT_Close(h), FT_OK);
    // The driver is destroyed while this test still holds the library, so the code its destructor
    // may call stays loaded.
    driver.reset();
    dlclose(lib);
}

TEST_F(FtdiBinding, AFailedCloseIsReportedAndTheHandleIsGoneAllTheSame) {
    standIn.Load("module serial=USB_ADC_0001 id=1 close_error=1\n");
    const FT_HANDLE h = Open("USB_ADC_0001");
    // The error is told only once: the first close reports it but still gives up the handle, so
    // the second finds none. A caller must not retry a failed close.
    EXPECT_EQ(lib->FT_Close(h), FT_IO_ERROR);
    EXPECT_EQ(lib->FT_Close(h), FT_INVALID_HANDLE);
    // The device was let go: it opens again.
    const FT_HANDLE again = Open("USB_ADC_0001");
    EXPECT_EQ(lib->FT_Close(again), FT_IO_ERROR);
}

TEST_F(FtdiBinding, AnUnpluggedModuleDeliversWhatItSentThenFails) {
    // The cut at 3000 does not fall on a multiple of 700 (4 × 700 = 2800), so the end of the data
    // is not also the end of a full chunk.
    standIn.Load("module serial=USB_ADC_0001 id=1 unplug_after=3000 chunk=700\n");
    std::vector<std::uint8_t> stream(8000);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i);
    standIn.SetStream("USB_ADC_0001", stream);
    const FT_HANDLE h = Open("USB_ADC_0001");
    ASSERT_EQ(lib->FT_SetTimeouts(h, 250, 1000), FT_OK);
    const std::uint8_t run = 1;
    std::uint32_t n = 0;
    ASSERT_EQ(lib->FT_Write(h, &run, 1, &n), FT_OK);
    std::vector<std::uint8_t> got;
    std::uint8_t buf[4096];
    FT_STATUS st = FT_OK;
    // The count of 100 rounds is a safety stop: a binding that never reported the loss would fail
    // the checks below instead of hanging the test.
    for (int i = 0; i < 100 && st == FT_OK; ++i) {
        std::uint32_t q = 0;
        st = lib->FT_GetQueueStatus(h, &q);
        if (st != FT_OK) break;
        std::uint32_t r = 0;
        // At least one byte is asked for, so with an empty queue the read waits up to 250 ms for
        // more instead of spinning. At most 3000 bytes can be queued, which fits the 4096 of buf;
        // a larger unplug_after needs a larger buffer.
        st = lib->FT_Read(h, buf, std::max<std::uint32_t>(q, 1), &r);
        // Appended before the status is looked at, so bytes handed over together with a failure
        // are kept.
        got.insert(got.end(), buf, buf + r);
    }
    EXPECT_EQ(st, FT_IO_ERROR);
    EXPECT_EQ(got, std::vector<std::uint8_t>(stream.begin(), stream.begin() + 3000));
    // The loss concerns writing as well, yet the close that follows succeeds, so cleaning up after
    // an unplugged module needs no special case.
    EXPECT_EQ(lib->FT_Write(h, &run, 1, &n), FT_IO_ERROR);
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
}

TEST_F(FtdiBinding, AFailingWriteIsReportedWithNothingWritten) {
    standIn.Load("module serial=USB_ADC_0001 id=1\nfault write\n");
    const FT_HANDLE h = Open("USB_ADC_0001");
    const std::uint8_t b = 8;
    // Starts at 9 so that the 0 below must come from the failing call itself.
    std::uint32_t written = 9;
    EXPECT_EQ(lib->FT_Write(h, &b, 1, &written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(lib->FT_Close(h), FT_OK);
}

// Every operation of a binding that could not be used fails; none crashes.
void ExpectEveryCallFails(ID2xx& lib) {
    // Only failure is asked for, not a certain code, so the helper serves both a single binding
    // and the chosen driver. The handle 1 was never given out, and the empty name tells that no
    // library is in use.
    std::uint32_t n = 7, flags = 0;
    char serial[kSerialBufferSize] = {};
    char description[kDescriptionBufferSize] = {};
    FT_HANDLE h = 0;
    std::uint8_t buf[4] = {8, 0, 0, 0};
    std::uint32_t count = 0;
    EXPECT_NE(lib.FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_NE(lib.FT_GetDeviceInfoDetail(0, &flags, &flags, &flags, &flags, serial, description, &h), FT_OK);
    EXPECT_NE(lib.FT_OpenEx("USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(h, 0u);
    EXPECT_NE(lib.FT_Close(1), FT_OK);
    EXPECT_NE(lib.FT_SetTimeouts(1, 50, 100), FT_OK);
    EXPECT_NE(lib.FT_SetLatencyTimer(1, 5), FT_OK);
    EXPECT_NE(lib.FT_Purge(1, 3), FT_OK);
    EXPECT_NE(lib.FT_Write(1, buf, 1, &count), FT_OK);
    EXPECT_NE(lib.FT_Read(1, buf, 4, &count), FT_OK);
    EXPECT_NE(lib.FT_GetQueueStatus(1, &count), FT_OK);
    EXPECT_EQ(lib.BindingName(), "");
}

TEST_F(FtdiBinding, ALibraryThatCannotBeBoundFailsEveryCallAndSaysWhy) {
    struct Case {
        const char* library;
        std::string problemStart;
    } cases[] = {
        {"liborv-no-such-ftdi.so.2",
         "USB driver library liborv-no-such-ftdi.so.2 not found: liborv-no-such-ftdi.so.2: "},
        {"libm.so.6", "USB driver library libm.so.6 lacks entry point ftdi_new"},
        {STANDIN_FTDI_NOREAD,
         std::string("USB driver library ") + STANDIN_FTDI_NOREAD + " lacks entry point ftdi_read_data"},
    };
    // The three cases fail at different stages: no such file, a real library without the
    // functions, and one lacking only ftdi_read_data. Only the start of the message is compared,
    // since the loader's own words after it differ between systems.
    for (const Case& c : cases) {
        auto broken = MakeFtdiLibrary(c.library);
        ExpectEveryCallFails(*broken);
        const std::string problem = broken->BindingProblem();
        EXPECT_EQ(problem.rfind(c.problemStart, 0), 0u) << problem;
    }
}

TEST_F(FtdiBinding, ListingFailuresOfLibusbAreSaid) {
    struct Case {
        const char* script;
        std::string problem;
    } cases[] = {
        {"module serial=USB_ADC_0001\nfault new\n",
         std::string("USB driver library ") + STANDIN_FTDI + " could not start libusb (ftdi_new failed)"},
        {"module serial=USB_ADC_0001\nfault find_all\n",
         std::string("USB driver library ") + STANDIN_FTDI +
             " could not list the USB devices: libusb_get_device_list() failed"},
    };
    for (const Case& c : cases) {
        standIn.Load(c.script);
        // Made after the script is loaded and anew for each case, so that neither an earlier
        // context nor an earlier problem text can influence the result.
        auto fresh = MakeFtdiLibrary(STANDIN_FTDI);
        std::uint32_t n = 5;
        EXPECT_NE(fresh->FT_CreateDeviceInfoList(&n), FT_OK);
        EXPECT_EQ(fresh->BindingProblem(), c.problem);
        // The script does contain a module, but without a successful listing there is no entry 0
        // to describe.
        EXPECT_NE(DetailOf(*fresh, 0).status, FT_OK);
    }
    // Once libusb lists again, the problem is gone.
    standIn.Load("module serial=USB_ADC_0001\n");
    std::uint32_t n = 0;
    auto fresh = MakeFtdiLibrary(STANDIN_FTDI);
    EXPECT_EQ(fresh->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(fresh->BindingProblem(), "");
}

// The vendor library when it loads, else libftdi1, else none; a forced choice tries only its own.
// The simulated bench's library stands for the vendor library here: it exports the same ten entry
// points.
TEST_F(FtdiBinding, TheChoiceOfBinding) {
    standIn.Load("module serial=USB_ADC_0001\n");
    const std::string missingD2xx = "liborv-no-such-d2xx.so";
    const std::string missingFtdi = "liborv-no-such-ftdi.so.2";
    struct Case {
        UsbDriverChoice choice;
        std::string d2xx, ftdi;
        std::string nameStart;                  // of the binding used; empty: none
        std::vector<std::string> problemParts;  // when none
    } cases[] = {
        {UsbDriverChoice::Auto, ORVSIM_LIBRARY, STANDIN_FTDI, "D2XX " ORVSIM_LIBRARY, {}},
        {UsbDriverChoice::Auto, missingD2xx, STANDIN_FTDI, "libftdi1 1.5-standin", {}},
        {UsbDriverChoice::Ftdi, ORVSIM_LIBRARY, STANDIN_FTDI, "libftdi1 1.5-standin", {}},
        {UsbDriverChoice::D2xx, ORVSIM_LIBRARY, STANDIN_FTDI, "D2XX " ORVSIM_LIBRARY, {}},
        {UsbDriverChoice::D2xx,
         missingD2xx,
         STANDIN_FTDI,
         "",
         {"USB driver library liborv-no-such-d2xx.so not found: ", "USB_Driver = d2xx", "--usb=d2xx"}},
        {UsbDriverChoice::Auto,
         missingD2xx,
         missingFtdi,
         "",
         {"USB driver library liborv-no-such-d2xx.so not found: ",
          "\r\nUSB driver library liborv-no-such-ftdi.so.2 not found: "}},
    };
    // The first case offers two working libraries and gets the vendor's, which proves the order of
    // Auto; the third forces libftdi1 in the same situation. When Auto finds neither, the problem
    // holds both reasons, the vendor's first, separated by a line break.
    for (const Case& c : cases) {
        auto driver = MakeUsbDriver(c.choice, c.d2xx, c.ftdi);
        const std::string label = std::string(UsbDriverChoiceText(c.choice)) + " " + c.d2xx + " " + c.ftdi;
        if (c.nameStart.empty()) {
            ExpectEveryCallFails(*driver);
            const std::string problem = driver->BindingProblem();
            for (const std::string& part : c.problemParts)
                EXPECT_NE(problem.find(part), std::string::npos) << label << "\n" << problem;
            if (c.choice == UsbDriverChoice::D2xx) {
                // The libftdi1 path given here would work, so its absence from the message shows
                // that a forced choice does not fall back to it.
                EXPECT_EQ(problem.find(c.ftdi), std::string::npos) << "a forced binding tries no other: " << problem;
            }
        } else {
            std::uint32_t n = 0;
            // Listing must succeed before the name is compared, so a binding that merely carries
            // the right name does not pass.
            EXPECT_EQ(driver->FT_CreateDeviceInfoList(&n), FT_OK) << label;
            EXPECT_EQ(driver->BindingProblem(), "") << label;
            EXPECT_EQ(driver->BindingName().rfind(c.nameStart, 0), 0u) << label << ": " << driver->BindingName();
        }
    }
}

// Name and value are matched without regard to case, and blanks and a trailing carriage return are
// ignored. An unknown or empty value, a missing equals sign or a longer name gives nullopt, which
// a caller can tell from an explicit Auto.
TEST(UsbDriverChoice, SettingLinesAndTexts) {
    struct Case {
        const char* line;
        std::optional<UsbDriverChoice> choice;
    } cases[] = {
        {"USB_Driver = ftdi", UsbDriverChoice::Ftdi},
        {"usb_driver=D2XX", UsbDriverChoice::D2xx},
        {"  USB_DRIVER =  Auto  \r", UsbDriverChoice::Auto},
        {"USB_Driver = libftdi", std::nullopt},
        {"USB_Driver =", std::nullopt},
        {"USB_Driver ftdi", std::nullopt},
        {"USB_DriverX = ftdi", std::nullopt},
        {"Trace_Style = 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(UsbDriverChoiceOfSettingLine(c.line), c.choice) << c.line;
    // Each choice must survive being written as text and read back, so a new choice needs its
    // entry in both functions.
    for (UsbDriverChoice c : {UsbDriverChoice::Auto, UsbDriverChoice::D2xx, UsbDriverChoice::Ftdi})
        EXPECT_EQ(UsbDriverChoiceFromText(UsbDriverChoiceText(c)), c);
}

}  // namespace
}  // namespace orv
