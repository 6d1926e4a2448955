/*
 * Exercises the advisory link, a line-based request and reply server on a local socket, against a
 * program object with fake controls and a fake event pump. Server, in-process clients and program
 * share one thread, so nothing moves unless a test turns the event loop: SpinUntil and Spin let
 * bytes travel, and Tick runs an accepted advisory. The usual path is to connect, send a line,
 * spin until PendingAdvisory shows acceptance, tick, and read the reply. Tests that look inside a
 * running advisory hook the pump's onProcess. The later fixtures run orv-advise as a child process
 * and check its exit code and output.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ExportFixture.h"
#include "TempDir.h"
#include "advisory/AdvisoryLink.h"
#include "advisory/AdvisoryLinkProtocol.h"
#include "advisory/WaitF.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// Runs the event loop until `done` holds; the limit only keeps a broken build from hanging.
template <typename F>
bool SpinUntil(F done, int limitMs = 20000) {
    // The condition is tested before the clock, so one that already holds returns without running
    // an event, and one that comes true in the last turn still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Turns of the event loop in which nothing is expected to arrive.
void Spin(int turns = 50) {
    // processEvents does not wait for events here, so 50 turns may take far less than 100 ms. This
    // drains what is ready; it is not a delay, and tests that need time to pass use a clock.
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// A client on a bare socket, for what QLocalSocket cannot do: shut down only its sending side.
class RawClient {
public:
    // Connects while the socket is still blocking. A Unix stream connection completes through the
    // listener's queue, so this works although the server, on the same thread, has not accepted it
    // yet.
    explicit RawClient(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        // QByteArray keeps a zero byte after its data, so size() + 1 copies the terminator as
        // well.
        std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()) + 1);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // From here on recv must return at once when nothing has arrived: a blocking read would
        // stop the very thread whose event loop has to produce the reply.
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result, where SIGPIPE
        // would end the whole test process. The requests are short, so a partial send counts as a
        // failure.
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The server now reads end of input, while this side can still receive replies.
    void CloseSending() { ::shutdown(fd_, SHUT_WR); }
    // Takes what has arrived; true once the server has closed the connection.
    bool Poll() {
        // Reads until the socket has no more to give. Zero bytes mean the server closed its side;
        // a negative result, such as nothing to read yet, leaves closed_ as it was. Bytes that
        // arrived before the close are therefore in received_ by the time this returns true.
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0) return closed_ = true;
            else return closed_;
        }
    }
    const std::string& Received() const { return received_; }
    bool Closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

// Gives each test its own scratch folder, program and listening server. The member order matters:
// the program is built with a path inside the folder, and adv refers into the program.
class LinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once for each test suite, including those of the derived fixtures, but a process
        // may hold only one application object, so later suites find the first one.
        if (!QCoreApplication::instance()) {
            // QApplication keeps a reference to argc and uses argv for as long as it lives, so
            // both must outlast this function.
            static int argc = 1;
            static char name[] = "advisory_link_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    TempDir runtime;
    // Whatever the program writes at a shutdown goes into the scratch folder.
    TestProgram t{nullptr, runtime / "Orv"};
    AdvisoryM& adv = t->Advisory;
    std::unique_ptr<AdvisoryLink> server;
    // Becomes part of the socket's file name. The orv-advise tests pass the same text as --service
    // to reach this server.
    std::string service = "OrvTest";

    // The runtime directory is set before Listen because the socket is created inside it. This
    // also keeps each test's socket apart from that of a program running normally on the machine.
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        t->Orv.OrvMsbrSetRunControls(-1);
        t->Orv.OrvMsbrSetAdvisoryState(-1);
        // -1 means that there are no spectra; the first one added gets index 0.
        t->Display.LastSpectrum = -1;
        server = std::make_unique<AdvisoryLink>(*t);
        std::string error;
        ASSERT_TRUE(server->Listen(service, &error)) << error;
    }
    // The server holds on to the program, so it goes first, while the program is still whole.
    void TearDown() override { server.reset(); }

    // Returns once the client's side is connected. The server may take the connection up only in a
    // later turn of the event loop, so tests that depend on ClientCount spin for it separately.
    std::unique_ptr<QLocalSocket> Connect() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server->SocketPath());
        EXPECT_TRUE(SpinUntil([&] { return socket->state() == QLocalSocket::ConnectedState; }));
        return socket;
    }
    static void Send(QLocalSocket& s, const QByteArray& line) {
        s.write(line);
        // Hands the bytes to the system now, but the server reads them only when the event loop
        // next runs.
        s.flush();
    }
    // Waits for a whole line and strips its line feed. On a timeout it returns a text that no
    // reply equals, so the caller's comparison fails with a readable message.
    static std::string ReadLine(QLocalSocket& s) {
        if (!SpinUntil([&] { return s.canReadLine(); })) return "<no reply>";
        return s.readLine().chopped(1).toStdString();
    }
    // Stands in for the program's timer, so that a test decides exactly when an accepted advisory
    // runs.
    void Tick() { t->Orv.OrvMsbrTimerTick(); }
};

TEST_F(LinkTest, SocketIsPrivateAndNamedByTheService) {
    EXPECT_EQ(server->SocketPath().toStdString(), runtime.Path() + "/orv-OrvTest.advisory");
    struct stat st {};
    ASSERT_EQ(::stat(server->SocketPath().toLocal8Bit().constData(), &st), 0);
    // The mask 077 covers the rights of group and others; none of them may be set, so only the
    // owner can reach the socket.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A slash is escaped too, so that a service name cannot add a directory level to the socket's
    // path.
    EXPECT_EQ(link::EncodeService("Orv Sim/1"), "Orv%20Sim%2F1");
}

TEST_F(LinkTest, NoWaitAnswersAtOnce) {
    // Mode 1 is NoWait: the reply comes on acceptance and carries the status text as it stands
    // then. That text is still empty here, hence the bare "OK"; "Advisory 3" appears only after
    // the tick.
    adv.OrvMsbrSetDdeMode(1);
    auto c = Connect();
    Send(*c, "EXECUTE OrvF ADVISORY=3\n");
    EXPECT_EQ(ReadLine(*c), "OK");
    EXPECT_EQ(adv.PendingAdvisory, 3);
    Tick();
    EXPECT_EQ(t.controls.Text("Status"), "Advisory 3");
}

TEST_F(LinkTest, WaitAnswersAfterTheAdvisoryRan) {
    auto c = Connect();
    // Lower case and a carriage return before the line feed must make no difference to how the
    // request is read.
    Send(*c, "execute orvf advisory=3\r\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    // Gives a premature reply the chance to arrive. Without these turns the next check would pass
    // merely because no event had run.
    Spin();
    EXPECT_FALSE(c->canReadLine());
    EXPECT_EQ(server->WaitingCount(), 1);
    Tick();
    EXPECT_EQ(ReadLine(*c), "OK Advisory 3");
    EXPECT_EQ(server->WaitingCount(), 0);
}

TEST_F(LinkTest, RefusalsCarryTheirStatus) {
    auto c = Connect();
    // Four requests in one write: the server has to split them and answer in order. There is no
    // Tick in this test, so each must be answered without an advisory being run.
    Send(*c, "EXECUTE OrvF ADVISORY=6\nEXECUTE OrvF ADVISORY=1\nEXECUTE OrvF START\nEXECUTE OrvF ADVISORY=\n");
    EXPECT_EQ(ReadLine(*c), "REFUSED Disabled Advisory 6 ignored.");
    EXPECT_EQ(ReadLine(*c), "REFUSED ADVISORY=1   Not implemented/ignored.");
    EXPECT_EQ(ReadLine(*c), "REFUSED Bad Advisory [START]");
    EXPECT_EQ(ReadLine(*c), "OK Bad Advisory [START]");  // nothing done, the status stays
}

TEST_F(LinkTest, BadRequestsAreAnsweredAndDropped) {
    auto c = Connect();
    Send(*c, "HELLO\n");
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 is a
    // prefix test. The rest of the message is left open.
    EXPECT_EQ(ReadLine(*c).rfind("ERR unknown request", 0), 0u);
    Send(*c, "EXECUTE Other ADVISORY=3\n");
    EXPECT_EQ(ReadLine(*c).rfind("ERR unknown topic \"Other\"", 0), 0u);
    // An over-long line is answered once, its rest dropped, and the connection stays usable.
    Send(*c, QByteArray(5000, 'x') + "\n");
    EXPECT_EQ(ReadLine(*c).rfind("ERR line too long", 0), 0u);
    adv.OrvMsbrSetDdeMode(1);
    // Were the tail of the long line taken for a request of its own, its error would arrive here
    // in place of this OK, or turn up during the Spin below.
    Send(*c, "EXECUTE OrvF ADVISORY=3\n");
    EXPECT_EQ(ReadLine(*c), "OK");
    Spin();
    EXPECT_FALSE(c->canReadLine());
}

// An EXPORT is answered when its file is written: meanwhile its client's next request waits (the
// replies stay in order) and another client is answered at once; a refused EXPORT is answered at
// once, before the request after it.
TEST_F(LinkTest, AnExportHoldsUpItsOwnClientsNextReplyAndNoOneElses) {
    ClearSpectra(t);
    AddExportSpectrum(t, "USB_ADC_0001", "USB_ADC_0001 [Chain(1)]", 1024, {2.5, 0, 0, 0, 0, 0, 0},
                      [](int c) { return c % 7; });
    // Keeps the export's work in a queue until RunHeldAside, which gives the test a stable moment
    // at which the reply is still owed.
    t.pump.holdAside = true;
    auto a = Connect();
    auto b = Connect();
    const std::string path = runtime / "adc1.csv";
    // Both requests go in one write, so STATUS is already sent while the export is held back.
    Send(*a, QByteArray::fromStdString("EXPORT csv " + path + " USB_ADC_0001 1/1\nSTATUS\n"));
    ASSERT_TRUE(SpinUntil([&] { return t.pump.heldAside.size() == 1; }));
    Send(*b, "STATUS\n");
    EXPECT_EQ(ReadLine(*b).rfind("{\"ok\":true", 0), 0u);
    Spin();
    EXPECT_FALSE(a->canReadLine()) << "nothing for the exporting client before its file is written";
    // Two of this client's requests are unanswered, yet the count is 1: it is the export's reply
    // that is owed, and the STATUS behind it does not count.
    EXPECT_EQ(t->LinkQuery.LinkQueryMfntRepliesOwed(), 1);

    ASSERT_TRUE(t.pump.RunHeldAside());
    const std::string exported = ReadLine(*a);
    EXPECT_EQ(exported.rfind("{\"ok\":true", 0), 0u) << exported;
    EXPECT_NE(exported.find(path), std::string::npos) << exported;
    // Only a status reply has this field, so finding it in the second line proves the order of the
    // two.
    EXPECT_NE(ReadLine(*a).find("\"run_state\""), std::string::npos) << "STATUS after the export's reply";
    EXPECT_TRUE(std::filesystem::exists(path));

    // The spectrum name is refused first, so the impossible path is not reported and no work
    // reaches the pump's queue.
    Send(*a, "EXPORT csv /nowhere/x.csv NOSUCH 1/1\nSTATUS\n");
    EXPECT_EQ(ReadLine(*a).rfind("{\"ok\":false,\"error\":\"No spectrum named \\\"NOSUCH\\\"", 0), 0u);
    EXPECT_EQ(ReadLine(*a).rfind("{\"ok\":true", 0), 0u);
    EXPECT_TRUE(t.pump.heldAside.empty());
}

TEST_F(LinkTest, SecondExecuteDuringAWaitIsRefusedAtOnce) {
    auto a = Connect();
    auto b = Connect();
    std::string bReply;
    int pumps = 0;
    // The Wait advisory's loop lets link traffic in, as the real event pump does.
    t.pump.onProcess = [&] {
        ++pumps;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pumps == 3) Send(*b, "EXECUTE OrvF ADVISORY=3\n");
        if (bReply.empty() && b->canReadLine()) {
            bReply = b->readLine().chopped(1).toStdString();
            // At the moment the second client has its refusal, the first must still be waiting;
            // pressing OK only afterwards fixes that order.
            EXPECT_FALSE(a->canReadLine());
            adv.WaitOkClick();
        }
        // A way out if the refusal does not come: Tick then returns and the checks below fail,
        // where it would otherwise loop without end.
        if (pumps > 20000) adv.WaitOkClick();
    };
    Send(*a, "EXECUTE OrvF ADVISORY=9\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 9; }));
    // Does not return until the wait has ended, so bReply has been filled in by the hook when the
    // next line reads it.
    Tick();
    EXPECT_EQ(bReply, "REFUSED Orv Busy, Advisory 3 Ignored.");
    EXPECT_EQ(ReadLine(*a), "OK Advisory 9");
}

// A preset that ends the run while a Wait waits for the operator: the client waiting for the Wait is
// answered only when OK is pressed, and its reply says that the run was ended meanwhile.
TEST_F(LinkTest, AWaitDuringWhichAPresetEndedTheRunSaysSoInItsReply) {
    // A preset of 2 s with a run already 1.5 s old is reached about half a second into the wait,
    // long enough for the Wait advisory to be under way.
    t->Preset.Presets.RealTime = 2;
    t->Orv.Running = -1;
    t->Acquire.RunStartTick = t->Acquire.TickNow() - 1500;  // 1.5 s into the run
    auto a = Connect();
    int pumps = 0;
    int stoppedAt = -1;
    bool answeredEarly = false;
    t.pump.onProcess = [&] {
        ++pumps;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Remembers the pump call at which the run was first seen stopped. OK is pressed 20 calls
        // later, and the calls between give a reply sent too early time to arrive.
        if (stoppedAt < 0 && t->Orv.Running == 0) stoppedAt = pumps;
        if (stoppedAt >= 0 && pumps == stoppedAt + 20) {
            answeredEarly = a->canReadLine();
            adv.WaitOkClick();
        }
        if (pumps > 20000) adv.WaitOkClick();
    };
    Send(*a, "EXECUTE OrvF ADVISORY=9\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 9; }));
    Tick();
    // stoppedAt keeps its -1 if the run did not end, which tells that failure from one of the
    // reply.
    EXPECT_GT(stoppedAt, 0) << "the preset did not end the run during the wait";
    EXPECT_FALSE(answeredEarly);
    EXPECT_EQ(ReadLine(*a), "OK Advisory 9    Acquisition Stopped: Real Time Preset Reached (2 s)");
}

TEST_F(LinkTest, ClientGoneMidWaitHarmsNothing) {
    {
        auto a = Connect();
        Send(*a, "EXECUTE OrvF ADVISORY=3\n");
        ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
        // Drops the connection at once, with the request accepted and its advisory not yet run.
        a->abort();
    }
    // The server learns of the disconnection only through the event loop. The accepted advisory
    // stays pending all the same, and the tick runs it with no one to answer.
    ASSERT_TRUE(SpinUntil([&] { return server->ClientCount() == 0; }));
    Tick();
    EXPECT_EQ(t.controls.Text("Status"), "Advisory 3");
    // Were the program left busy by the lost client, the next client's execute would be refused.
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    auto b = Connect();
    Send(*b, "EXECUTE OrvF ADVISORY=3\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    Tick();
    EXPECT_EQ(ReadLine(*b), "OK Advisory 3");
}

TEST_F(LinkTest, ManyClientsEachGetEveryAnswer) {
    constexpr int kClients = 8;
    constexpr int kPerClient = 125;
    const QByteArray requests[] = {"EXECUTE OrvF ADVISORY=3\n", "EXECUTE OrvF ADVISORY=6\n",
                                   "EXECUTE OrvF ADVISORY=1\n", "GARBAGE \x01\x02\n", "EXECUTE OrvF ADVISORY=8\n"};
    t->DataFile.DefaultDataLogPath = runtime / "Data/datafile.000";
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    std::vector<std::vector<std::string>> replies(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(Connect());
        QByteArray all;
        // Client i sends kind (i + k) % 5 as its k-th request, so the clients start at different
        // kinds: client 0 with advisory 3, client 1 with advisory 6, client 4 with advisory 8.
        // Together they send 8 * 125 = 1000 requests.
        for (int k = 0; k < kPerClient; ++k) all += requests[(i + k) % 5];
        Send(*clients.back(), all);
    }
    int ticks = 0;
    const bool done = SpinUntil(
        [&] {
            // Ticking inside the condition lets advisories run between turns of the event loop,
            // while requests of other clients keep coming in. Each tick runs one pending advisory,
            // so ticks counts those carried out.
            if (adv.PendingAdvisory != 0) {
                Tick();
                ++ticks;
            }
            bool all = true;
            for (int i = 0; i < kClients; ++i) {
                while (clients[std::size_t(i)]->canReadLine())
                    replies[std::size_t(i)].push_back(clients[std::size_t(i)]->readLine().chopped(1).toStdString());
                // At least the full number ends the loop; the exact comparison further down then
                // catches a reply too many.
                all = all && replies[std::size_t(i)].size() >= std::size_t(kPerClient);
            }
            return all;
        },
        120000);
    ASSERT_TRUE(done);
    int executed = 0;
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(replies[std::size_t(i)].size(), std::size_t(kPerClient));
        for (int k = 0; k < kPerClient; ++k) {
            const std::string& r = replies[std::size_t(i)][std::size_t(k)];
            // Works the kind out again from the position, which holds only if every client's
            // replies came back in the order of its requests.
            const int kind = (i + k) % 5;
            SCOPED_TRACE(r);
            if (kind == 3) {
                EXPECT_EQ(r.rfind("ERR ", 0), 0u);
            } else if (r.rfind("OK ", 0) == 0 || r.rfind("FAILED ", 0) == 0) {
                ++executed;
                // Kinds 0 and 4 are the ones that can run. Either may also be refused when another
                // client's advisory is pending, so the number executed varies from run to run.
                EXPECT_TRUE(kind == 0 || kind == 4);
                // The reply names its own advisory and its own outcome, whatever ran after it:
                // nothing was acquired, so every Save Data wrote no block.
                EXPECT_EQ(r.rfind(kind == 0 ? "OK Advisory 3" : "FAILED Advisory 8    Nothing Saved in ", 0), 0u);
            } else {
                EXPECT_EQ(r.rfind("REFUSED ", 0), 0u);
            }
        }
    }
    // One reply of OK or FAILED for each tick: no execution went unreported and none was reported
    // twice.
    EXPECT_EQ(executed, ticks);
    EXPECT_GT(executed, 0);
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

TEST_F(LinkTest, EndingTheProgramAnswersAWaitingClient) {
    auto a = Connect();
    Send(*a, "EXECUTE OrvF ADVISORY=3\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    // Destroying the server answers the waiting client before the connection closes; the line can
    // still be read from the client's socket afterwards.
    server.reset();
    EXPECT_EQ(ReadLine(*a), "ERR Orv ended before the advisory was executed");
}

// A client may shut down its sending side right after its request (as `printf ... | nc -U` and
// many scripts do): it still gets every reply, in order, and then the server closes.
TEST_F(LinkTest, HalfClosedClientsGetTheirReplies) {
    // Each row gives the DDE mode, the bytes sent before the sending side is shut down, and the
    // complete output expected up to the server's close. In the third row the end of input has to
    // serve as the line end.
    const struct {
        const char* what;
        int noWait;
        std::string sent;
        std::string replies;
    } cases[] = {
        {"Wait mode", 0, "EXECUTE OrvF ADVISORY=3\n", "OK Advisory 3\n"},
        {"NoWait mode", 1, "EXECUTE OrvF ADVISORY=3\n", "OK \n"},
        {"last line without its line end", 0, "EXECUTE OrvF ADVISORY=3", "OK Advisory 3\n"},
        {"two requests", 0, "EXECUTE OrvF ADVISORY=6\r\nEXECUTE OrvF ADVISORY=3\n",
         "REFUSED Disabled Advisory 6 ignored.\nOK Advisory 3\n"},
        {"a bad request", 0, "HELLO\n",
         "ERR unknown request \"HELLO\"; expected one of: EXECUTE OrvF ADVISORY=n, STATUS, SPECTRA, SPECTRUM <name> "
         "[<selection>], SET DATALOG <path>, SET PRESET <key>=<value> ..., EXPORT [REPLACE] <csv|n42|spe> <path> "
         "[<spectrum> [<selection>|all]], PEAKS <name> [<selection>] [THRESHOLD=<sd>] [FWHM=<channels>], FIT <name> "
         "<lo> <hi> [<n>] [<selection>] [BACKGROUND=linear|quadratic] [TAIL=0|1] [STEP=0|1], LOG [<n>], FORMATS, "
         "MATRIX [<name> [<x0> <y0> <x1> <y1>]]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adv.OrvMsbrSetDdeMode(c.noWait);
        // A NoWait reply carries the status left from before. Without this the second row would
        // get "OK Advisory 3" from the first.
        t.controls.SetText("Status", "");
        RawClient client(server->SocketPath());
        ASSERT_TRUE(client.Connected());
        client.Send(c.sent);
        client.CloseSending();
        // Plays the timer and the client in turn. It ends only when the server closes, so the
        // received text is complete and an extra line would show up in the comparison.
        ASSERT_TRUE(SpinUntil([&] {
            if (adv.PendingAdvisory != 0) Tick();
            return client.Poll();
        })) << "the server never closed; received: "
            << client.Received();
        // "OK " with an empty status reads as "OK"; NoWait answers before the tick ran.
        std::string want = c.replies;
        for (std::size_t at; (at = want.find("OK \n")) != std::string::npos;) want.replace(at, 4, "OK\n");
        EXPECT_EQ(client.Received(), want);
        EXPECT_TRUE(SpinUntil([&] { return server->ClientCount() == 0; }));
        EXPECT_EQ(adv.AdvisoryBusy, 0);
    }
}

// A client that neither sends nor waits for its advisory gives way when all places are taken and
// is disconnected after the idle time, so that forgotten connections cannot lock controlling
// programs out.
TEST_F(LinkTest, IdleClientsAreDisconnectedAndFreeTheirPlaces) {
    using namespace std::chrono_literals;
    // Long enough that all places fill before the first connection is idle, even in a slow build.
    server = std::make_unique<AdvisoryLink>(*t, 1000ms);
    std::string error;
    // The fixture's server was destroyed by the assignment above, which frees the service name;
    // while another link is serving it, Listen fails.
    ASSERT_TRUE(server->Listen(service, &error)) << error;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < AdvisoryLink::kMaxClients; ++i) idle.push_back(Connect());
    // The clients are connected before the server has counted them all, and the next connection
    // displaces one only when every place is taken.
    ASSERT_TRUE(SpinUntil([&] { return server->ClientCount() == AdvisoryLink::kMaxClients; }));
    // With every place taken, the connection idle longest gives way to the next one at once.
    auto late = Connect();
    Send(*late, "EXECUTE OrvF ADVISORY=3\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    Tick();
    EXPECT_EQ(ReadLine(*late), "OK Advisory 3");
    EXPECT_EQ(ReadLine(*idle.front()),
              "ERR connection closed to make room for another client (all places taken, this one idle longest)");
    EXPECT_TRUE(SpinUntil([&] { return idle.front()->state() == QLocalSocket::UnconnectedState; }));
    // One connection went and one came, so the number stays at the maximum.
    EXPECT_EQ(server->ClientCount(), AdvisoryLink::kMaxClients);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(SpinUntil([&] { return server->ClientCount() == 0; }, 10000));
    // The late client was active just before the clock started, so its second of idle time is
    // nearly all still to run. Half of it is required, which leaves room for the checks in
    // between.
    EXPECT_GE(clock.elapsed(), 500);
    // Starts at 1 because the first connection has already been closed to make room.
    for (std::size_t i = 1; i < idle.size(); ++i) {
        EXPECT_EQ(ReadLine(*idle[i]), "ERR idle for more than 1 s; connection closed");
        EXPECT_TRUE(SpinUntil([&] { return idle[i]->state() == QLocalSocket::UnconnectedState; }));
    }
    // Once its advisory has been answered the late client is idle like the others and gets the
    // same message.
    EXPECT_EQ(ReadLine(*late), "ERR idle for more than 1 s; connection closed");
    auto next = Connect();
    Send(*next, "EXECUTE OrvF ADVISORY=3\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    Tick();
    EXPECT_EQ(ReadLine(*next), "OK Advisory 3");
}

// Only idleness counts: a client that keeps sending, and one whose execute waits for its
// advisory far longer than the idle time, both stay.
TEST_F(LinkTest, ClientsThatSendOrWaitAreNotIdle) {
    using namespace std::chrono_literals;
    // The old server goes with this assignment, before Listen is called on the new one.
    server = std::make_unique<AdvisoryLink>(*t, 500ms);
    std::string error;
    ASSERT_TRUE(server->Listen(service, &error)) << error;
    auto waiting = Connect();
    auto chatty = Connect();
    auto quiet = Connect();
    Send(*waiting, "EXECUTE OrvF ADVISORY=3\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    QElapsedTimer clock;
    clock.start();
    // Makes the first send immediate: 0 - (-1000) is already more than 100 ms.
    qint64 lastSent = -1000;
    int answered = 0;
    // Runs for 2 s, four times the idle limit. One request every 100 ms makes about 20; asking for
    // only 10 answers allows for a slow machine.
    ASSERT_TRUE(SpinUntil([&] {
        if (clock.elapsed() - lastSent >= 100) {
            lastSent = clock.elapsed();
            Send(*chatty, "EXECUTE OrvF ADVISORY=\n");
        }
        while (chatty->canReadLine()) {
            chatty->readLine();
            ++answered;
        }
        return clock.elapsed() > 2000;
    }));
    EXPECT_GE(answered, 10);
    // The quiet client is the counter-check: it shows that the idle limit was really applied while
    // the other two stayed connected.
    EXPECT_EQ(quiet->state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(chatty->state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(waiting->state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(server->WaitingCount(), 1);
    EXPECT_FALSE(waiting->canReadLine());
    Tick();
    EXPECT_EQ(ReadLine(*waiting), "OK Advisory 3");
}

// The program ending while a Wait advisory waits for the operator cuts it short: the client is
// told that Orv ended, never that the Wait was done.
TEST_F(LinkTest, AWaitCutShortByTheEndOfTheProgramIsNotReportedDone) {
    auto a = Connect();
    bool ending = false;
    t.pump.onProcess = [&] {
        // Lets a wrongly sent reply travel to the client during the wait, where the later check
        // would find it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The operator closes the main window (or a signal ends the program) during the wait.
        if (!ending && t.pump.calls > 5) {
            // Set before FormUnload, so that a pump call made while the program unloads does not
            // start a second one.
            ending = true;
            t->Orv.FormUnload();
        }
    };
    Send(*a, "EXECUTE OrvF ADVISORY=9\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 9; }));
    Tick();
    ASSERT_TRUE(t->Orv.Ended);
    Spin();
    // The wait is over and the program has ended, yet the client has heard nothing; its answer
    // comes when the server is destroyed.
    EXPECT_FALSE(a->canReadLine()) << a->peek(200).toStdString();
    server.reset();
    EXPECT_EQ(ReadLine(*a), "ERR Orv ended before the advisory was executed");
}

// "&Initialize USB Devices" rescans with events flowing: an execute accepted meanwhile is answered
// once the tick has executed it, not when start-up sets the advisory state idle.
TEST_F(LinkTest, AnExecuteDuringInitializeIsAnsweredAfterItRan) {
    auto c = Connect();
    bool sent = false;
    t.pump.onProcess = [&] {
        // The rescan may pump events many times, and the request must go out only once.
        if (sent) return;
        sent = true;
        Send(*c, "EXECUTE OrvF ADVISORY=3\n");
        // Acceptance is awaited inside the hook, so the request is certain to fall within the
        // rescan and not after it.
        EXPECT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 3; }));
    };
    t->Orv.InitializeUsbDevices();
    t.pump.onProcess = nullptr;
    ASSERT_TRUE(sent);
    // Start-up must leave the accepted request alone: it is still pending and the program still
    // busy with it.
    EXPECT_EQ(adv.PendingAdvisory, 3);
    EXPECT_EQ(adv.AdvisoryBusy, -1);
    // Longer than the link's safety net takes to look: nothing may answer before the advisory ran.
    QElapsedTimer clock;
    clock.start();
    // The result is ignored because either outcome ends the loop; the check after it tells a reply
    // from the 700 ms running out.
    SpinUntil([&] { return c->canReadLine() || clock.elapsed() > 700; });
    EXPECT_FALSE(c->canReadLine()) << c->peek(200).toStdString();
    Tick();
    EXPECT_EQ(ReadLine(*c), "OK Advisory 3");
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

TEST_F(LinkTest, AStaleSocketIsReplacedAndALiveOneKept) {
    AdvisoryLink second(*t);
    std::string error;
    // The fixture's server is alive on this name, so a second link must be turned away and must
    // leave the socket in place.
    EXPECT_FALSE(second.Listen(service, &error));
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;
    const QString path = server->SocketPath();
    // Gives up the path so that the test can occupy it itself.
    server.reset();
    // A socket file left behind by an instance that died.
    QLocalServer dead;
    dead.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(dead.listen(path));
    dead.close();
    AdvisoryLink third(*t);
    EXPECT_TRUE(third.Listen(service, &error)) << error;
    adv.OnCompleted = nullptr;
}

// orv-advise against the in-process server.
class AdviseTest : public LinkTest {
protected:
    struct Result {
        int exitCode = -1;
        std::string out, err;
    };
    // Runs orv-advise to its end and collects its output. With tickWhenPending false, an accepted
    // advisory stays pending, which is how tests get a NoWait reply before the run or a timeout.
    Result Run(const QStringList& args, bool tickWhenPending = true) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
        p.setProcessEnvironment(env);
        p.start(ORV_ADVISE_PATH, args);
        EXPECT_TRUE(p.waitForStarted(20000));
        // Serves the child's connection and plays the program's timer in the same loop, until the
        // child has exited or the limit is reached.
        bool finished = SpinUntil([&] {
            if (tickWhenPending && adv.PendingAdvisory != 0) Tick();
            return p.state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(finished);
        if (!finished) p.kill();
        // A crashed or killed child gives -1, which matches none of the expected exit codes.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
};

TEST_F(AdviseTest, AcknowledgedExecutesExitZero) {
    Result r = Run({"--service", "OrvTest", "ADVISORY=3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK Advisory 3\n");
    adv.OrvMsbrSetDdeMode(1);
    // Further parameters may follow the advisory number; 8 is what ends up pending.
    r = Run({"--service", "OrvTest", "--timeout", "30", "advisory=8, 1, 2"}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK Advisory 3\n");  // NoWait: the status as the execute left it
    EXPECT_EQ(adv.PendingAdvisory, 8);
}

TEST_F(AdviseTest, RefusalExitsFour) {
    const Result r = Run({"--service", "OrvTest", "ADVISORY=6"});
    // Exit code 4 stands for a refusal. The reply itself still goes to standard output, and the
    // explanation to standard error.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.out, "REFUSED Disabled Advisory 6 ignored.\n");
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

// A step carried out but failed is neither OK nor a refusal: FAILED with the reason, exit 6.
TEST_F(AdviseTest, FailedStepExitsSix) {
    // An ordinary file used as a folder in the next path makes opening the log fail with "Not a
    // directory", whatever rights the user running the tests has.
    WriteWhole(runtime / "plain", "");
    t->DataFile.DefaultDataLogPath = runtime / "plain/datafile.000";
    Result r = Run({"--service", "OrvTest", "ADVISORY=7"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    // The configured name ends in 000 and the file opened is the next in the series, so the
    // message names 001.
    EXPECT_EQ(r.out, "FAILED Advisory 7    Failed To Open Data Logging File (" + runtime / "plain/datafile.001" +
                         ": Path not found (Not a directory))\n");
    EXPECT_NE(r.err.find("failed"), std::string::npos) << r.err;

    // A log file, but no spectrum with acquired data: nothing saved is no success either.
    t->DataFile.DefaultDataLogPath = runtime / "Data/datafile.000";
    r = Run({"--service", "OrvTest", "ADVISORY=8"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.out.rfind("FAILED Advisory 8    Nothing Saved in " + runtime / "Data/datafile.001", 0), 0u) << r.out;

    // The next step that does what it says is OK again.
    r = Run({"--service", "OrvTest", "ADVISORY=3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK Advisory 3\n");
}

TEST_F(AdviseTest, NoProgramUnderThatNameExitsTwo) {
    const Result r = Run({"--service", "Nobody", "ADVISORY=3"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no Orv is running under the service name \"Nobody\""), std::string::npos) << r.err;
    // Standard output carries replies only, so without a program it stays empty.
    EXPECT_EQ(r.out, "");
}

TEST_F(AdviseTest, TimeoutExitsThree) {
    // Without ticks no reply can come in Wait mode, so the 0.3 s run out.
    const Result r = Run({"--service", "OrvTest", "--timeout", "0.3", "ADVISORY=3"}, false);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("timeout"), std::string::npos) << r.err;
    // The advisory was accepted and still runs; the late reply harms nothing.
    EXPECT_EQ(adv.PendingAdvisory, 3);
    // The advisory finishes after its client has gone, and the program must be free again
    // afterwards.
    Tick();
    Spin();
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

TEST_F(AdviseTest, GarbledReplyExitsFive) {
    std::string path, error;
    ASSERT_TRUE(link::SocketPath("Garbled", path, error, true)) << error;
    QLocalServer fake;
    ASSERT_TRUE(fake.listen(QString::fromStdString(path)));
    // Answers whatever arrives with a line that starts with none of the known reply words.
    QObject::connect(&fake, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = fake.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, [s] {
            s->readAll();
            s->write("HELLO THERE\n");
        });
    });
    const Result r = Run({"--service", "Garbled", "ADVISORY=3"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("garbled"), std::string::npos) << r.err;
}

TEST_F(AdviseTest, UsageErrorsExitOne) {
    // In turn: no request, a timeout that is no number, a negative one, two executes, an option
    // without its value, and a line feed inside the argument, which would otherwise reach the
    // server as two requests.
    for (const QStringList& args :
         {QStringList{}, QStringList{"--timeout", "soon", "ADVISORY=3"}, QStringList{"--timeout", "-1", "ADVISORY=3"},
          QStringList{"ADVISORY=3", "ADVISORY=4"}, QStringList{"--service"}, QStringList{"ADVISORY=3\nADVISORY=4"}}) {
        const Result r = Run(args);
        // Exit code 1 is distinct from the 2 for a program that is not running, so the arguments
        // themselves were found wrong.
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(adv.PendingAdvisory, 0);
}

TEST_F(LinkTest, WaitWindowHasItsControls) {
    WaitF w;
    w.Wire(*t);
    EXPECT_EQ(w.windowTitle(), "W a i t    A d v i s o r y");
    // Without a close button the window offers only OK as the way to end the wait.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes keep the operator from resizing the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    auto* ok = w.findChild<QPushButton*>("Command1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    ASSERT_NE(w.findChild<QLabel*>("Label1"), nullptr);
    EXPECT_EQ(w.findChild<QLabel*>("Label1")->text(), "Waiting Until [[OK]] Pressed");
    // Pretends that a wait is in progress. The click can clear the flag only if Wire has connected
    // the button to this program.
    adv.WaitPending = -1;
    ok->click();
    EXPECT_EQ(adv.WaitPending, 0);
}

// While the Wait advisory waits for the operator, another client's queries are answered at once
// and its settings refused as busy; the waiting client still gets its own reply afterwards.
TEST_F(LinkTest, QueriesAreAnsweredDuringAWait) {
    auto a = Connect();
    auto b = Connect();
    std::vector<std::string> bReplies;
    int pumps = 0;
    t.pump.onProcess = [&] {
        ++pumps;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Three requests in one write during the wait: two queries to be answered, and a setting
        // between them to be refused without holding up the query behind it.
        if (pumps == 3) Send(*b, "status\nSET DATALOG /tmp/elsewhere.000\nSPECTRA\n");
        while (b->canReadLine()) bReplies.push_back(b->readLine().chopped(1).toStdString());
        // OK is pressed only after all three replies are in, so none of them can owe its answer to
        // the end of the wait.
        if (bReplies.size() == 3) {
            EXPECT_FALSE(a->canReadLine());
            adv.WaitOkClick();
        }
        if (pumps > 20000) adv.WaitOkClick();
    };
    // Kept to show that the refused SET DATALOG left the path unchanged.
    const std::string before = t->DataFile.DefaultDataLogPath;
    Send(*a, "EXECUTE OrvF ADVISORY=9\n");
    ASSERT_TRUE(SpinUntil([&] { return adv.PendingAdvisory == 9; }));
    Tick();
    ASSERT_EQ(bReplies.size(), 3u);
    EXPECT_EQ(bReplies[0].rfind("{\"ok\":true,\"running\":false,", 0), 0u) << bReplies[0];
    EXPECT_NE(bReplies[0].find("\"advisory\":{\"state\":\"waiting_for_operator\",\"number\":9,\"mode\":\"Wait\"}"),
              std::string::npos)
        << bReplies[0];
    EXPECT_NE(bReplies[0].find("Waiting For User Response"), std::string::npos) << bReplies[0];
    EXPECT_EQ(bReplies[1], "{\"ok\":false,\"error\":\"Orv Busy, SET DATALOG Ignored.\"}");
    EXPECT_EQ(bReplies[2], "{\"ok\":true,\"spectra\":[]}");
    EXPECT_EQ(t->DataFile.DefaultDataLogPath, before);
    EXPECT_EQ(ReadLine(*a), "OK Advisory 9");
}

// orv-advise's query forms and options.
class AdviseFormsTest : public AdviseTest {
protected:
    // Appends one spectrum of 32 channels directly to the display's tables. They are parallel,
    // indexed by spectrum number, so each must grow together with LastSpectrum.
    void AddSpectrum(const std::string& name, double firstCount) {
        DisplayM& d = t->Display;
        // Before the first spectrum the tables are emptied, so that entries already there cannot
        // shift the new one away from index 0.
        if (d.LastSpectrum == -1) {
            d.SpcDefs.clear();
            d.SpcData.clear();
            d.SpcRollData.clear();
            d.SpcScaledData.clear();
            d.SpcPlotParams.clear();
            d.SpcEventTotal.clear();
            d.SpcEventPrev.clear();
            d.SpcNames.clear();
        }
        const int s = ++d.LastSpectrum;
        SpectrumDef def;
        def.Active = 1;
        def.Length = 32;
        def.SelTime[0] = 2.5;
        d.SpcDefs.push_back(def);
        d.SpcNames.resize(std::size_t(s + 1));
        d.SpcNames[std::size_t(s)] = name;
        // These tables hold kChannels values for each spectrum, one after the other. Spectrum 1,
        // for example, begins at kChannels, and growing the table leaves earlier spectra where
        // they are.
        for (auto* rows : {&d.SpcData, &d.SpcRollData, &d.SpcScaledData}) rows->resize(std::size_t(s + 1) * kChannels);
        d.SpcPlotParams.resize(std::size_t(s + 1) * kPlotParams);
        d.SpcEventTotal.resize(std::size_t(s + 1));
        d.SpcEventPrev.resize(std::size_t(s + 1));
        // Every channel but the first holds its own index, so a reply that is shifted or out of
        // order shows at once.
        for (int c = 0; c < 32; ++c) d.Data(s)[c] = c == 0 ? firstCount : c;
        t.controls.ListAdd("OrvGphCmBx", name, s);
    }
};

TEST_F(AdviseFormsTest, QueriesPrintTheirRepliesAndExitByTheirOutcome) {
    // Seven digits check that counts are written in full; the usual six-digit format would give
    // 1.23457e+06.
    AddSpectrum("Ge_Sum", 1234567);
    std::string csv = "channel,counts\n1,1234567\n";
    // Channels are numbered from 1 in the CSV but from 0 in the table, so index 1 with its count
    // of 1 becomes the line "2,1".
    for (int c = 1; c < 32; ++c) csv += std::to_string(c + 1) + "," + std::to_string(c) + "\n";
    std::string counts = "1234567";
    for (int c = 1; c < 32; ++c) counts += "," + std::to_string(c);
    // The rows run in order against one program, so a setting made by one is still there for the
    // next. An empty out means that nothing at all may appear on standard output.
    struct Case {
        const char* what;
        QStringList args;
        int exit;
        std::string out;  // the whole standard output; "*" only its start
    } cases[] = {
        {"spectrum as JSON",
         {"spectrum", "ge_sum"},
         0,
         "{\"ok\":true,\"name\":\"Ge_Sum\",\"selection\":\"1/1\",\"length\":32,\"time\":2.5,\"counts\":[" + counts +
             "]}\n"},
        {"spectrum as CSV", {"spectrum", "Ge_Sum", "--selection", "1/1", "--format", "csv"}, 0, csv},
        {"unknown spectrum",
         {"spectrum", "Nope"},
         4,
         "{\"ok\":false,\"error\":\"no spectrum is named \\\"Nope\\\" (SPECTRA lists them)\"}\n"},
        {"status", {"status"}, 0, "*{\"ok\":true,\"running\":false,\"run_state\":\"stopped\""},
        {"set datalog",
         {"set", "datalog", QString::fromStdString(runtime / "Runs/run.000")},
         0,
         "{\"ok\":true,\"datalog_base\":\"" + runtime / "Runs/run.000" + "\",\"next\":\"" + runtime / "Runs/run.001" +
             "\"}\n"},
        {"set with a relative path", {"set", "datalog", "run.000"}, 4, "*{\"ok\":false"},
        {"an execute as JSON", {"--json", "ADVISORY=3"}, 0, "{\"reply\":\"OK\",\"status\":\"Advisory 3\"}\n"},
        {"a refusal as JSON",
         {"--json", "ADVISORY=6"},
         4,
         "{\"reply\":\"REFUSED\",\"status\":\"Disabled Advisory 6 ignored.\"}\n"},
        {"version", {"--version"}, 0, "orv-advise 1.0.0\n"},
        {"help", {"--help"}, 0, "*Usage: "},
        {"selection without its slash", {"spectrum", "Ge_Sum", "--selection", "1"}, 1, ""},
        {"a bad format", {"spectrum", "Ge_Sum", "--format", "xml"}, 1, ""},
        {"a spectrum option elsewhere", {"status", "--format", "csv"}, 1, ""},
        {"status with arguments", {"status", "now"}, 1, ""},
        {"spectrum without a name", {"spectrum"}, 1, ""},
        {"set without its value", {"set", "datalog"}, 1, ""},
        {"an unknown option", {"--colour", "ADVISORY=3"}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList args = c.args;
        // Version and help run without a service name, since they need no program to talk to.
        if (c.what != std::string("version") && c.what != std::string("help"))
            args = QStringList{"--service", "OrvTest"} + args;
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        if (!c.out.empty() && c.out[0] == '*') {
            // Drops the marker and compares only the beginning, for output whose remainder is not
            // fixed here.
            EXPECT_EQ(r.out.rfind(c.out.substr(1), 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        // Every failure, whether a refusal or wrong usage, must also be explained on standard
        // error.
        if (c.exit != 0) {
            EXPECT_FALSE(r.err.empty());
        }
    }
    // The relative path that came after this setting was refused and must not have replaced it.
    EXPECT_EQ(t->DataFile.DefaultDataLogPath, runtime / "Runs/run.000");
}

}  // namespace
}  // namespace orv::test
