// The link's queries and settings on the program object, with a run on the simulated bench: what
// STATUS reports against what the windows show, SPECTRUM against the block Save Data writes, and
// SET DATALOG's checks and effect.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "OrvSim/Bench.h"
#include "PeakTruth.h"
#include "TempDir.h"
#include "core/StringM.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// All three checks are non-fatal, so a bad reply is recorded and the test goes on. object() of a
// document that is not an object is empty, and lookups in it then give false, 0 or an empty
// string.
QJsonObject Parse(const std::string& reply) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << reply;
    EXPECT_TRUE(doc.isObject()) << reply;
    EXPECT_EQ(reply.find('\n'), std::string::npos) << "one line";
    return doc.object();
}

// A missing key or a value that is not a string becomes an empty string here, so a comparison with
// the expected text fails without a crash.
std::string Str(const QJsonValue& v) { return v.toString().toStdString(); }

// Googletest builds a new fixture for each test, so no run, log path or spectrum carries over. The
// members are destroyed in reverse order: the program goes before the driver it points to, and the
// driver before the clock it was made with. Keep the declarations in this order.
class LinkQuery : public ::testing::Test {
protected:
    // The simulated bench reads this clock, while the program reads t.clock. Tick moves both by
    // the same amount.
    sim::ManualClock simClock;
    std::unique_ptr<ID2xx> driver = sim::MakeDriver(sim::DemoBench(), simClock.AsClock());
    TestProgram t{driver.get()};
    AdvisoryM& adv = t->Advisory;
    TempDir dir;

    void SetUp() override {
        t->ModCfg.OrvModCfgMsbrScan();
        t->Display.InitSpectrumTable();
        t->Orv.OrvMsbrSetRunControls(-1);
        t->Orv.OrvMsbrSetAdvisoryState(-1);
        // The number after the last "." is the starting point, not the first file: with .000 here,
        // the first New File opens datafile.001.
        t->DataFile.DefaultDataLogPath = dir / "Data/datafile.000";
        // The stop's drain waits on the monotonic clock without processing events.
        t.clock.autoAdvance = 0.001;
    }
    // Asks for an answer within the call. An empty optional means that the verb is not one of the
    // queries; it is recorded as a failure and turned into an empty object, so that the optional
    // is not dereferenced and the checks that follow still run.
    QJsonObject Ask(const std::string& verb, const std::string& args = "") {
        const std::optional<std::string> reply = t->LinkQuery.LinkQueryMfntAnswer(verb, args);
        EXPECT_TRUE(reply.has_value()) << verb;
        return reply ? Parse(*reply) : QJsonObject{};
    }
    // Gives the module's index in the scanned table, which the tests also use as its place in
    // STATUS's module list and as its spectrum's index. For an unknown serial it records a failure
    // and returns 0, so the caller still has a usable index.
    int Module(const std::string& serial) {
        for (int m = 0; m <= t->ModCfg.LastModule; ++m)
            if (t->ModCfg.Modules[std::size_t(m)].SerialNumber == serial) return m;
        ADD_FAILURE() << serial << " is not on the bench";
        return 0;
    }
    // Both clocks move before the timer handler runs, so the handler finds the program's time and
    // the bench's data advanced by the same step. With the default, 0.166 s becomes about
    // 166,000,000 ns for the bench.
    void Tick(double seconds = 0.166) {
        t.clock.Advance(seconds);
        simClock.Advance(std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9)));
        t->Orv.OrvMsbrTimerTick();
    }
    // Dispatched means that the command was taken, not that it was carried out: it stays pending
    // until the timer handler runs, which is why a Tick follows. A failed ASSERT leaves this
    // helper, not the test that called it.
    void Execute(const std::string& command) {
        int cancel = 0;
        ASSERT_EQ(adv.OrvMsbrLinkExecute(command, cancel), LinkOutcome::Dispatched) << t.controls.Text("Status");
        Tick();
    }
    // Runs with two modules enabled (a single one and the first of a chain) for about two seconds.
    void Run() {
        for (const char* serial : {"USB_ADC_0001", "USB_ADC_0003"})
            t->ModCfg.Modules[std::size_t(Module(serial))].Enabled = 1;
        // The modules must be enabled before this start, because a spectrum is active when an
        // enabled module or a GateSet fills it.
        Execute("ADVISORY=4");
        ASSERT_EQ(t->Orv.Running, -1) << t.controls.Text("Status");
        // 14 ticks of 0.166 s make 2.324 s, on top of the tick inside Execute. Tests that expect
        // more than 2 s of acquisition rely on this number.
        for (int i = 0; i < 14; ++i) Tick();
    }
};

// Goes through one run in three stages, before the start, while acquiring and after the stop, and
// compares STATUS at each with a second source: the status text, the module window's labels, the
// spectrum's counts or SPECTRUM's time.
TEST_F(LinkQuery, StatusTellsWhatTheWindowsShow) {
    QJsonObject st = Ask("STATUS");
    EXPECT_TRUE(st["ok"].toBool());
    EXPECT_FALSE(st["running"].toBool());
    EXPECT_EQ(Str(st["run_state"]), "stopped");
    EXPECT_EQ(st["elapsed_s"].toDouble(), 0.0);
    EXPECT_EQ(Str(st["advisory"].toObject()["state"]), "idle");
    EXPECT_TRUE(st["datalog"].isNull());

    Run();
    // The run's time is the acquisition time its spectra hold (brought up to now by SPECTRUM).
    const double acquired = Ask("SPECTRUM", "USB_ADC_0003")["time"].toDouble();
    // No Tick lies between the SPECTRUM query and this one, so both tell of the same moment and
    // the two times can be compared for equality.
    st = Ask("STATUS");
    EXPECT_TRUE(st["running"].toBool());
    EXPECT_EQ(Str(st["run_state"]), "running");
    EXPECT_EQ(Str(st["status"]), t.controls.Text("Status"));
    EXPECT_GT(acquired, 2.0);
    EXPECT_DOUBLE_EQ(st["elapsed_s"].toDouble(), acquired);

    const QJsonArray modules = st["modules"].toArray();
    // The list holds one entry for each index from 0 to LastModule, which lets the index from
    // Module() address the reply and the table alike. The size is asserted because the loop below
    // indexes into the reply.
    ASSERT_EQ(modules.size(), t->ModCfg.LastModule + 1);
    int checked = 0;
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0003"}) {
        SCOPED_TRACE(serial);
        const int m = Module(serial);
        const ModuleRecord& rec = t->ModCfg.Modules[std::size_t(m)];
        const QJsonObject mod = modules[m].toObject();
        EXPECT_EQ(Str(mod["serial"]), rec.SerialNumber);
        EXPECT_EQ(mod["chain"].toInt(), rec.Chain);
        EXPECT_EQ(mod["id"].toInt(), rec.DevID);
        EXPECT_TRUE(mod["enabled"].toBool());
        // The module window's row of its chain shows the same rate and errors.
        t->ModCfg.ShownChain = rec.Chain;
        // The chain to show is chosen before these ticks, so that the labels are refreshed for
        // this module's chain. Six ticks make 0.996 s.
        for (int i = 0; i < 6; ++i) Tick();  // one rate update
        const QJsonObject now = Ask("STATUS")["modules"].toArray()[m].toObject();
        // Device IDs count from 1 and the window's rows from 0, so ID 1 is read from OrvCPSlbl_0.
        const std::string row = std::to_string(rec.DevID - 1);
        EXPECT_GT(now["events_per_s"].toDouble(), 100.0);
        // The reply holds a plain number and the label its formatted text, so the number goes
        // through the same format: 1234 is compared as "1,234 ". The blank at the end belongs to
        // the label.
        EXPECT_EQ(FormatNumber(now["events_per_s"].toDouble(), "###,###,##0") + " ",
                  t.controls.Text("OrvCPSlbl_" + row));
        // The label is the count and a blank, then "Ring Full " when that flag is set. With no
        // errors and no full ring it reads "0 ".
        EXPECT_EQ(FormatNumber(now["framing_error_episodes"].toDouble(), "###,###,##0") + " " +
                      (now["ring_full"].toBool() ? "Ring Full " : ""),
                  t.controls.Text("OrvErrlbl_" + row));
        // A single module's events are the counts of its spectrum, one per event.
        double sum = 0;
        // The sum is taken straight from the display's channels, not from another reply, so the
        // event count is checked against the data itself. No Tick comes between the STATUS reply
        // and this sum; one would add events to the spectrum.
        for (int c = 0; c < kChannels; ++c) sum += t->Display.Data(m)[c];
        EXPECT_GT(sum, 0);
        EXPECT_EQ(now["events"].toDouble(), sum);
        ++checked;
    }
    EXPECT_EQ(checked, 2);

    Execute("ADVISORY=5");
    Tick();
    st = Ask("STATUS");
    EXPECT_FALSE(st["running"].toBool());
    const double lasted = st["elapsed_s"].toDouble();
    // After the stop, the run's length still equals the acquisition time in the spectrum, so the
    // two must be brought to an end at the same moment.
    EXPECT_DOUBLE_EQ(lasted, Ask("SPECTRUM", "USB_ADC_0003")["time"].toDouble());
    // The length of the run stays what it was after the stop.
    Tick(5);
    EXPECT_EQ(Ask("STATUS")["elapsed_s"].toDouble(), lasted);
}

// SPECTRUM's counts and time are the numbers of the block Save Data writes, for every listed
// spectrum and every selection that has a block.
TEST_F(LinkQuery, SpectrumIsTheBlockSaveDataWrites) {
    Run();
    Execute("ADVISORY=5");
    const QJsonArray list = Ask("SPECTRA")["spectra"].toArray();
    ASSERT_GE(list.size(), 2);
    int blocks = 0;
    for (const QJsonValue& entry : list) {
        const std::string name = Str(entry.toObject()["name"]);
        const int s = t->Display.FindSpectrum(name);
        // The seven selections are 1/1, 1/2, 2/2, 1/4, 2/4, 3/4 and 4/4. Going through all of them
        // also covers those without data, where the link has to refuse.
        for (int sel = 0; sel < 7; ++sel) {
            std::string block;
            t->DataFile.WriteSelection(block, s, sel);
            const QJsonObject reply = Ask("SPECTRUM", name + " " + DataFileM::SelectionLabel(sel));
            // WriteSelection leaves the string empty when it has no block to write. The link must
            // then answer with an error, not with a list of zeros.
            if (block.empty()) {
                EXPECT_FALSE(reply["ok"].toBool()) << name << " " << sel;
                continue;
            }
            ASSERT_TRUE(reply["ok"].toBool()) << Str(reply["error"]);
            ++blocks;
            // The block: header lines, the name line, then one count per line.
            std::istringstream in(block);
            std::string line;
            std::vector<std::string> counts;
            std::string time;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The prefix is 23 characters long, blanks included, so substr(23) is the bare
                // number. A change to the header's wording has to be followed in both places.
                if (line.rfind("*   Acquisition Time = ", 0) == 0) time = line.substr(23);
                // Count lines are told from the rest by their first character, a digit or a minus
                // sign. This relies on no header or name line starting that way.
                if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
                    counts.push_back(line);
            }
            const QJsonArray got = reply["counts"].toArray();
            ASSERT_EQ(got.size(), qsizetype(counts.size())) << name;
            // The counts are compared as text: the number from the reply is formatted with IntText
            // and must equal the line of the block. The sizes were asserted equal above, so the
            // index is valid in both lists.
            for (qsizetype i = 0; i < got.size(); ++i)
                ASSERT_EQ(IntText(static_cast<long long>(got[i].toDouble())), counts[std::size_t(i)]) << i;
            EXPECT_EQ(reply["length"].toInt(), int(counts.size()));
            EXPECT_EQ(GeneralNumber(reply["time"].toDouble()), time);
            EXPECT_EQ(Str(reply["selection"]), DataFileM::SelectionLabel(sel));
        }
    }
    // Without this floor the loop could pass by finding no block at all and skipping every
    // comparison.
    EXPECT_GE(blocks, 2);
    // Without a selection: the one the spectrum acquires into.
    const QJsonObject own = Ask("SPECTRUM", "usb_adc_0003");
    ASSERT_TRUE(own["ok"].toBool()) << Str(own["error"]);
    // The name was asked for in lower case, and the reply carries it as the program stores it.
    EXPECT_EQ(Str(own["name"]), "USB_ADC_0003");
    EXPECT_EQ(Str(own["selection"]), "1/1");
}

// EXPORT writes what the export menu writes; a quoted path may hold blanks. The counts of the
// file are those the link's SPECTRUM sends.
TEST_F(LinkQuery, ExportWritesTheFileItNames) {
    Run();
    Execute("ADVISORY=5");
    const std::string path = dir / "with blank.spe";
    const QJsonObject reply = Ask("EXPORT", "spe \"" + path + "\" USB_ADC_0001 1/1");
    ASSERT_TRUE(reply["ok"].toBool()) << Str(reply["error"]);
    ASSERT_EQ(reply["files"].toArray().size(), 1);
    EXPECT_EQ(Str(reply["files"].toArray()[0]), path);
    const std::string spe = ReadWhole(path);
    const std::size_t data = spe.find("$DATA:");
    ASSERT_NE(data, std::string::npos) << spe.substr(0, 200);
    // Reading starts at the $DATA: mark, so the two lines skipped next are the mark itself and the
    // channel range, and the third is channel 0.
    std::istringstream in(spe.substr(data));
    std::string line;
    std::getline(in, line);  // $DATA:
    std::getline(in, line);  // first and last channel
    const QJsonArray want = Ask("SPECTRUM", "USB_ADC_0001 1/1")["counts"].toArray();
    // The link's list sets the length, so a file with too few lines fails at the first missing
    // channel. stod passes over leading blanks, so padded numbers compare as well.
    for (qsizetype i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(std::getline(in, line)) << "channel " << i;
        EXPECT_EQ(std::stod(line), want[i].toDouble()) << "channel " << i;
    }
}

// Over the link a file that exists is replaced only on request; the open data log never.
TEST_F(LinkQuery, ExportReplacesAFileOnlyWhenTheRequestSaysSo) {
    Run();
    Execute("ADVISORY=5");
    const std::string path = dir / "adc1.csv";
    // The known text serves as a marker: still there after the refusal, gone after the export that
    // asks for replacement.
    WriteWhole(path, "mine");
    QJsonObject reply = Ask("EXPORT", "csv " + path + " USB_ADC_0001 1/1");
    EXPECT_FALSE(reply["ok"].toBool());
    EXPECT_EQ(
        Str(reply["error"]),
        "Export refused: " + path + " exists; ask for it to be replaced (EXPORT REPLACE ...) or choose another name");
    EXPECT_EQ(ReadWhole(path), "mine");
    // REPLACE is taken in lower case here and in upper case below, so the word's case does not
    // matter.
    reply = Ask("EXPORT", "replace csv " + path + " USB_ADC_0001 1/1");
    ASSERT_TRUE(reply["ok"].toBool()) << Str(reply["error"]);
    EXPECT_NE(ReadWhole(path), "mine");

    Execute("ADVISORY=7");
    const std::string log = t->DataFile.DataLogPath;
    ASSERT_FALSE(log.empty());
    const std::string logText = ReadWhole(log);
    // This request does say REPLACE, so what refuses it is the path being the open data log. The
    // file is read before and after, because the error text alone would not prove that it was left
    // as it was.
    reply = Ask("EXPORT", "REPLACE n42 " + log);
    EXPECT_FALSE(reply["ok"].toBool());
    EXPECT_EQ(Str(reply["error"]), "Export refused: " + log +
                                       " is the open data log, which an export never replaces; export to another name");
    EXPECT_EQ(ReadWhole(log), logText);
}

// The link's EXPORT is written aside: the request is taken at once with its snapshot, STATUS is
// answered while the file is written, a second EXPORT waits its turn and takes its own snapshot
// when that comes (here after a Zero All Spectra, so it has nothing to export), and every reply
// says what its own write did.
TEST_F(LinkQuery, ExportsOverTheLinkAreWrittenAsideOneAtATimeEachOfItsOwnMoment) {
    Run();
    Execute("ADVISORY=5");
    const QJsonArray before = Ask("SPECTRUM", "USB_ADC_0001 1/1")["counts"].toArray();
    ASSERT_FALSE(before.isEmpty());
    // From here the pump keeps the work given to it until RunHeldAside is called. That gives the
    // test a fixed point between taking a request and writing its file, without threads or
    // waiting.
    t.pump.holdAside = true;
    std::vector<std::string> replies;
    const auto collect = [&](const std::string& reply) { replies.push_back(reply); };
    const std::string first = dir / "first.csv";
    const std::string second = dir / "second.csv";
    // A true result means that the request was taken and that collect will be called later with
    // the reply. For STATUS below the result is false and collect is not called: that verb is
    // answered at once by the other method.
    ASSERT_TRUE(t->LinkQuery.LinkQueryMfntAnswerLater("EXPORT", "csv " + first + " USB_ADC_0001 1/1", collect));
    EXPECT_EQ(t.pump.heldAside.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(first)) << "written aside, not here";
    EXPECT_TRUE(Ask("STATUS")["ok"].toBool()) << "STATUS is answered while the export is written";
    ASSERT_TRUE(t->LinkQuery.LinkQueryMfntAnswerLater("EXPORT", "csv " + second + " USB_ADC_0001 1/1", collect));
    // Two replies are owed but one piece of work is held: the second request waits inside the
    // link's own queue and reaches the pump at its turn at the earliest.
    EXPECT_EQ(t.pump.heldAside.size(), 1u) << "the second waits its turn";
    EXPECT_EQ(t->LinkQuery.LinkQueryMfntRepliesOwed(), 2);
    EXPECT_FALSE(t->LinkQuery.LinkQueryMfntAnswerLater("STATUS", "", collect));
    // Zeroes the spectra between the two snapshots. The first export already holds its counts,
    // while the second has yet to take them; this is what makes their results differ.
    Execute("ADVISORY=3");
    EXPECT_TRUE(replies.empty());

    // One call brings both replies. Finishing the first write starts the second request, and since
    // that finds nothing to export it is answered on the spot, without work for the pump.
    ASSERT_TRUE(t.pump.RunHeldAside());
    ASSERT_EQ(replies.size(), 2u) << "the first answered, the second refused at its turn";
    const QJsonObject one = Parse(replies[0]);
    ASSERT_TRUE(one["ok"].toBool()) << Str(one["error"]);
    EXPECT_EQ(Str(one["files"].toArray()[0]), first);
    std::istringstream csv(ReadWhole(first));
    std::string line;
    // Skips the leading "#" lines and stops with the first other line in hand, which is the column
    // header. getline removes the line feed but leaves the carriage return, hence the "\r"
    // expected below.
    while (std::getline(csv, line) && line.rfind('#', 0) == 0) {}
    EXPECT_EQ(line, "channel,counts\r");
    for (qsizetype i = 0; i < before.size(); ++i) {
        ASSERT_TRUE(std::getline(csv, line)) << "channel " << i;
        // Takes what follows the comma: from "5,12\r" stod reads 12 and stops at the carriage
        // return.
        EXPECT_EQ(std::stod(line.substr(line.find(',') + 1)), before[i].toDouble()) << "channel " << i;
    }
    EXPECT_FALSE(std::getline(csv, line)) << "nothing after the last channel";
    const QJsonObject two = Parse(replies[1]);
    EXPECT_FALSE(two["ok"].toBool());
    // rfind with position 0 finds the text at the very start or not at all, so this is a test for
    // a prefix. The same form is used for other errors whose endings are left open.
    EXPECT_EQ(Str(two["error"]).rfind("Nothing to export", 0), 0u) << Str(two["error"]);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(t->LinkQuery.LinkQueryMfntRepliesOwed(), 0);
    EXPECT_FALSE(t.pump.RunHeldAside());
}

// A write that fails after the request was taken is answered as a failure, with the file named;
// a link that went away meanwhile gets no reply, and the write still ends.
TEST_F(LinkQuery, AnExportWhoseWriteFailsIsAnsweredAsAFailure) {
    Run();
    Execute("ADVISORY=5");
    t.pump.holdAside = true;
    const std::string folder = dir / "gone";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/adc1.csv";
    std::vector<std::string> replies;
    const auto collect = [&](const std::string& reply) { replies.push_back(reply); };
    ASSERT_TRUE(t->LinkQuery.LinkQueryMfntAnswerLater("EXPORT", "csv " + path + " USB_ADC_0001 1/1", collect));
    // The folder goes after the request was taken and before its write runs, so the failure arises
    // in the write and not in the checks made on the request. remove deletes a folder only when it
    // is empty, so this also shows that nothing has been written there yet.
    std::filesystem::remove(folder);
    ASSERT_TRUE(t.pump.RunHeldAside());
    ASSERT_EQ(replies.size(), 1u);
    const QJsonObject failed = Parse(replies[0]);
    EXPECT_FALSE(failed["ok"].toBool()) << replies[0];
    EXPECT_EQ(Str(failed["error"]).rfind("Export failed writing " + path + ": ", 0), 0u) << Str(failed["error"]);

    // With the folder back the second write can succeed, which separates the two effects: the file
    // must appear although its reply is dropped. The size of 1 expected below is the reply of the
    // first request.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(t->LinkQuery.LinkQueryMfntAnswerLater("EXPORT", "csv " + path + " USB_ADC_0001 1/1", collect));
    t->LinkQuery.LinkQueryMsbrForgetReplies();
    ASSERT_TRUE(t.pump.RunHeldAside());
    EXPECT_EQ(replies.size(), 1u) << "no reply for a link that is gone";
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(t->LinkQuery.LinkQueryMfntRepliesOwed(), 0);
}

// SET PRESET sets what the Presets dialog sets; STATUS shows the presets, the progress of a run
// towards them and which one ended it, and what each GateSet tested and accepted.
TEST_F(LinkQuery, PresetsAndGateSetCountersOverTheLink) {
    QJsonObject r = Ask("SET", "PRESET REALTIME=1.5 SAVE=0");
    ASSERT_TRUE(r["ok"].toBool()) << Str(r["error"]);
    EXPECT_EQ(r["presets"].toObject()["real_time_s"].toDouble(), 1.5);
    EXPECT_EQ(t->Preset.Presets.RealTime, 1.5);
    r = Ask("SET", "PRESET REALTIME=-1");
    EXPECT_FALSE(r["ok"].toBool());
    EXPECT_EQ(Str(r["error"]).rfind("Bad Preset [REALTIME=-1]", 0), 0u) << Str(r["error"]);
    // The value is read from the program's own presets, not from the reply, to show that the
    // refused request left the earlier 1.5 in place.
    EXPECT_EQ(t->Preset.Presets.RealTime, 1.5) << "a refused SET changes nothing";

    // One GateSet on the single module of chain 1: the low part of its spectrum.
    t.controls.SetText("GtStTxtBox", "E\r\nC 1\r\nP 1\r\nF 1, S 'Low', B (1, 1, 1000)\r\n");
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0003"})
        t->ModCfg.Modules[std::size_t(Module(serial))].Enabled = 1;
    Execute("ADVISORY=4");
    // With the tick inside Execute this makes 0.332 s at most, well short of the preset of 1.5 s,
    // so the fraction must lie strictly between 0 and 1.
    Tick();
    QJsonObject st = Ask("STATUS");
    ASSERT_TRUE(st["running"].toBool());
    const QJsonObject progress = st["presets"].toObject()["progress"].toObject();
    EXPECT_EQ(Str(progress["preset"]), "Real Time");
    EXPECT_GT(progress["fraction"].toDouble(), 0.0);
    EXPECT_LT(progress["fraction"].toDouble(), 1.0);
    // Twelve more ticks are up to 1.992 s, enough to pass 1.5 s. The loop ends as soon as the run
    // has stopped and is bounded, so a preset that does not work fails the next check and does not
    // hang the test.
    for (int i = 0; i < 12 && t->Orv.Running != 0; ++i) Tick();
    st = Ask("STATUS");
    EXPECT_FALSE(st["running"].toBool()) << "the real-time preset ends the run";
    EXPECT_EQ(Str(st["presets"].toObject()["ended_by"]), "Real Time");
    EXPECT_FALSE(st["presets"].toObject().contains("progress"));
    // The GateSets' counters are those the editor shows.
    const std::vector<GsCounter> counters = t->GtBldr.GtBldrMfntCounters();
    ASSERT_EQ(counters.size(), 1u);
    // The gate has to let some events through and turn others away. If both counters were equal or
    // zero, the comparison with the reply below would hardly tell them apart.
    EXPECT_GT(counters[0].Tested, counters[0].Accepted);
    EXPECT_GT(counters[0].Accepted, 0u);
    const QJsonArray gatesets = st["gatesets"].toArray();
    ASSERT_EQ(gatesets.size(), static_cast<qsizetype>(counters.size()));
    for (std::size_t i = 0; i < counters.size(); ++i) {
        const QJsonObject g = gatesets[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(g["number"].toInt(), counters[i].Number);
        EXPECT_EQ(Str(g["spectrum"]), counters[i].Spectrum);
        // JSON numbers are doubles, so the program's counter is converted before it is compared.
        EXPECT_EQ(g["tested"].toDouble(), static_cast<double>(counters[i].Tested));
        EXPECT_EQ(g["accepted"].toDouble(), static_cast<double>(counters[i].Accepted));
    }
}

TEST_F(LinkQuery, BadRequestsSayWhatIsWrong) {
    // The run gives USB_ADC_0001 data in 1/1 and leaves USB_ADC_0002 inactive. The table needs
    // both states: an empty selection of an active spectrum and an inactive spectrum have
    // different errors.
    Run();
    Execute("ADVISORY=5");
    // The texts are compared whole, so a change of wording in the program has to be made here too.
    // Several of them list the choices, such as the settings or the formats, and grow when one is
    // added.
    struct Case {
        const char* verb;
        const char* args;
        const char* error;
    } cases[] = {
        {"SPECTRUM", "", "SPECTRUM needs a spectrum name (SPECTRA lists them)"},
        {"SPECTRUM", "NoSuch", "no spectrum is named \"NoSuch\" (SPECTRA lists them)"},
        {"SPECTRUM", "USB_ADC_0001 1/3", "no data selection \"1/3\"; the selections are 1/1 1/2 2/2 1/4 2/4 3/4 4/4"},
        {"SPECTRUM", "USB_ADC_0001 2/4",
         "spectrum USB_ADC_0001 has no acquired data in selection 2/4 (acquisition time 0); Save Data writes no "
         "block for it"},
        {"SPECTRUM", "USB_ADC_0002", "spectrum USB_ADC_0002 is not active (no enabled module or GateSet fills it)"},
        {"STATUS", "now", "STATUS takes nothing after it"},
        {"SPECTRA", "x", "SPECTRA takes nothing after it"},
        {"SET", "", "SET needs a setting: DATALOG, PRESET"},
        {"SET", "COLOUR red", "no setting \"COLOUR\"; the settings are DATALOG, PRESET"},
        {"EXPORT", "csv",
         "EXPORT needs a format and a path: EXPORT [REPLACE] <csv|n42|spe> <path> [<spectrum> "
         "[<selection>|all]]"},
        {"EXPORT", "csv out.csv", "the export path must be absolute (begin with /), not \"out.csv\""},
        {"EXPORT", "csv \"/tmp/a b.csv", "EXPORT: a double quote is not closed"},
        {"EXPORT", "xls /tmp/a.xls", "Unknown export format \"xls\": use csv, n42 or spe"},
        {"EXPORT", "csv /tmp/a.csv USB_ADC_0001 1/3",
         "Unknown data selection \"1/3\": use 1/1, 1/2, 2/2, 1/4, 2/4, 3/4, 4/4 or all"},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = Ask(c.verb, c.args);
        EXPECT_FALSE(reply["ok"].toBool()) << c.verb << " " << c.args;
        EXPECT_EQ(Str(reply["error"]), c.error) << c.verb << " " << c.args;
    }
    // An empty optional is not the same as an error reply: it says that the word is no query at
    // all and leaves the caller to deal with it. The match is by exact case.
    EXPECT_FALSE(t->LinkQuery.LinkQueryMfntAnswer("HELLO", "").has_value());
    EXPECT_FALSE(t->LinkQuery.LinkQueryMfntAnswer("status", "").has_value()) << "the link upper-cases the word";
}

TEST_F(LinkQuery, SetDataLogChecksThePathAndNumbersFromIt) {
    // A data-log file is open: SET closes it, and the next New File numbers from the new path.
    Execute("ADVISORY=7");
    const std::string first = t->DataFile.DataLogPath;
    ASSERT_EQ(first, dir / "Data/datafile.001");

    // In these expressions / binds tighter than +, so the path is joined to the folder before the
    // text around it is added. The escape \x01 ends at the dot, which is no hexadecimal digit. The
    // number 32767 is refused because the next file would need 32768; 32766 still leaves 32767.
    struct Case {
        std::string value;
        std::string error;
    } refused[] = {
        {"", "SET DATALOG needs the path of the first file of the series"},
        {"runs/run.000", "the data-log path must be absolute (begin with /), not \"runs/run.000\""},
        {dir / "runs/", "the data-log path names a folder, not a file: " + dir / "runs/"},
        {dir / "a\x01.000", "the data-log path holds a control character"},
        {dir / "run.32767",
         "the number after the last \".\" of " + dir / "run.32767" + " leaves no next file (at most 32766)"},
    };
    for (const Case& c : refused) {
        const QJsonObject reply = Ask("SET", "DATALOG " + c.value);
        EXPECT_FALSE(reply["ok"].toBool()) << c.value;
        EXPECT_EQ(Str(reply["error"]), c.error);
        // Checked after each refusal, so a case that did close the open log or move the base path
        // is named by its own message.
        EXPECT_EQ(t->DataFile.DataLogPath, first) << "a refused SET changes nothing";
        EXPECT_EQ(t->DataFile.DefaultDataLogPath, dir / "Data/datafile.000");
    }

    // Busy as for an advisory: pending, then executing.
    int cancel = 0;
    // Sent without the Tick that Execute adds, so the advisory stays pending. SET must then be
    // refused, while the queries below are answered and leave the advisory where it is.
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=3", cancel), LinkOutcome::Dispatched);
    QJsonObject reply = Ask("SET", "datalog " + dir / "runs/run.000");
    EXPECT_EQ(Str(reply["error"]), "Orv Busy, SET DATALOG Ignored.");
    EXPECT_EQ(t->DataFile.DataLogPath, first);
    // A query is answered all the same and changes nothing.
    EXPECT_EQ(Str(Ask("STATUS")["advisory"].toObject()["state"]), "pending");
    EXPECT_EQ(Ask("STATUS")["advisory"].toObject()["number"].toInt(), 3);
    EXPECT_EQ(adv.PendingAdvisory, 3);
    Tick();

    // Two blanks before the path and one after it are trimmed: the reply's next file is run.001
    // beside run.000, with no blank in it. The setting's word was also given in lower case above
    // and recognised.
    reply = Ask("SET", "DATALOG  " + dir / "runs/run.000 ");
    ASSERT_TRUE(reply["ok"].toBool()) << Str(reply["error"]);
    EXPECT_EQ(Str(reply["next"]), dir / "runs/run.001");
    // SET closes the open log but opens no new one: the base path is already the new one, and a
    // current file exists again after the next New File.
    EXPECT_TRUE(Ask("STATUS")["datalog"].isNull());
    EXPECT_EQ(Str(Ask("STATUS")["datalog_base"]), dir / "runs/run.000");
    Execute("ADVISORY=7");
    EXPECT_EQ(t->DataFile.DataLogPath, dir / "runs/run.001");
    EXPECT_EQ(Str(Ask("STATUS")["datalog"]), dir / "runs/run.001");
    // The setting is kept in the configuration file's [Orv] section.
    std::string section;
    adv.OrvMsbrWriteOrvSection(section);
    EXPECT_NE(section.find("DataLog_Path = " + dir / "runs/run.000"), std::string::npos) << section;
}

// PEAKS and FIT read the counts and time Save Data would write; their figures are those of the
// search and the fit, with energies and rates from the spectrum's calibration and time.
class LinkPeaks : public LinkQuery {
protected:
    // The first number of each entry is the channel: two peaks 8 channels apart at 1500 and 1508,
    // and a lone one at 4000. Their true channels and areas are kept in src.Peaks and serve as the
    // yardstick for the search and the fit.
    Source src = BenchSource({{1500, 2.5, 2}, {1508, 2.5, 1}, {4000, 3.0, 1}}, 0.9, 400000);
    void SetUp() override {
        LinkQuery::SetUp();
        const std::vector<double> c = Draw(src.Expected, 4);
        SpectrumDef& def = t->Display.SpcDefs[0];
        // The counts are put straight into spectrum 0, without a run. It must therefore be marked
        // active and given a time above zero by hand, or the link would refuse it as inactive or
        // without data. With 200 s, an area of 1000 gives a rate of 5 per second.
        def.Active = 1;
        def.SelTime[std::size_t(def.DataSel)] = 200;
        std::copy(c.begin(), c.end(), t->Display.Data(0));
    }
};

TEST_F(LinkPeaks, PeaksListsTheSearchAndFitGivesAreasWithSigmas) {
    const QJsonObject peaks = Ask("PEAKS", "usb_adc_0001");
    ASSERT_TRUE(peaks["ok"].toBool()) << Str(peaks["error"]);
    EXPECT_EQ(Str(peaks["name"]), "USB_ADC_0001");
    EXPECT_EQ(Str(peaks["selection"]), "1/1");
    EXPECT_TRUE(peaks["unit"].isNull());
    EXPECT_EQ(peaks["time"].toDouble(), 200);
    const QJsonArray list = peaks["peaks"].toArray();
    for (const TruePeak& p : src.Peaks) {
        int near = 0;
        // Each comparison adds 0 or 1, so the total of 1 expected below means that a true peak was
        // neither missed nor listed twice. Peaks elsewhere in the list are not looked at.
        for (const QJsonValue& v : list) near += std::fabs(v.toObject()["channel"].toDouble() - p.Channel) < 1.0;
        EXPECT_EQ(near, 1) << p.Channel;
        EXPECT_TRUE(list[0].toObject()["energy"].isNull());
    }
    // The doublet 8 channels apart, fitted as two.
    const QJsonObject fit = Ask("FIT", "USB_ADC_0001 1485 1525 2");
    ASSERT_TRUE(fit["ok"].toBool()) << Str(fit["error"]);
    EXPECT_EQ(fit["lo"].toInt(), 1485);
    EXPECT_EQ(fit["hi"].toInt(), 1525);
    // The region includes both ends: 1525 - 1485 + 1 = 41 channels. The linear background takes 2
    // parameters and the two peaks 3 each, which leaves 33.
    EXPECT_EQ(fit["ndf"].toInt(), 41 - 2 - 6);
    EXPECT_NEAR(fit["chi2_ndf"].toDouble(), fit["chi2"].toDouble() / 33, 1e-12);
    const QJsonArray fp = fit["peaks"].toArray();
    ASSERT_EQ(fp.size(), 2);
    for (int j = 0; j < 2; ++j) {
        const QJsonObject p = fp[j].toObject();
        // The tolerance is four times the sigma that the fit itself reports, because the counts
        // are drawn and do not meet the true values exactly. The fitted peaks are expected in the
        // order of src.Peaks.
        EXPECT_NEAR(p["area"].toDouble(), src.Peaks[std::size_t(j)].Area, 4 * p["area_sigma"].toDouble());
        EXPECT_NEAR(p["centroid"].toDouble(), src.Peaks[std::size_t(j)].Channel, 4 * p["centroid_sigma"].toDouble());
        EXPECT_DOUBLE_EQ(p["rate"].toDouble(), p["area"].toDouble() / 200);
        EXPECT_DOUBLE_EQ(p["rate_sigma"].toDouble(), p["area_sigma"].toDouble() / 200);
        EXPECT_TRUE(p["energy"].isNull());
    }
    // Calibrated, the same peaks carry energies; a quadratic background and a tail are asked by name.
    t->Display.SpcDefs[0].Calib = {true, 1.5, 0.5, 0, "keV"};
    const QJsonObject cal = Ask("FIT", "USB_ADC_0001 3980 4020 1/1 BACKGROUND=quadratic TAIL=0");
    ASSERT_TRUE(cal["ok"].toBool()) << Str(cal["error"]);
    EXPECT_EQ(Str(cal["unit"]), "keV");
    const QJsonObject one = cal["peaks"].toArray()[0].toObject();
    // With offset 1.5 and slope 0.5, a centroid at channel 4000 is at 2001.5 keV. For sigma and
    // width the offset drops out and the slope alone applies, so a width of 3 channels is 1.5 keV.
    EXPECT_DOUBLE_EQ(one["energy"].toDouble(), 1.5 + 0.5 * one["centroid"].toDouble());
    EXPECT_DOUBLE_EQ(one["energy_sigma"].toDouble(), 0.5 * one["centroid_sigma"].toDouble());
    EXPECT_NEAR(one["fwhm_energy"].toDouble(), 0.5 * one["fwhm"].toDouble(), 1e-9);
    // The quadratic background has 3 parameters and the single peak 3, so 35 of the 41 channels
    // remain. No number of peaks was given in this request.
    EXPECT_EQ(cal["ndf"].toInt(), 41 - 3 - 3);
    const QJsonObject pk = Ask("PEAKS", "USB_ADC_0001 THRESHOLD=6 FWHM=6");
    ASSERT_TRUE(pk["ok"].toBool()) << Str(pk["error"]);
    EXPECT_EQ(pk["fwhm"].toDouble(), 6);
    EXPECT_EQ(pk["threshold"].toDouble(), 6);
    for (const QJsonValue& v : pk["peaks"].toArray()) {
        const QJsonObject p = v.toObject();
        EXPECT_DOUBLE_EQ(p["energy"].toDouble(), 1.5 + 0.5 * p["channel"].toDouble());
        EXPECT_GE(p["significance"].toDouble(), 6);
    }
}

TEST_F(LinkPeaks, BadPeakRequestsAndFailedFitsSayWhy) {
    // The error fields hold beginnings, not whole texts, so the reasons that follow may change
    // freely. The region 6000 to 6040 is far from the peaks at 1500, 1508 and 4000, which is why
    // that fit finds nothing to start from.
    struct Case {
        const char* verb;
        const char* args;
        const char* error;  // the beginning of the error
    } cases[] = {
        {"PEAKS", "", "PEAKS needs a spectrum name"},
        {"PEAKS", "NoSuch", "no spectrum is named \"NoSuch\""},
        {"PEAKS", "USB_ADC_0001 2/4", "spectrum USB_ADC_0001 has no acquired data in selection 2/4"},
        {"PEAKS", "USB_ADC_0001 1/3", "no data selection \"1/3\""},
        {"PEAKS", "USB_ADC_0001 THRESHOLD=x", "PEAKS: bad THRESHOLD=x"},
        {"PEAKS", "USB_ADC_0001 THRESHOLD=-2", "PEAKS: The search threshold"},
        {"PEAKS", "USB_ADC_0001 fast", "PEAKS: \"fast\" is neither"},
        {"FIT", "USB_ADC_0001", "FIT needs a region"},
        {"FIT", "USB_ADC_0001 10 x", "FIT: the region's limits must be whole channel numbers"},
        {"FIT", "USB_ADC_0001 1480 1530 9", "FIT: A fit takes 1 to 6 peaks"},
        {"FIT", "USB_ADC_0001 1480 1530 2 3", "FIT: \"3\" is out of place"},
        {"FIT", "USB_ADC_0001 1480 1530 TAIL=2", "FIT: bad TAIL=2"},
        {"FIT", "USB_ADC_0001 8100 8300", "FIT: The region (channels 8100 to 8300) is not a region"},
        {"FIT", "USB_ADC_0001 6000 6040", "FIT: No peak stands out"},
        {"FIT", "\"USB_ADC_0001 1480 1530", "FIT: a double quote is not closed"},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = Ask(c.verb, c.args);
        EXPECT_FALSE(reply["ok"].toBool()) << c.verb << " " << c.args;
        EXPECT_EQ(Str(reply["error"]).rfind(c.error, 0), 0u) << c.verb << " " << c.args << ": " << Str(reply["error"]);
    }
}

// FORMATS lists the export formats as the program's one list holds them, so that a client can offer
// them and EXPORT takes exactly those words.
TEST_F(LinkQuery, FormatsListsWhatExportTakes) {
    const QJsonObject r = Ask("FORMATS", "");
    ASSERT_TRUE(r["ok"].toBool()) << Str(r["error"]);
    const QJsonArray list = r["formats"].toArray();
    ASSERT_EQ(list.size(), static_cast<qsizetype>(ExportFormats().size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject f = list[i].toObject();
        const IExportFormat* mine = ExportFormats()[static_cast<std::size_t>(i)];
        EXPECT_EQ(Str(f["name"]), std::string(mine->Name()));
        EXPECT_EQ(Str(f["caption"]), std::string(mine->Caption()));
        EXPECT_EQ(f["one_file"].toBool(), mine->OneDocument());
        // Compares pointers: looking up the name that was sent must lead back to the very same
        // format object, so a client can use the word in EXPORT as it got it.
        EXPECT_EQ(ExportFormatNamed(Str(f["name"])), mine);
    }
    EXPECT_FALSE(Ask("FORMATS", "csv")["ok"].toBool());
}

// LOG: the newest lines, oldest first, with their fields; a run's start, stop and save are among
// them; a bad count is refused.
TEST_F(LinkQuery, LogSendsTheNewestLinesOfTheLog) {
    for (int i = 0; i < 60; ++i) t.log.Info("test", "line " + std::to_string(i));
    const QJsonArray byDefault = Ask("LOG")["lines"].toArray();
    ASSERT_EQ(byDefault.size(), 50);
    EXPECT_EQ(Str(byDefault.first().toObject()["text"]), "line 10");
    EXPECT_EQ(Str(byDefault.last().toObject()["text"]), "line 59");

    t->ModCfg.Modules[0].Enabled = 1;
    int cancel = 0;
    // Start, stop and save in this order. The timer handler is called directly, so the clocks do
    // not take the steps that Tick would give them.
    for (const char* step : {"ADVISORY=4", "ADVISORY=5", "ADVISORY=8"}) {
        ASSERT_EQ(adv.OrvMsbrLinkExecute(step, cancel), LinkOutcome::Dispatched) << step;
        t->Orv.OrvMsbrTimerTick();
        t->Orv.OrvMsbrTimerTick();
    }
    const QJsonArray lines = Ask("LOG", " 4 ")["lines"].toArray();
    ASSERT_EQ(lines.size(), 4);
    const QJsonObject stop = lines[1].toObject();
    EXPECT_EQ(Str(stop["level"]), "info");
    EXPECT_EQ(Str(stop["area"]), "advisory");
    // The stop that was asked for as ADVISORY=5 is logged under Advisory 2. The last four lines
    // are counted from the end of the log, so a further log line in the stop or the save would
    // shift these places.
    EXPECT_EQ(Str(stop["text"]), "Advisory 2 (Stop): Acquisition Stopped");
    EXPECT_EQ(Str(stop["time"]), "2026-12-21 12:00:00.000");
    EXPECT_EQ(Str(lines[2].toObject()["text"]), "Accepted [ADVISORY=8] from the link");
    EXPECT_EQ(Str(lines[3].toObject()["text"]).rfind("Advisory 8 (Save Data): Advisory 8    Data Saved in ", 0), 0u)
        << Str(lines[3].toObject()["text"]);
    // Asking for more lines than there are is no error; the reply then holds the whole log.
    EXPECT_EQ(Ask("LOG", "100000")["lines"].toArray().size(), static_cast<qsizetype>(t.log.entries.size()));

    // Below the range, not a number, two numbers, and above the limit of 999999999. The last has
    // eleven digits, too many for a 32-bit integer, and must still get the same error.
    for (const char* bad : {"0", "-3", "ten", "4 5", "12345678901"}) {
        const QJsonObject r = Ask("LOG", bad);
        EXPECT_FALSE(r["ok"].toBool()) << bad;
        EXPECT_EQ(Str(r["error"]), std::string("LOG takes a number of lines from 1 to 999999999, not \"") + bad + "\"");
    }
}

TEST_F(LinkQuery, LogRepliesStayBoundedWhateverTheLinesHold) {
    for (int i = 0; i < 200; ++i) t.log.Info("test", std::to_string(i) + std::string(4000, 'x'));
    // Calls the query itself and not Ask, because the length of the raw reply is what counts here.
    // The 200 lines asked for hold over 800,000 characters of text.
    const std::string reply = *t->LinkQuery.LinkQueryMfntAnswer("LOG", "200");
    // The limit applies to the lines, and the 1024 bytes on top leave room for the rest of the
    // reply. When not all lines fit, the older ones are dropped: the last line sent must still be
    // number 199.
    EXPECT_LE(reply.size(), LinkQueryM::kMaxLogReplyBytes + 1024);
    const QJsonArray lines = Parse(reply)["lines"].toArray();
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(Str(lines.last().toObject()["text"]).rfind("199x", 0), 0u) << "the newest are the ones sent";
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

// MATRIX: the matrices listed, a matrix's figures and its cells (whole or a window) exactly as the
// window's table holds them, larger ones window by window, and its errors.
TEST_F(LinkQuery, MatrixGivesTheCellsTheWindowHolds) {
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0002"}) {
        ModuleRecord& r = t->ModCfg.Modules[std::size_t(Module(serial))];
        r.Enabled = 1;
        r.MP = 1;
    }
    // Two sizes are defined on purpose: 256 by 256 cells is exactly the limit of 65536 for one
    // reply, and 1024 by 512 is 524288 and beyond it. Their order here is their order in the reply
    // and in Display.Matrices.
    t.controls.SetText(kGtStTxtBox,
                       "E\nC 1\nP 2\nM 'Ge Ge', X (1, 256), Y (2, 256)\nM 'Fine', X (1, 1024), Y (2, 512)\n");
    Execute("ADVISORY=4");
    ASSERT_EQ(t->Orv.Running, -1) << t.controls.Text("Status");
    for (int i = 0; i < 14; ++i) Tick();

    const QJsonObject list = Ask("MATRIX");
    ASSERT_TRUE(list["ok"].toBool());
    ASSERT_EQ(list["matrices"].toArray().size(), 2);
    EXPECT_EQ(Str(list["matrices"].toArray()[1].toObject()["name"]), "Fine");

    // The name holds a blank and is neither quoted nor in its own case, and it is still found.
    const QJsonObject whole = Ask("MATRIX", "ge ge");
    ASSERT_TRUE(whole["ok"].toBool()) << Str(whole["error"]);
    const MatrixCounts& m = t->Display.Matrices[0];
    EXPECT_EQ(Str(whole["name"]), "Ge Ge");
    EXPECT_EQ(whole["x_channels"].toInt(), 256);
    EXPECT_EQ(whole["x_param"].toInt(), 1);
    EXPECT_EQ(whole["y_param"].toInt(), 2);
    const QJsonArray rows = whole["cells"].toArray();
    ASSERT_EQ(rows.size(), 256);
    double sum = 0;
    int differing = 0;
    // The reply is a list of rows, so y comes first there and x second, while Cell takes x first.
    // The run is still on, but no Tick lies between the query and this loop, so the table has not
    // changed since.
    for (int y = 0; y < 256; ++y) {
        const QJsonArray row = rows[y].toArray();
        ASSERT_EQ(row.size(), 256);
        for (int x = 0; x < 256; ++x) {
            // Counts the differences and checks the total once, so a general mismatch gives one
            // message and not up to 65536.
            differing += row[x].toDouble() != m.Cell(x, y);
            sum += row[x].toDouble();
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(sum, 100);
    EXPECT_EQ(whole["sum"].toDouble(), sum);
    EXPECT_EQ(whole["events"].toDouble(), sum);

    // A window of the larger matrix, which is too large for one reply.
    const QJsonObject big = Ask("MATRIX", "Fine");
    ASSERT_TRUE(big["ok"].toBool());
    EXPECT_FALSE(big.contains("cells"));
    EXPECT_EQ(Str(big["cells_left_out"]), "the window has 524288 cells; ask for at most 65536 at a time");
    // The numbers are the first x, the first y, the last x and the last y, both ends included: 290
    // to 299 is 10 columns and 100 to 419 is 320 rows.
    const QJsonObject part = Ask("MATRIX", "Fine 290 100 299 419");
    ASSERT_TRUE(part["ok"].toBool()) << Str(part["error"]);
    const QJsonArray prow = part["cells"].toArray();
    ASSERT_EQ(prow.size(), 320);
    const MatrixCounts& f = t->Display.Matrices[1];
    // The cells of a window are numbered from its own corner, so cell (290, 100) of the matrix is
    // the first number of the first row.
    for (int y = 100; y < 420; ++y)
        for (int x = 290; x < 300; ++x)
            ASSERT_EQ(prow[y - 100].toArray()[x - 290].toDouble(), f.Cell(x, y)) << x << " " << y;

    // A window needs four numbers; with three they are read as part of the name, hence the error
    // about "Fine 1 2 3". Channels count from 0, so 1024 lies just outside, and a window whose
    // last x is below its first gets the same error.
    struct Case {
        const char* args;
        const char* error;
    } errors[] = {
        {"Nope", "no matrix is named \"Nope\" (MATRIX alone lists them)"},
        {"Fine 0 0 1024 10", "the window 0 0 1024 10 lies outside matrix Fine (x 0..1023, y 0..511)"},
        {"Fine 5 0 4 10", "the window 5 0 4 10 lies outside matrix Fine (x 0..1023, y 0..511)"},
        {"Fine 1 2 3", "no matrix is named \"Fine 1 2 3\" (MATRIX alone lists them)"},
    };
    for (const Case& c : errors) {
        const QJsonObject e = Ask("MATRIX", c.args);
        EXPECT_FALSE(e["ok"].toBool()) << c.args;
        EXPECT_EQ(Str(e["error"]), c.error);
    }
    Execute("ADVISORY=5");
}

}  // namespace
}  // namespace orv::test
