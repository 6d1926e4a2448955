/*
 * Checks the way from a bench text to simulated modules: ParseBench turns text and a base folder
 * into device specs, LoadBenchFile reads the text from disk and puts the file's name into its
 * errors, and MakeBenchDriver turns the outcome into a driver. A refusal is judged by its message,
 * which has to carry the line number and the reason, so rewording a parser error means changing
 * the expectations here too. Tests that need files make their own scratch folder. The last test
 * feeds randomly damaged copies of the demonstration text to the parser.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "SimTestUtil.h"
#include "TempDir.h"

namespace orv::sim::test {
namespace {

// A scratch folder of the test's own with a helper that writes a file into it.
class TempDir {
public:
    const std::filesystem::path& Path() const { return path_; }
    // Binary mode keeps "\r\n" and zero bytes exactly as given. The stream is closed when the
    // function returns, so the caller can load the file at once.
    std::filesystem::path Write(const std::string& name, const std::string& content) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << content;
        return path_ / name;
    }

private:
    // Must stay declared before path_, which is initialised from it. The full qualification is
    // needed because plain TempDir means this class here.
    orv::test::TempDir dir_;
    std::filesystem::path path_ = dir_.Path();
};

TEST(BenchParser, ReadsEveryKeyAndResolvesReplayAgainstTheBenchFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "raw");
    // The length is passed because the data starts with a zero byte; built from the pointer alone,
    // the string would be empty.
    dir.Write("raw/run1.bin", std::string("\x00\x20\x05\x21", 4));
    // Line ends are mixed on purpose: the first two blocks use "\r\n", the last one "\n" and an
    // upper-case section name, and all three must parse alike.
    const std::string text =
        "# two modules and a stranger\r\n"
        "[module]\r\n"
        "serial = USB_ADC_0042   # comment after a value\r\n"
        "description = DLP-USB245M rev B\r\n"
        "usb_id = 0x04036001\r\n"
        "id = 3\r\n"
        "behind = USB_TMR_0007\r\n"
        "source = peaks\r\n"
        "rate = 1500.5\r\n"
        "seed = 18446744073709551615\r\n"
        "stray_every = 100\r\n"
        "drop_every = 7\r\n"
        "open_fails = no\r\n"
        "already_open = yes\r\n"
        "wrong_id = low_bits\r\n"
        "unplug_after = 12.5\r\n"
        "peaks = 662:8:1, 1460 : 12 : 0.5\r\n"
        "background = 0.25\r\n"
        "decay = 400\r\n"
        "coincidence = 0.1\r\n"
        "pair_peaks = 2\r\n"
        "loc_id = 0x2211\r\n"
        "type = 4\r\n"
        "\r\n"
        "[module]\r\n"
        "serial = USB_TMR_0007\r\n"
        "id = 4\r\n"
        "source = replay\r\n"
        "replay = raw/run1.bin\r\n"
        "open_fails = yes\r\n"
        "[MODULE]\n"
        "serial = FT_OTHER\n"
        "id = 1\n"
        "usb_id = 0x04036010\n"
        "description = Some other board\n";
    const auto path = dir.Write("lab.bench", text);
    std::string error;
    const auto bench = LoadBenchFile(path, &error);
    ASSERT_TRUE(bench) << error;
    ASSERT_EQ(bench->devices.size(), 3u);

    const DeviceSpec& a = bench->devices[0];
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(a.serial, "USB_ADC_0042");
    EXPECT_EQ(a.description, "DLP-USB245M rev B");
    EXPECT_EQ(a.usbId, 0x04036001u);
    EXPECT_EQ(a.id, 3);
    EXPECT_EQ(a.behind, "USB_TMR_0007");
    EXPECT_EQ(a.source, Source::Peaks);
    EXPECT_DOUBLE_EQ(a.rate, 1500.5);
    // The largest 64-bit value: reading the seed through a signed integer or a double would not
    // bring it back exactly.
    EXPECT_EQ(a.seed, UINT64_MAX);
    EXPECT_EQ(a.strayEvery, 100u);
    EXPECT_EQ(a.dropEvery, 7u);
    EXPECT_FALSE(a.openFails);
    EXPECT_TRUE(a.alreadyOpen);
    EXPECT_EQ(a.wrongId, WrongId::LowBits);
    ASSERT_TRUE(a.unplugAfter);
    EXPECT_DOUBLE_EQ(*a.unplugAfter, 12.5);
    ASSERT_EQ(a.peaks.size(), 2u);
    EXPECT_DOUBLE_EQ(a.peaks[1].position, 1460);
    EXPECT_DOUBLE_EQ(a.peaks[1].sigma, 12);
    EXPECT_DOUBLE_EQ(a.peaks[1].weight, 0.5);
    EXPECT_DOUBLE_EQ(a.background, 0.25);
    EXPECT_DOUBLE_EQ(a.decay, 400);
    EXPECT_DOUBLE_EQ(a.coincidence, 0.1);
    EXPECT_EQ(a.pairPeaks, 2);
    EXPECT_EQ(a.locId, 0x2211u);
    EXPECT_EQ(a.type, 4u);

    const DeviceSpec& t = bench->devices[1];
    EXPECT_EQ(t.source, Source::Replay);
    // The bench says "raw/run1.bin"; the parser joins it to the folder of the bench file, not to
    // the working directory, and loads the bytes while parsing.
    EXPECT_EQ(t.replayPath, dir.Path() / "raw/run1.bin");
    EXPECT_EQ(t.replayBytes, (std::vector<std::uint8_t>{0x00, 0x20, 0x05, 0x21}));
    EXPECT_TRUE(t.openFails);
    EXPECT_EQ(t.description, "DLP-USB245M");  // default
    EXPECT_FALSE(t.unplugAfter);

    EXPECT_EQ(bench->devices[2].usbId, 0x04036010u);
    // The third block names no source, so this is the default.
    EXPECT_EQ(bench->devices[2].source, Source::Silent);
}

// One refused text: line is the number the message must start with, says a fragment it must
// contain, and what becomes the test's name.
struct BadBench {
    const char* what;
    std::string text;
    int line;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadBench. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadBench& b, std::ostream* os) { *os << b.what; }

class BenchParserErrors : public ::testing::TestWithParam<BadBench> {};

TEST_P(BenchParserErrors, RefusesTheWholeBenchAndNamesTheLine) {
    const BadBench& c = GetParam();
    std::string error;
    const auto bench = ParseBench(c.text, {}, &error);
    EXPECT_FALSE(bench);
    // rfind with position 0 can match only at the start, so this demands that the message begins
    // with the line number.
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
}

const std::string kOk = "[module]\nserial = USB_ADC_0001\nid = 1\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchParserErrors,
    ::testing::Values(
        BadBench{"key before block", "# hello\nserial = X\n", 2, "before the first [module]"},
        BadBench{"unknown key", kOk + "colour = red\n", 4, "unknown key 'colour'"},
        BadBench{"unknown section", kOk + "[chain]\n", 4, "unknown section"},
        BadBench{"no equals", kOk + "id 2\n", 4, "key = value"},
        BadBench{"id zero", "[module]\nserial = A\nid = 0\n", 3, "between 1 and 8"},
        BadBench{"id nine", "[module]\nserial = A\nid = 9\n", 3, "between 1 and 8"},
        BadBench{"id not a number", "[module]\nserial = A\nid = one\n", 3, "whole number"},
        BadBench{"rate zero", kOk + "rate = 0\n", 4, "'rate'"},
        BadBench{"rate text", kOk + "rate = fast\n", 4, "needs a number"},
        BadBench{"yes/no", kOk + "open_fails = maybe\n", 4, "yes or no"},
        BadBench{"source", kOk + "source = noise\n", 4, "peaks, timer, replay, silent or cascade"},
        BadBench{"twice", kOk + "id = 2\n", 4, "given twice"},
        BadBench{"serial too long", "[module]\nserial = USB_ADC_0001234567\nid = 1\n", 2, "1 to 16"},
        BadBench{"no serial", "[module]\nid = 1\n[module]\nserial = B\nid = 2\n", 1, "no 'serial'"},
        BadBench{"no id", kOk + "[module]\nserial = B\n", 4, "no 'id'"},
        BadBench{"same serial", kOk + "[module]\nid = 2\nserial = USB_ADC_0001\n", 6, "already used on line 2"},
        BadBench{"behind unknown", kOk + "behind = USB_ADC_0009\n", 4, "no module of this bench"},
        BadBench{"behind itself", kOk + "behind = USB_ADC_0001\n", 4, "behind itself"},
        BadBench{"behind twice",
                 kOk + "[module]\nserial = B\nid = 2\n[module]\nserial = C\nid = 1\nbehind = B\n[module]\n"
                       "serial = D\nid = 1\nbehind = B\n",
                 14, "already cabled behind C"},
        BadBench{"circle", "[module]\nserial = A\nid = 1\nbehind = B\n[module]\nserial = B\nid = 2\nbehind = A\n", 4,
                 "circle"},
        BadBench{"replay without file", kOk + "source = replay\n", 4, "needs a 'replay' file"},
        BadBench{"replay file missing", kOk + "source = replay\nreplay = /nonexistent/orvsim.bin\n", 5,
                 "cannot be read"},
        BadBench{"replay with other source", kOk + "source = silent\nreplay = " ORVSIM_DEMO_BENCH "\n", 5,
                 "source is not replay"},
        BadBench{"peaks malformed", kOk + "peaks = 662:8\n", 4, "channel:width:weight"},
        BadBench{"peak beyond range", kOk + "peaks = 9000:8:1\n", 4, "'peaks'"},
        BadBench{"background above 1", kOk + "background = 1.5\n", 4, "'background'"},
        BadBench{"wrong_id value", kOk + "wrong_id = sometimes\n", 4, "'wrong_id'"}),
    [](const ::testing::TestParamInfo<BadBench>& param) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique: "yes/no" becomes "yes_no", so two descriptions that differ only in punctuation
        // would collide.
        std::string name = param.param.what;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(BenchParser, FileErrorsNameTheFileAndALoadedBenchStaysWhole) {
    TempDir dir;
    const auto path = dir.Write("bad.bench", kOk + "[module]\nserial = B\nid = 2\nrate = -1\n");
    std::string error;
    EXPECT_FALSE(LoadBenchFile(path, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("line 7: "), std::string::npos) << error;

    EXPECT_FALSE(LoadBenchFile(dir.Path() / "absent.bench", &error));
    EXPECT_NE(error.find("absent.bench"), std::string::npos) << error;

    // An empty file is a valid bench without modules, unlike an absent file, which is an error.
    const auto empty = dir.Write("empty.bench", "");
    const auto bench = LoadBenchFile(empty, &error);
    ASSERT_TRUE(bench) << error;
    EXPECT_TRUE(bench->devices.empty());
}

// What may stand at the bench's name or at a replay file's: refused at once, with the reason, and
// without reading gigabytes first.
struct HostileBench {
    // make creates the odd entry at the path it is given, and is used twice per case: once at the
    // bench's name and once at the replay file's. says has to fit both messages.
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
};

TEST(BenchParser, HostileBenchAndReplayFilesAreRefusedAtOnceWithTheReason) {
    const HostileBench cases[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO (named pipe), not a regular file"},
        {"dev zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "it is a device, not a regular file"},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "it is a folder, not a file"},
        {"link to a fifo",
         [](const std::filesystem::path& p) {
             // The FIFO gets a name of its own beside the link, so the reason must come from the
             // link's target. A failed ASSERT here leaves only this lambda, not the test.
             ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(p.string() + ".fifo", p);
         },
         "it is a FIFO (named pipe), not a regular file"},
    };
    for (const HostileBench& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Opening a FIFO can wait for a writer and /dev/zero never ends, so the kind of file has
        // to be found out before reading. The clock covers both loads of a case.
        const auto start = std::chrono::steady_clock::now();
        const auto bench = dir.Path() / "OrvSim.bench";
        c.make(bench);
        std::string error;
        EXPECT_FALSE(LoadBenchFile(bench, &error));
        EXPECT_EQ(error, "Bench file " + bench.string() + " cannot be read: " + c.says + ".");

        c.make(dir.Path() / "raw.bin");
        // The bench itself is an ordinary file here, so the refusal must come from raw.bin and
        // name the line of its 'replay' key.
        const auto withReplay =
            dir.Write("replay.bench", "[module]\nserial = A\nid = 1\nsource = replay\nreplay = raw.bin\n");
        EXPECT_FALSE(LoadBenchFile(withReplay, &error));
        EXPECT_NE(error.find("line 5: replay file " + (dir.Path() / "raw.bin").string() + " cannot be read: " + c.says),
                  std::string::npos)
            << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST(BenchParser, ABenchHoldsAtMostSixtyFourModulesAndItsFileAtMostAMegabyte) {
    std::string text;
    // Serials M0 to M63 are unique while the IDs run through 1 to 8 again and again, so only the
    // number of modules can be at issue.
    for (int m = 0; m < 64; ++m)
        text += "[module]\nserial = M" + std::to_string(m) + "\nid = " + std::to_string(m % 8 + 1) + "\n";
    std::string error;
    const auto full = ParseBench(text, {}, &error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->devices.size(), 64u);
    EXPECT_FALSE(ParseBench(text + "[module]\nserial = X\nid = 1\n", {}, &error));
    EXPECT_EQ(error, "line 193: a bench holds at most 64 modules (8 chains of 8 module IDs); this is one more");

    TempDir dir;
    // Pads the accepted 64-module text to one byte over the limit. The padding is one long comment
    // line, so nothing but the size can cause the refusal.
    const auto big = dir.Write("big.bench", text + std::string(kMaxBenchFileBytes - text.size() + 1, '#'));
    EXPECT_FALSE(LoadBenchFile(big, &error));
    EXPECT_EQ(error, "Bench file " + big.string() + " cannot be read: it is larger than 1 MB.");
}

TEST(BenchParser, ReplayFilesShareOneBoundForTheWholeBench) {
    TempDir dir;
    // Sparse files: the bound is judged by size before anything is read.
    for (const char* name : {"a.bin", "b.bin"}) {
        dir.Write(name, "");
        std::filesystem::resize_file(dir.Path() / name, 200u << 20);
    }
    std::string error;
    const std::string one = "[module]\nserial = A\nid = 1\nsource = replay\nreplay = a.bin\n";
    EXPECT_FALSE(
        ParseBench(one + "[module]\nserial = B\nid = 2\nsource = replay\nreplay = b.bin\n", dir.Path(), &error));
    EXPECT_NE(error.find("line 10: replay file " + (dir.Path() / "b.bin").string() + " is larger than the " +
                         std::to_string((256u << 20) - (200u << 20)) + " bytes left of the bench's 268435456"),
              std::string::npos)
        << error;
}

TEST(BenchParser, TheShippedExampleIsTheBuiltInDemonstrationBench) {
    // Read in binary and compared byte for byte, so the shipped file and the built-in text must be
    // changed together.
    std::ifstream in(ORVSIM_DEMO_BENCH, std::ios::binary);
    ASSERT_TRUE(in) << ORVSIM_DEMO_BENCH;
    std::ostringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), DemoBenchText());

    std::string error;
    ASSERT_TRUE(ParseBench(DemoBenchText(), {}, &error)) << error;
    const Bench demo = DemoBench();
    ASSERT_GE(demo.devices.size(), 4u);
    int timers = 0;
    int heads = 0;
    const DeviceSpec* mpHead = nullptr;
    for (const DeviceSpec& d : demo.devices) {
        EXPECT_EQ(d.description.rfind("DLP-USB245M", 0), 0u);
        EXPECT_EQ(d.usbId, 0x04036001u);
        EXPECT_TRUE(d.serial.rfind("USB_ADC_", 0) == 0 || d.serial.rfind("USB_TMR_", 0) == 0) << d.serial;
        if (d.serial.rfind("USB_TMR_", 0) == 0 && d.source == Source::Timer) ++timers;
        if (d.id == 1) ++heads;
        // Keeps the last module with ID 1 that is cabled behind another; the checks below need the
        // demonstration to have such a pair.
        if (d.id == 1 && !d.behind.empty()) mpHead = &d;
    }
    EXPECT_GE(timers, 1);
    EXPECT_GE(heads, 2);
    ASSERT_NE(mpHead, nullptr);
    // 'behind' holds a serial, not an index, so the partner is searched by name. The ASSERT after
    // it must come before the iterator is used.
    const auto partner = std::find_if(demo.devices.begin(), demo.devices.end(),
                                      [&](const DeviceSpec& d) { return d.serial == mpHead->behind; });
    ASSERT_NE(partner, demo.devices.end());
    EXPECT_EQ(partner->id, 2);
    EXPECT_GT(mpHead->coincidence, 0);
    EXPECT_EQ(mpHead->source, Source::Peaks);
    EXPECT_EQ(partner->source, Source::Peaks);
}

TEST(BenchParser, TheProgramGetsTheFileTheDemonstrationOrAnExplainedEmptyBench) {
    TempDir dir;
    // Starts non-empty to prove that a successful call clears it.
    std::string problem = "stale";
    // Nothing has been written to the new folder yet, so this name does not exist and the
    // demonstration bench is taken.
    auto demo = MakeBenchDriver((dir.Path() / "OrvSim.bench").string(), &problem);
    std::uint32_t n = 0;
    EXPECT_EQ(demo->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, DemoBench().devices.size());
    EXPECT_EQ(problem, "");
    EXPECT_EQ(demo->BindingProblem(), "");

    const auto good = dir.Write("good.bench", kOk);
    auto fromFile = MakeBenchDriver(good.string(), &problem);
    EXPECT_EQ(fromFile->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(problem, "");

    // A file that exists but is refused must not fall back to the demonstration. The caller still
    // gets a working driver, which lists zero devices with FT_OK, and finds the reason both in
    // problem and in BindingProblem().
    const auto bad = dir.Write("bad.bench", kOk + "id = 2\n");
    auto broken = MakeBenchDriver(bad.string(), &problem);
    EXPECT_EQ(broken->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(problem.find("line 4: "), std::string::npos) << problem;
    EXPECT_NE(problem.find(bad.string()), std::string::npos) << problem;
    EXPECT_EQ(broken->BindingProblem(), problem);
}

}  // namespace
}  // namespace orv::sim::test

namespace orv::sim::test {
namespace {

// Damaged bench texts: the parser either takes the bench or names a line, and never crashes.
TEST(BenchParser, DamagedTextIsRefusedWithALineOrTakenWhole) {
    const std::string demo = DemoBenchText();
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937_64 rng(20261221);
    // Characters the format gives a meaning to, plus a zero byte and a byte outside ASCII. It is a
    // char array without a terminator, so sizeof is the number of choices.
    const char specials[] = {'\0', '\n', '\r', '#', '=', '[', ']', ':', ',', ' ', '\xff', '9', '-', 'x'};
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = demo;
        const int edits = 1 + static_cast<int>(rng() % 6);
        // An erase can empty the text, and the next edit would then take a remainder by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 4) {
                case 0: text[at] = specials[rng() % sizeof specials]; break;
                case 1: text.erase(at, 1 + rng() % 20); break;
                case 2: text.insert(at, 1, specials[rng() % sizeof specials]); break;
                // Copies a piece of up to 40 characters to another place, which can yield repeated
                // keys and headers. substr and erase stop at the end of the text, so the lengths
                // need no check.
                case 3: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 40)); break;
            }
        }
        std::string error;
        const auto bench = ParseBench(text, {}, &error);
        if (bench) {
            EXPECT_EQ(error, "");
            // Damage may leave a text that still parses; its modules must then keep the same
            // limits as in an undamaged bench.
            for (const DeviceSpec& d : bench->devices) {
                EXPECT_GE(d.id, 1);
                EXPECT_LE(d.id, 8);
                EXPECT_FALSE(d.serial.empty());
                EXPECT_LE(d.serial.size(), 16u);
                EXPECT_LE(d.description.size(), 64u);
            }
        } else {
            ++refused;
            // ASSERT ends the test at the first message without a line, instead of repeating it
            // over the remaining rounds.
            ASSERT_EQ(error.rfind("line ", 0), 0u) << error;
        }
    }
    // Guards the test itself: with hardly any refusals, the edits would no longer be reaching the
    // parser's error paths.
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace orv::sim::test
