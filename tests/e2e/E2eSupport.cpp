/*
 * Supports end-to-end tests that install the program into a temporary folder tree, run it there
 * and talk to it. A Sandbox supplies the install prefix and the environment; OrvSimProcess starts
 * a program from it, polls it through the installed client until it reports ready, and later ends
 * it. RunCommand runs the short-lived helpers, while LinkClient speaks to a Unix socket directly,
 * line by line. The usual order is Install, Start, WaitReady, then Terminate. The rest builds
 * input words, maps selections to channel ranges and parses the text files that tests compare,
 * mostly without touching the processes.
 */
#include "E2eSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace orv::e2e {

namespace {

// Builds the null-terminated char* array that execve expects. The pointers aim into the strings in
// owned, so the object must outlive the call, and neither owned nor the object may be copied or
// changed once ptrs is filled.
struct CStrings {
    std::vector<std::string> owned;
    std::vector<char*> ptrs;
    explicit CStrings(const std::vector<std::string>& v) : owned(v) {
        for (auto& s : owned) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Strips spaces and tabs only; a carriage return stays, so callers remove it first. Text made only
// of blanks gives an empty string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Reads the monotonic clock, so deadlines do not move when the system time is set. Only
// differences between two readings mean anything.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Follows the shell convention for signals: a child killed by SIGKILL (9) gives 128 + 9 = 137. A
// status that is neither an exit nor a signal death gives -1.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Runs one child to its end and gathers both output streams under a single time limit that covers
// reading and waiting together. argv[0] must be a path, because execve does not search PATH, and
// env replaces the caller's environment completely. On a timeout the output read so far is kept.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         double timeoutSeconds) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    // The arrays are built before fork, so the child only makes plain system calls before execve;
    // allocating there could deadlock if another thread held the heap lock.
    CStrings args(argv), envs(env);
    const double start = NowSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execve(args.ptrs[0], args.ptrs.data(), envs.ptrs.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    const double deadline = start + timeoutSeconds;
    // Both pipes are polled together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const double left = deadline - NowSeconds();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        // The cast cuts to whole milliseconds, so one is added: with 0.0004 s left, poll waits 1
        // ms instead of spinning with a zero timeout.
        const int n = ::poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A closed stream has fd -1, which poll ignores. POLLHUP is accepted as well, since a
            // writer that closes without sending more may raise only that, and read must then see
            // the end of file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    // End of file on both pipes does not mean the child has exited, for it may close its outputs
    // early. Polling with WNOHANG keeps the deadline in force here too.
    while (!result.timedOut) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (NowSeconds() > deadline) result.timedOut = true;
        else SleepSeconds(0.002);
    }
    if (result.timedOut) {
        ::kill(pid, SIGKILL);
        // The blocking wait after SIGKILL collects the child so that no zombie remains. Its status
        // is dropped: a timeout reports -1, not 137.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        result.exitCode = -1;
    } else {
        result.exitCode = ExitCodeOf(status);
    }
    result.seconds = NowSeconds() - start;
    return result;
}

// ---------------------------------------------------------------- sandbox

Sandbox::Sandbox(const std::string& name) {
    // mkdtemp overwrites the X characters in place, hence the writable data() pointer; templ then
    // holds the real folder name.
    std::string templ = (fs::temp_directory_path() / ("oe2e-" + name.substr(0, 12) + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    root_ = templ;
    for (const char* d : {"home/Data", "tmp", "run"}) fs::create_directories(root_ / d);
    // The advisory link wants a runtime folder that only its user may enter.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

// Deletes the tree unless it is wanted for inspection: keep_ is set, the running test has failed,
// or ORV_E2E_KEEP exists with whatever value. current_test_info() is null outside a test, so
// HasFailure is asked only inside one.
Sandbox::~Sandbox() {
    const bool failed = ::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure();
    if (keep_ || failed || std::getenv("ORV_E2E_KEEP")) {
        std::fprintf(stderr, "[e2e] sandbox kept: %s\n", root_.c_str());
        return;
    }
    // The error_code overload reports failures without throwing, as a destructor must not let an
    // exception out.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool Sandbox::Install(std::string* log) {
    // Installs of tests running side by side take turns: each rewrites install_manifest.txt in the
    // build folder.
    const std::string lockPath = std::string(ORV_E2E_BUILD_DIR) + "/e2e-install.lock";
    // flock waits until the current holder lets go, and closing the descriptor below releases the
    // lock. If the lock file cannot be opened, the install goes ahead unlocked.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const CommandResult r =
        RunCommand({ORV_E2E_CMAKE, "--install", ORV_E2E_BUILD_DIR, "--prefix", Prefix().string()}, Environment(), 300);
    if (lock >= 0) ::close(lock);
    if (log) *log = r.out + r.err;
    // A zero exit code alone is not enough: both programs that the tests launch must exist under
    // the prefix.
    return r.exitCode == 0 && fs::exists(Bin() / "OrvSim") && fs::exists(Bin() / "orv-advise");
}

std::vector<std::string> Sandbox::Environment() const {
    const std::map<std::string, std::string> replaced = {
        {"HOME", Home().string()},
        {"TMPDIR", (root_ / "tmp").string()},
        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
        // The user's own settings and state folders, inside the sandbox whatever the caller has.
        {"XDG_CONFIG_HOME", (Home() / ".config").string()},
        {"XDG_STATE_HOME", (Home() / ".local" / "state").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Inherited entries with a replaced name are left out before the new ones are added, so
        // the result does not carry two values for one of these names.
        if (!replaced.count(key)) env.push_back(entry);
    }
    for (const auto& [k, v] : replaced) env.push_back(k + "=" + v);
    return env;
}

// Creates missing parent folders and replaces earlier content. Binary mode keeps line ends as
// given. A file that cannot be opened also ends in the throw, because the stream is then already
// in a failed state.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A missing or unreadable file gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Expects bare LF input: "a\n" becomes "a\r\n", but text already in CR LF form would get a second
// CR.
std::string WithCrLf(const std::string& lfText) {
    std::string out;
    for (char c : lfText) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- the program

void StartReady(OrvSimProcess& orv, double readySeconds) {
    ASSERT_TRUE(orv.Start()) << orv.Program() << " did not start:\n" << orv.Log();
    ASSERT_TRUE(orv.WaitReady(readySeconds)) << orv.Program() << " did not answer on its advisory link:\n" << orv.Log();
}

// Requires a clean exit in answer to SIGTERM. A program that simply dies of the signal gives 128 +
// 15 = 143 and fails the second check.
void End(OrvSimProcess& orv, double endSeconds) {
    const auto code = orv.Terminate(endSeconds);
    ASSERT_TRUE(code.has_value()) << orv.Program() << " did not end after SIGTERM:\n" << orv.Log();
    EXPECT_EQ(*code, 0) << orv.Log();
}

OrvSimProcess::OrvSimProcess(const Sandbox& sandbox, std::string logName)
    : sandbox_(sandbox), log_(sandbox.Root() / logName), env_(sandbox.Environment()) {}

OrvSimProcess::OrvSimProcess(const Sandbox& sandbox, std::string logName, std::string program,
                             std::vector<std::string> extraEnv)
    : sandbox_(sandbox), log_(sandbox.Root() / logName), program_(std::move(program)), env_(sandbox.Environment()) {
    env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
}

// Kills and collects a program that is still running. Once exit_ is set the pid has been collected
// and may belong to another process, so it must not be signalled.
OrvSimProcess::~OrvSimProcess() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Affects later Start and Advise calls, since both pass env_; a program already running keeps its
// environment. The "=" in the prefix stops "HOME" from also removing "HOMEPAGE=...".
void OrvSimProcess::Unset(const std::string& name) {
    std::erase_if(env_, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
}

// True means only that the fork worked. If the folder change or execve fails, the child exits with
// 126 or 127, which shows up later through Running or WaitExit.
bool OrvSimProcess::Start() {
    const std::string exe = (sandbox_.Bin() / program_).string();
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    CStrings args(argv), envs(env_);
    // O_APPEND keeps the output of earlier starts in the same log, and lets stdout and stderr
    // share the file without overwriting each other.
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string dir = sandbox_.Root().string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that dies (a crash, a CTest timeout) takes its program with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(args.ptrs[0], args.ptrs.data(), envs.ptrs.data());
        ::_exit(127);
    }
    ::close(fd);
    // Forgets the exit of an earlier run; otherwise Reap would report the new process as already
    // ended.
    exit_.reset();
    return pid_ > 0;
}

// The one place that records the exit code. A child can be collected only once, so exit_ caches
// the result and later calls return true without waiting again.
bool OrvSimProcess::Reap(bool block) {
    if (exit_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t w = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (w == pid_) {
        exit_ = ExitCodeOf(status);
        return true;
    }
    return false;
}

bool OrvSimProcess::Running() { return pid_ > 0 && !Reap(false); }

// Gives up at once if the program exits. The deadline is tested only between rounds, so a slow
// status request can carry the call past it.
bool OrvSimProcess::WaitReady(double timeoutSeconds) {
    const double deadline = NowSeconds() + timeoutSeconds;
    while (NowSeconds() < deadline) {
        if (!Running()) return false;
        // The link answers from the start; start-up is done when STATUS says so.
        const CommandResult r = Advise("status", 5);
        if (r.exitCode == 0 && r.out.find("\"ready\":true") != std::string::npos) return true;
        SleepSeconds(0.1);
    }
    return false;
}

// Uses the program's own env_, so client and program see the same runtime folder. A timeout of 5
// is passed as "5.000", while RunCommand allows 15 seconds.
CommandResult OrvSimProcess::Advise(const std::string& command, double timeoutSeconds) {
    const std::string client = (sandbox_.Bin() / "orv-advise").string();
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", timeoutSeconds);
    // The client's own timeout is the one that counts; ours only guards against a hung client.
    return RunCommand({client, "--service", program_, "--timeout", t, command}, env_, timeoutSeconds + 10);
}

std::optional<int> OrvSimProcess::WaitExit(double timeoutSeconds) {
    const double deadline = NowSeconds() + timeoutSeconds;
    while (!Reap(false)) {
        if (NowSeconds() > deadline) return std::nullopt;
        SleepSeconds(0.02);
    }
    return exit_;
}

// Returns the exit code only if the program ends in time; an earlier exit is returned without
// sending a signal. After a forced kill the result is empty, though Reap has stored the code,
// which keeps the destructor from signalling the pid again.
std::optional<int> OrvSimProcess::Terminate(double timeoutSeconds) {
    if (pid_ <= 0) return std::nullopt;
    if (!exit_) ::kill(pid_, SIGTERM);
    const auto code = WaitExit(timeoutSeconds);
    if (!code) {
        ::kill(pid_, SIGKILL);
        Reap(true);
        return std::nullopt;
    }
    return code;
}

std::string OrvSimProcess::Log() const { return ReadFile(log_); }

LinkClient::~LinkClient() {
    if (fd_ >= 0) ::close(fd_);
}

// A new connection starts with an empty buffer, so bytes from the previous one cannot be taken for
// a reply.
bool LinkClient::Connect(const fs::path& socket) {
    if (fd_ >= 0) ::close(fd_);
    pending_.clear();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path and its terminating zero must both fit in sun_path, hence >= and the size() + 1 in
    // the copy.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// Sends one command line and takes the next line as its reply. There is no matching of replies to
// commands, so a line left unread from before would be returned instead.
std::optional<std::string> LinkClient::Execute(const std::string& command, double timeoutSeconds) {
    if (fd_ < 0) return std::nullopt;
    const std::string line = "EXECUTE OrvF " + command + "\n";
    if (!Send(line)) return std::nullopt;
    return ReadLine(timeoutSeconds);
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the test. A partial send counts as failure.
bool LinkClient::Send(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Closes the sending half only: the peer sees end of input, while replies can still be read and
// WaitClosed can still watch for its close.
void LinkClient::CloseSending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// True only when the peer closes in an orderly way; a receive error or the deadline gives false.
// Data arriving meanwhile goes into pending_, where ReadLine can still find it.
bool LinkClient::WaitClosed(double timeoutSeconds) {
    const double deadline = NowSeconds() + timeoutSeconds;
    for (;;) {
        const double left = deadline - NowSeconds();
        if (fd_ < 0 || left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buf[1024];
        const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r == 0) return true;
        if (r < 0) return false;
        pending_.append(buf, static_cast<std::size_t>(r));
    }
}

// Serves a complete buffered line before touching the socket, so several lines received together
// come out one per call. After a timeout a partial line stays in pending_ for the next call.
std::optional<std::string> LinkClient::ReadLine(double timeoutSeconds) {
    if (fd_ < 0) return std::nullopt;
    const double deadline = NowSeconds() + timeoutSeconds;
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string reply = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!reply.empty() && reply.back() == '\r') reply.pop_back();
            return reply;
        }
        const double left = deadline - NowSeconds();
        if (left <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buf[1024];
        const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(r));
    }
}

// ---------------------------------------------------------------- decoding

void PutWord(std::vector<std::uint8_t>& out, int id, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(((id - 1) << 5) | ((value >> 8) & 0x1F)));
}

// Turns a selection index, 0 to 6, into a channel range and the divisor that scales a value into
// it. A length outside 256 to 8192 counts as 8192. For sel 4 and length 4096: start = 1 * 4096 / 4
// = 1024, width = 1024, divisor = 4.
void Selection(int sel, int length, int& start, int& width, int& divisor) {
    const int a = (length >= 256 && length <= 8192) ? length : 8192;
    static const int startQ[7] = {0, 0, 2, 0, 1, 2, 3};  // in quarters of a
    static const int widthQ[7] = {4, 2, 2, 1, 1, 1, 1};
    static const int div[7] = {1, 2, 2, 4, 4, 4, 4};
    start = startQ[sel] * a / 4;
    width = widthQ[sel] * a / 4;
    divisor = div[sel];
}

// Shares its index order with the tables in Selection, so a change to one needs the same change in
// the other.
const char* SelectionLabel(int sel) {
    static const char* labels[7] = {"1/1", "1/2", "2/2", "1/4", "2/4", "3/4", "4/4"};
    return labels[sel];
}

// For v 1000, sel 2 and length 4096 the channel is 1000 / 2 + 2048 = 2548. Channels from kChannels
// upwards are dropped silently.
void Spectrum::Add(int v, int sel, int length, double factor) {
    int start, width, divisor;
    Selection(sel, length, start, width, divisor);
    const int channel = v / divisor + start;
    if (channel < kChannels) counts[static_cast<std::size_t>(channel)] += factor;
}

// Copies the part of the spectrum that a selection covers: sel 2 with length 4096 gives the 2048
// channels from 2048 to 4095.
std::vector<double> Slice(const Spectrum& s, int sel, int length) {
    const int n = sel == 0 ? length : (sel <= 2 ? length / 2 : length / 4);
    int first, width, divisor;
    Selection(sel, length, first, width, divisor);
    return std::vector<double>(s.counts.begin() + first, s.counts.begin() + first + n);
}

// ---------------------------------------------------------------- data-log files

const LogBlock* DataLog::Find(const std::string& listText, const std::string& selection) const {
    const LogBlock* found = nullptr;
    for (const auto& b : blocks)
        if (b.listText == listText && b.selection == selection) found = &b;  // the latest block wins
    return found;
}

// Parses strictly and stops at the first deviation, with its reason in *error, which must not be
// null. The text is first cut into lines, then the index i walks over them block by block. A file
// with only the path line is valid and has no blocks.
std::optional<DataLog> ParseDataLog(const std::string& text, std::string* error) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            *error = "the last line has no line end";
            return std::nullopt;
        }
        // The nl == pos test comes first, since an empty line has no character of its own before
        // the LF, and at position 0 the index would underflow.
        if (nl == pos || text[nl - 1] != '\r') {
            *error = "line " + std::to_string(lines.size() + 1) + " does not end with CR LF";
            return std::nullopt;
        }
        lines.push_back(text.substr(pos, nl - 1 - pos));
        pos = nl + 1;
    }
    DataLog log;
    if (lines.empty() || lines[0].rfind("// ", 0) != 0) {
        *error = "the first line is not \"// \" + path";
        return std::nullopt;
    }
    log.path = lines[0].substr(3);
    const std::string stars = "*****-----*****-----*****-----*****-----*****-----*****-----*****-----*****-----";
    std::size_t i = 1;
    // Captures i by reference, so the message names the line being examined, counted from 1.
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(i + 1) + ": " + why;
        return std::nullopt;
    };
    // Moves on only when the prefix matches exactly, spacing and spelling included. On a mismatch
    // i stays put and fail reports the right line.
    auto field = [&](const std::string& prefix, std::string& value) {
        if (i >= lines.size() || lines[i].rfind(prefix, 0) != 0) return false;
        value = lines[i].substr(prefix.size());
        ++i;
        return true;
    };
    while (i < lines.size()) {
        LogBlock b;
        std::string v;
        if (lines[i] != stars) return fail("expected the line of stars");
        ++i;
        if (!field("*   ", b.listText)) return fail("expected the spectrum name line");
        if (!field("*   Data Selection   = ", b.selection)) return fail("expected the data selection line");
        if (!field("*   Sprectrum Length = ", v)) return fail("expected the length line");
        b.length = std::atoi(v.c_str());
        if (!field("*   Acquisition Time = ", v)) return fail("expected the acquisition time line");
        char* end = nullptr;
        b.seconds = std::strtod(v.c_str(), &end);
        // The emptiness test is needed because strtod on an empty string also stops at the
        // terminating zero, which would look like a fully read number.
        if (v.empty() || *end != '\0') return fail("acquisition time \"" + v + "\" is not a number");
        if (i >= lines.size() || lines[i] != stars) return fail("expected the second line of stars");
        ++i;
        if (i >= lines.size() || lines[i] != "_" + b.listText + " " + b.selection) return fail("expected the '_' line");
        ++i;
        for (int c = 0; c < b.length; ++c, ++i) {
            if (i >= lines.size()) return fail("the file ends inside the counts");
            const std::string& t = lines[i];
            // Rejects decimal points, exponents and blanks, which strtod alone would accept.
            if (t.empty() || t.find_first_not_of("-0123456789") != std::string::npos)
                return fail("count \"" + t + "\" is not a whole number");
            b.counts.push_back(std::strtod(t.c_str(), nullptr));
        }
        // Also catches a block with more counts than its stated length, as the surplus count
        // stands where the empty line should be.
        if (i >= lines.size() || !lines[i].empty()) return fail("expected the empty line after the counts");
        ++i;
        log.blocks.push_back(std::move(b));
    }
    return log;
}

// Collects comma lists by their first field: with key "K", the line "K1 = n, a,, b" gives out["n"]
// = {"a", "", "b"}. The key is only a prefix, and whatever stands between it and the "=" is
// ignored.
std::map<std::string, std::vector<std::string>> ConfigLines(const std::string& text, const std::string& key) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.rfind(key, 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string rest = line.substr(eq + 1);
        std::vector<std::string> fields;
        std::size_t p = 0;
        while (true) {
            const auto c = rest.find(',', p);
            // The last field has no comma after it, so npos takes the remainder. At least one
            // field is pushed, even for an empty value, which makes front() below valid.
            fields.push_back(Trim(rest.substr(p, c == std::string::npos ? std::string::npos : c - p)));
            if (c == std::string::npos) break;
            p = c + 1;
        }
        const std::string name = fields.front();
        fields.erase(fields.begin());
        // When a name occurs twice, the later line replaces the earlier one.
        out[name] = fields;
    }
    return out;
}

}  // namespace orv::e2e
