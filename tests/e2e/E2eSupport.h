#pragma once
// Support for tests that drive an installed OrvSim from outside, as a controlling program would:
// child processes with bounded waits, a sandbox per test (install prefix, HOME, temporary and
// runtime folders, so that tests running side by side never meet), the advisory client, an
// independent decoder of module byte streams and a reader of data-log files.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReferenceDecoder.h"

namespace orv::e2e {

namespace fs = std::filesystem;

inline constexpr int kChannels = 8192;

// ---------------------------------------------------------------- processes

struct CommandResult {
    int exitCode = -1;  // exit status, or 128 + signal number
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;  // wall time from start to exit
};

double NowSeconds();  // monotonic

// Runs argv[0] (a path) with the given environment ("NAME=value" entries), capturing stdout and
// stderr; killed when it outlives the timeout.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         double timeoutSeconds);

// ---------------------------------------------------------------- sandbox and install

class Sandbox {
public:
    // A fresh folder under the system temporary folder; removed at the end unless the test failed
    // or ORV_E2E_KEEP is set (its path is printed then).
    explicit Sandbox(const std::string& name);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // `cmake --install <build> --prefix <root>/prefix`; false with the log in `*log`.
    bool Install(std::string* log);

    const fs::path& Root() const { return root_; }
    fs::path Prefix() const { return root_ / "prefix"; }
    fs::path Bin() const { return Prefix() / "bin"; }
    fs::path CfgDir() const { return Bin() / "OrvSimCfg"; }
    fs::path GstDir() const { return Bin() / "OrvSimGst"; }
    fs::path Home() const { return root_ / "home"; }
    fs::path DataDir() const { return Home() / "Data"; }
    fs::path AdvisorySocket(const std::string& service = "OrvSim") const {
        return root_ / "run" / ("orv-" + service + ".advisory");
    }
    // The environment of every program of this sandbox: ours with HOME, TMPDIR, XDG_RUNTIME_DIR,
    // XDG_CONFIG_HOME, XDG_STATE_HOME and the offscreen platform replaced.
    std::vector<std::string> Environment() const;
    void Keep() { keep_ = true; }

private:
    fs::path root_;
    bool keep_ = false;
};

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
std::string WithCrLf(const std::string& lfText);

// ---------------------------------------------------------------- the program

class OrvSimProcess {
public:
    explicit OrvSimProcess(const Sandbox& sandbox, std::string logName = "orvsim.log");
    // Another installed program of the tree (its service name is its name), with variables added to
    // the sandbox's environment.
    OrvSimProcess(const Sandbox& sandbox, std::string logName, std::string program, std::vector<std::string> extraEnv);
    ~OrvSimProcess();  // kills the program if it still runs
    OrvSimProcess(const OrvSimProcess&) = delete;
    OrvSimProcess& operator=(const OrvSimProcess&) = delete;

    // Leaves a variable out of the program's environment (before Start).
    void Unset(const std::string& name);
    // An argument for the program's command line (before Start).
    void AddArgument(const std::string& argument) { arguments_.push_back(argument); }
    bool Start();
    // Polls STATUS until the link answers that start-up is done ("ready":true); false when the
    // program ended or the time ran out.
    bool WaitReady(double timeoutSeconds);
    // One execute string through bin/orv-advise (Wait mode: returns after it was executed).
    CommandResult Advise(const std::string& command, double timeoutSeconds = 30);
    bool Running();
    // SIGTERM and wait; the exit code, or nothing when it did not end in time (then it is killed).
    std::optional<int> Terminate(double timeoutSeconds);
    // Waits for the program to end on its own.
    std::optional<int> WaitExit(double timeoutSeconds);
    pid_t Pid() const { return pid_; }
    const std::string& Program() const { return program_; }
    std::string Log() const;
    fs::path LogPath() const { return log_; }

private:
    const Sandbox& sandbox_;
    fs::path log_;
    std::string program_ = "OrvSim";
    std::vector<std::string> env_;
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    std::optional<int> exit_;
    bool Reap(bool block);
};

// Starts the program and fails the test unless its link answers within `readySeconds` (start-up
// includes the scan's 3 s pause; sanitizer builds are slow).
void StartReady(OrvSimProcess& orv, double readySeconds = 120);
// Ends the program by SIGTERM and fails the test unless it ends within `endSeconds` with code 0.
void End(OrvSimProcess& orv, double endSeconds = 60);

// A controlling program's own connection to the advisory link (one request line, one reply
// line), kept open across requests, for timing the program without a client process per request.
class LinkClient {
public:
    LinkClient() = default;
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;
    bool Connect(const fs::path& socket);
    // "EXECUTE OrvF <command>"; the reply line without its line end, or nothing on a failure or
    // when no reply came in time.
    std::optional<std::string> Execute(const std::string& command, double timeoutSeconds);
    // Raw bytes, and the end of sending (shutdown of the sending side; replies still arrive).
    bool Send(const std::string& bytes);
    void CloseSending();
    // The next reply line without its line end, or nothing when none came in time.
    std::optional<std::string> ReadLine(double timeoutSeconds);
    // True when the program closed the connection (after any lines not yet read) in time.
    bool WaitClosed(double timeoutSeconds);

private:
    int fd_ = -1;
    std::string pending_;
};

// The exit code of a child's wait status (128 + signal when it was killed).
int ExitCodeOf(int status);

// ---------------------------------------------------------------- event words and decoding

// The two bytes of an event word, low byte first.
void PutWord(std::vector<std::uint8_t>& out, int id, int value);

using test::ReferenceDecoder;

// Start and divisor of data selection sel (0..6) for a spectrum of this length.
void Selection(int sel, int length, int& start, int& width, int& divisor);
const char* SelectionLabel(int sel);

struct Spectrum {
    std::vector<double> counts = std::vector<double>(kChannels, 0.0);
    // Adds value v as acquisition in data selection sel does (factor -1 subtracts).
    void Add(int v, int sel, int length, double factor = 1);
};

// ---------------------------------------------------------------- data-log files

struct LogBlock {
    std::string listText;   // the spectrum's text in the selection list
    std::string selection;  // "1/1" ...
    int length = 0;
    double seconds = 0;
    std::vector<double> counts;
};

struct DataLog {
    std::string path;  // from the first line
    std::vector<LogBlock> blocks;
    const LogBlock* Find(const std::string& listText, const std::string& selection) const;
};

// Parses a data file strictly; on a format error returns nothing and says why in `*error`.
std::optional<DataLog> ParseDataLog(const std::string& text, std::string* error);

// The channels of a selection as the data file writes them: n = `Length`, `Length` / 2 or / 4
// channels from where acquisition fills the selection (0, n, 0, n, 2n, 3n from 256 channels on;
// below that the selections of 8192 channels).
std::vector<double> Slice(const Spectrum& s, int sel, int length);

// ---------------------------------------------------------------- configuration files

// The value lists of a configuration file's lines under a key prefix (as "OrvModCfg(" or "DspCfg"),
// by the name after "=": the text up to the first comma, then the remaining comma-separated fields
// (trimmed).
std::map<std::string, std::vector<std::string>> ConfigLines(const std::string& text, const std::string& key);

}  // namespace orv::e2e
