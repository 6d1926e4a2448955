// The link's queries from outside: the installed OrvSim on a bench of one replaying module, asked
// by orv-advise and by a Python script with the orv module, judged against the data log that
// Save Data wrote and the status lines the execute replies carried.
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

// A data-log block is named by serial, chain and ID as the program prints them, so this text must
// agree with the OrvModCfg line and the bench written in SetUp.
constexpr const char* kListText = "USB_ADC_0001 [Chain(1)/ID(1)]";

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The value of a JSON member whose value is a string or a number, as it stands in the text (the
// replies are flat enough for this; nested members are found by their own names).
std::string Member(const std::string& json, const std::string& name) {
    // The closing quote and colon belong to the key, so "events" does not match "events_per_s".
    // The first match in the text wins, and a blank after the colon would not be skipped.
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    // The marker names the absent member in a failed comparison. Where the caller converts the
    // value, std::stod throws on it and the test fails there.
    if (at == std::string::npos) return "<missing " + name + ">";
    std::size_t i = at + key.size();
    if (json[i] == '"') {
        std::string out;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            // The backslash is dropped and the character after it is taken as it stands, so an
            // escaped quote does not end the string.
            if (json[i] == '\\') ++i;
            out.push_back(json[i]);
        }
        return out;
    }
    // A bare value such as 12.5 or true runs up to the next comma or closing bracket. An array
    // would be cut at its first comma, which is why the counts are taken out separately below.
    const std::size_t end = json.find_first_of(",}]", i);
    return json.substr(i, end - i);
}

// Reads lists separated by commas or, when the text holds no comma at all, by blanks. Empty pieces
// are skipped, so empty text gives an empty vector; a piece that is not a number makes std::stod
// throw.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string n; std::getline(in, n, text.find(',') != std::string::npos ? ',' : ' ');)
        if (!n.empty()) out.push_back(std::stod(n));
    return out;
}

class LinkQueriesE2e : public ::testing::Test {
protected:
    // Everything is written before a test starts the program: the replay bytes, the bench that
    // names them, a configuration for the same serial, chain and ID, and a GateSet file that
    // defines nothing.
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
        std::vector<std::uint8_t> replay;
        // The values are spread over all 8192 channels by a fixed rule, so every run replays the
        // same events: e = 7 gives 259 + 1 = 260, and e = 300 gives 11142 % 8192 = 2950.
        for (int e = 0; e < 40000; ++e) PutWord(replay, 1, (e * 37 + e / 7) % 8192);
        WriteFile(sandbox_->CfgDir() / "USB_ADC_0001.bin", std::string(replay.begin(), replay.end()));
        WriteFile(sandbox_->CfgDir() / "OrvSim.bench",
                  "[module]\nserial = USB_ADC_0001\nid = 1\nsource = replay\nreplay = USB_ADC_0001.bin\n");
        // The fields are serial, chain 1, ID 1, resolution index 8 (8192 channels), two settings
        // left at zero, MP off and enabled. The empty Display section leaves the spectrum in
        // selection 1/1, which the tests rely on.
        WriteFile(sandbox_->CfgDir() / "OrvSim.cfg",
                  WithCrLf("[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, "
                           "1\n\nOrvChain = 1\n\n[Display]\n\n"));
        WriteFile(sandbox_->GstDir() / "OrvSim.gst", "\r\n");
    }
    // Each argument goes to orv-advise as its own argv entry, with no shell between, so paths and
    // names with blanks arrive whole. The tests expect exit code 0 for success, 4 for a request
    // refused with a message and 1 for incomplete arguments.
    CommandResult Advise(const std::vector<std::string>& args) {
        std::vector<std::string> argv{(sandbox_->Bin() / "orv-advise").string(), "--service", "OrvSim"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, sandbox_->Environment(), 60);
    }
    // Cuts the leading "OK " from the first line of a reply: "OK Acquisition Stopped" gives
    // "Acquisition Stopped". It suits successful replies only, since "ERR" is one character
    // longer.
    static std::string StatusOf(const CommandResult& r) {
        const std::string line = r.out.substr(0, r.out.find('\n'));
        return line.size() > 3 ? line.substr(3) : "";
    }
    // A log that cannot be parsed is recorded as a failure here, and the caller goes on with an
    // empty log, whose missing block then stops the test at its null check.
    DataLog ReadLog(const std::string& path) {
        std::string error;
        auto log = ParseDataLog(ReadFile(path), &error);
        EXPECT_TRUE(log) << path << ": " << error;
        return log ? *log : DataLog{};
    }

    std::unique_ptr<Sandbox> sandbox_;
};

TEST_F(LinkQueriesE2e, StatusAndSpectrumAgreeWithTheProgramAndItsDataLog) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    // The number in the base name is counted up for the next file, so run.000 makes the coming New
    // File open run.001.
    const std::string base = (sandbox_->Root() / "runs" / "run.000").string();
    CommandResult r = Advise({"set", "datalog", base});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Member(r.out, "next"), (sandbox_->Root() / "runs" / "run.001").string());

    ASSERT_EQ(Advise({"ADVISORY=3"}).exitCode, 0);
    r = Advise({"ADVISORY=4"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Longer than the rate interval of about a second, so at least one update has set events_per_s
    // before the status is asked.
    Pause(1.5);
    r = Advise({"status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Member(r.out, "running"), "true") << r.out;
    EXPECT_EQ(Member(r.out, "status"), "Acquisition Running") << r.out;
    EXPECT_EQ(Member(r.out, "serial"), "USB_ADC_0001");
    EXPECT_EQ(Member(r.out, "chain"), "1");
    EXPECT_EQ(Member(r.out, "id"), "1");
    EXPECT_GT(std::stod(Member(r.out, "elapsed_s")), 1.4);
    EXPECT_GT(std::stod(Member(r.out, "events_per_s")), 0) << "a rate update has passed";
    EXPECT_EQ(Member(r.out, "ring_full"), "false");

    const CommandResult stop = Advise({"ADVISORY=5"});
    ASSERT_EQ(stop.exitCode, 0);
    // New File comes after the Stop and before Save Data, so the finished run is written to
    // run.001 and that file holds this run alone.
    const CommandResult next = Advise({"ADVISORY=7"});
    ASSERT_EQ(next.exitCode, 0) << next.out;
    const std::string path = (sandbox_->Root() / "runs" / "run.001").string();
    EXPECT_NE(next.out.find("Data Logging File:  " + path), std::string::npos) << next.out;
    const CommandResult save = Advise({"ADVISORY=8"});
    ASSERT_EQ(save.exitCode, 0) << save.out;

    r = Advise({"status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Member(r.out, "running"), "false");
    EXPECT_EQ(Member(r.out, "status"), StatusOf(save)) << "the status line the last advisory left";
    EXPECT_EQ(Member(r.out, "datalog"), path);
    const double elapsed = std::stod(Member(r.out, "elapsed_s"));
    const double events = std::stod(Member(r.out, "events"));
    EXPECT_EQ(Member(r.out, "framing_error_episodes"), "0");

    const DataLog log = ReadLog(path);
    const LogBlock* block = log.Find(kListText, "1/1");
    ASSERT_NE(block, nullptr);
    // The run's time is the time Save Data wrote: both end at the stop bytes.
    EXPECT_NEAR(elapsed, block->seconds, 1e-9);
    double sum = 0;
    for (double c : block->counts) sum += c;
    // Every value lies in 0..8191 and selection 1/1 covers all 8192 channels, so no event falls
    // outside the block and the two totals must be equal.
    EXPECT_EQ(events, sum) << "one count per event of a single module";
    // Without a lower bound, a run that acquired nothing would pass all the comparisons with
    // zeros.
    EXPECT_GT(sum, 1000);

    // The short form must give the same answer as the one that spells out selection 1/1 and JSON,
    // so both go through the same checks.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"spectrum", "USB_ADC_0001"},
          std::vector<std::string>{"spectrum", "USB_ADC_0001", "--selection", "1/1", "--format", "json"}}) {
        r = Advise(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The file writes the time to 15 digits; the link sends it exactly.
        EXPECT_NEAR(std::stod(Member(r.out, "time")), block->seconds, 1e-9);
        const std::size_t open = r.out.find("\"counts\":[");
        ASSERT_NE(open, std::string::npos) << r.out;
        // The 10 is the length of the searched text from its opening quote to the bracket, so the
        // list starts at the first count.
        const std::string list = r.out.substr(open + 10, r.out.find(']', open) - open - 10);
        EXPECT_EQ(Numbers(list), block->counts);
    }
    r = Advise({"spectrum", "USB_ADC_0001", "--format", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream csv(r.out);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "channel,counts");
    std::vector<double> fromCsv;
    for (int channel = 1; std::getline(csv, line); ++channel) {
        // Channels are numbered from 1 and must follow without a gap; a missing or repeated row
        // fails here instead of shifting the counts.
        ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(channel));
        fromCsv.push_back(std::stod(line.substr(line.find(',') + 1)));
    }
    EXPECT_EQ(fromCsv, block->counts);

    // The run was acquired in 1/1, so the half selection holds nothing, and the link must refuse
    // it instead of sending zeros.
    r = Advise({"spectrum", "USB_ADC_0001", "--selection", "1/2"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.out.find("has no acquired data in selection 1/2"), std::string::npos) << r.out;

    // The CSV export over the link holds the same counts (into a folder whose name has a blank).
    const fs::path exported = sandbox_->Root() / "export here" / "adc1.csv";
    fs::create_directories(exported.parent_path());
    r = Advise({"export", "csv", exported.string(), "USB_ADC_0001", "1/1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("adc1.csv"), std::string::npos) << r.out;
    std::ifstream file(exported, std::ios::binary);
    std::vector<double> fromExport;
    bool header = false;
    for (std::string row; std::getline(file, row);) {
        // Rows may end in CR LF, and lines starting with # are notes; the first line left after
        // those must be the column header.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty() || row[0] == '#') continue;
        if (!header) {
            EXPECT_EQ(row, "channel,counts");
            header = true;
            continue;
        }
        fromExport.push_back(std::stod(row.substr(row.find(',') + 1)));
    }
    EXPECT_EQ(fromExport, block->counts);
    r = Advise({"export", "csv", "relative.csv"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.out.find("must be absolute"), std::string::npos) << r.out;
    End(orv);
}

// PEAKS and FIT from outside, on a replayed peak of known events: 24000 values of a Gaussian at
// 2000 (sigma 3) among 16000 spread evenly over the whole range.
TEST_F(LinkQueriesE2e, OrvAdviseFindsAndFitsAReplayedPeak) {
    std::vector<std::uint8_t> replay;
    std::mt19937 rng(8);
    std::normal_distribution<double> peak(2000, 3);
    int inPeak = 0;
    for (int e = 0; e < 40000; ++e) {
        // Three of every five events belong to the peak, 24000 of 40000. The rest step through the
        // range by 7919, which is odd and so reaches every channel: e = 3 gives 23757 % 8192 =
        // 7373.
        const bool isPeak = e % 5 < 3;
        const int v = isPeak ? static_cast<int>(std::lround(peak(rng))) : (e * 7919) % 8192;
        inPeak += isPeak;
        PutWord(replay, 1, v);
    }
    // Replaces the replay that SetUp wrote under the same name, so the bench needs no change. It
    // must happen before the program starts.
    WriteFile(sandbox_->CfgDir() / "USB_ADC_0001.bin", std::string(replay.begin(), replay.end()));
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    ASSERT_EQ(Advise({"ADVISORY=3"}).exitCode, 0);
    ASSERT_EQ(Advise({"ADVISORY=4"}).exitCode, 0);
    // The fitted area is compared with all the peak events sent, so the whole replay has to be
    // through before the Stop.
    Pause(1.0);
    ASSERT_EQ(Advise({"ADVISORY=5"}).exitCode, 0);

    CommandResult r = Advise({"peaks", "USB_ADC_0001"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Value 2000 is channel 2001 of the whole-spectrum selection; nothing else stands out.
    EXPECT_NEAR(std::stod(Member(r.out, "channel")), 2001, 0.5) << r.out;
    // A second search starting just past the first match finds nothing, so exactly one peak was
    // reported.
    EXPECT_EQ(r.out.find("\"channel\"", r.out.find("\"channel\"") + 1), std::string::npos) << r.out;
    r = Advise({"fit", "USB_ADC_0001", "1985", "2017", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const double area = std::stod(Member(r.out, "area")), sigma = std::stod(Member(r.out, "area_sigma"));
    // The square root of 24000 is about 155, so with an uncertainty near that, 4 sigma allows
    // about 620 counts. The flat background adds only about 2 counts per channel.
    EXPECT_NEAR(area, inPeak, 4 * sigma) << r.out;
    EXPECT_NEAR(std::stod(Member(r.out, "centroid")), 2001, 0.1) << r.out;
    // A Gaussian's full width at half maximum is 2.3548 sigma, here 7.06 channels; rounding the
    // values to whole channels widens it by far less than the tolerance.
    EXPECT_NEAR(std::stod(Member(r.out, "fwhm")), 2.3548 * 3, 0.4) << r.out;
    r = Advise({"fit", "USB_ADC_0001", "1985", "2017", "9"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.out.find("A fit takes 1 to 6 peaks"), std::string::npos) << r.out;
    r = Advise({"fit", "USB_ADC_0001", "1985"});
    EXPECT_EQ(r.exitCode, 1) << "no region";
    // The matrices by the same way: their list; a name with a blank goes as one.
    r = Advise({"matrix"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("{\"ok\":true,\"matrices\":[", 0), 0u) << r.out;
    r = Advise({"matrix", "Ge Ge"});
    EXPECT_EQ(r.exitCode, 4);
    // The reply is searched as raw JSON, so the quotes around the name still carry their
    // backslashes.
    EXPECT_NE(r.out.find("no matrix is named \\\"Ge Ge\\\""), std::string::npos) << r.out;
    EXPECT_EQ(Advise({"matrix", "Ge", "0", "0"}).exitCode, 1) << "half a window";
    End(orv);
}

TEST_F(LinkQueriesE2e, PythonScriptRunsAndRaisesOnARefusedStart) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    std::vector<std::string> env = sandbox_->Environment();
    // The script imports the orv module from the installed tree, and the second setting keeps
    // Python from writing cache files into it.
    env.push_back("PYTHONPATH=" + (sandbox_->Prefix() / "share" / "orv" / "python").string());
    env.push_back("PYTHONDONTWRITEBYTECODE=1");
    const CommandResult py = RunCommand({ORV_E2E_PYTHON, ORV_E2E_LINK_SCRIPT}, env, 120);
    ASSERT_EQ(py.exitCode, 0) << py.out << py.err;
    std::map<std::string, std::string> said;
    std::istringstream in(py.out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.find(' ');
        // Each line is a key, a blank and the rest: "START Acquisition Starting" stores
        // "Acquisition Starting" under START. A line without a blank stores an empty text, and a
        // repeated key keeps its last value.
        said[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    EXPECT_EQ(said["START"], "Acquisition Starting");
    EXPECT_GE(std::stod(said["WAITED"]), 1.2);
    EXPECT_EQ(said["REFUSED"], "Disabled Advisory 1 ignored.") << py.out;
    EXPECT_EQ(said["STOP"], "Acquisition Stopped");
    EXPECT_EQ(said["RUNNING"], "False");
    EXPECT_EQ(said["SELECTION"], "1/1");
    EXPECT_EQ(said["UNKNOWN"], "no spectrum is named \"NoSuchSpectrum\" (SPECTRA lists them)");
    EXPECT_EQ(said["NOTRUNNING"].rfind("acquisition is not running", 0), 0u) << py.out;
    // Only the presence of the key is checked, with count, because reading it with brackets would
    // insert it.
    EXPECT_TRUE(said.count("NOSERVICE")) << py.out;

    // The script reports which log it saved to, and its counts and time are judged against that
    // file, not against its own words.
    const std::string path = said["DATALOG"];
    EXPECT_NE(said["SAVE"].find("Data Saved in " + path), std::string::npos) << said["SAVE"];
    const DataLog log = ReadLog(path);
    const LogBlock* block = log.Find(kListText, "1/1");
    ASSERT_NE(block, nullptr) << py.out;
    EXPECT_NEAR(std::stod(said["TIME"]), block->seconds, 1e-9);
    EXPECT_EQ(Numbers(said["COUNTS"]), block->counts);
    End(orv);
}

}  // namespace
}  // namespace orv::e2e
