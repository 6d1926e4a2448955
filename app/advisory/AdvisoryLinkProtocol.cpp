/*
 * Finds where the advisory link's socket lives, and builds and parses the lines that pass through
 * it. SocketPath joins a folder that passes the PrivateFolder check with an encoded service name,
 * so two programs meet only when both arrive at the same folder and name. Requests and replies are
 * single lines ended by a line feed, with a leading word that decides how the rest is read. The
 * functions keep no state between calls and report failure through return values and message
 * strings.
 */
#include "advisory/AdvisoryLinkProtocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orv::link {

namespace {

// The casts matter: toupper is undefined for a negative char, which bytes above 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view DropCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

// Takes the next word off the front of rest, with the blanks on both sides of it. "EXECUTE  OrvF
// ADVISORY=3" gives "EXECUTE" and leaves "OrvF ADVISORY=3". An empty word means nothing but blanks
// was left. The result points into the caller's text, which must outlive it.
std::string_view NextWord(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !IsBlank(rest[j])) ++j;
    const std::string_view word = rest.substr(i, j - i);
    while (j < rest.size() && IsBlank(rest[j])) ++j;
    rest.remove_prefix(j);
    return word;
}

// A folder is private when it is a real folder (not a link to one), owned by us, and closed to
// group and others: nobody else can then place a socket in it that we would talk to.
bool PrivateFolder(const std::string& dir, std::string& why) {
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and judge its target.
    if (lstat(dir.c_str(), &st) != 0) {
        why = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        why = dir + " belongs to another user";
        return false;
    }
    // The low six bits are the rights of group and others: 0700 leaves 0 and passes, 0750 leaves
    // 050 and is refused.
    if ((st.st_mode & 077) != 0) {
        why = dir + " is open to other users";
        return false;
    }
    return true;
}

// The first private folder wins, so the order decides where both ends meet. Only the last
// candidate can be created, and only its failure reaches the error text.
bool SocketDirectory(std::string& dir, std::string& error, bool create) {
    std::string why;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        // With a trailing slash lstat would follow a link, so the slashes go before the check.
        std::string candidate = runtime;
        while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
        if (PrivateFolder(candidate, why)) {
            dir = candidate;
            return true;
        }
    }
    // A script started from cron or ssh may lack the variable while the program has it; the
    // usual place of the runtime folder finds the same socket then.
    const std::string usual = "/run/user/" + std::to_string(static_cast<unsigned long>(getuid()));
    if (PrivateFolder(usual, why)) {
        dir = usual;
        return true;
    }
    if (!PrivateTempFolder("", dir, why, create)) {
        error = "no private folder for the advisory link: " + why;
        return false;
    }
    return true;
}

bool PrivateTempFolder(const std::string& baseDir, std::string& dir, std::string& error, bool create) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = !baseDir.empty() ? baseDir : tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string candidate = base + "/orv-" + std::to_string(static_cast<unsigned long>(getuid()));
    // A folder left from an earlier run is accepted here; the check below still decides whether it
    // is private.
    if (create && mkdir(candidate.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + candidate + ": " + std::strerror(errno);
        return false;
    }
    if (!PrivateFolder(candidate, error)) return false;
    dir = candidate;
    return true;
}

// Keeps the service name to one path component: "My Orv/2" becomes "My%20Orv%2F2". The percent
// sign is encoded too, so different names cannot end up as the same file.
std::string EncodeService(std::string_view service) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : service) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool SocketPath(std::string_view service, std::string& path, std::string& error, bool create) {
    if (service.empty()) {
        error = "the service name is empty";
        return false;
    }
    std::string dir;
    if (!SocketDirectory(dir, error, create)) return false;
    std::string candidate = dir + "/orv-" + EncodeService(service) + ".advisory";
    // Equal length is refused as well, because the path's closing zero byte needs a place.
    if (candidate.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "the socket path " + candidate + " is too long for a local socket";
        return false;
    }
    path = std::move(candidate);
    return true;
}

Request ParseRequestLine(std::string_view line) {
    Request r;
    std::string_view rest = DropCr(line);
    const std::string_view verb = NextWord(rest);
    if (verb.empty()) {
        r.error = "empty request; expected: EXECUTE OrvF ADVISORY=n";
        return r;
    }
    if (!EqualsNoCase(verb, "EXECUTE")) {
        // Which words are requests is the server's to say.
        r.ok = true;
        for (char c : verb) r.verb.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        r.args = std::string(rest);
        return r;
    }
    // Set before the topic is checked, so a wrong topic returns execute true with ok false;
    // callers must test ok first.
    r.execute = true;
    const std::string_view topic = NextWord(rest);
    if (!EqualsNoCase(topic, kTopic)) {
        r.error = "unknown topic \"" + std::string(topic) + "\"; the topic is OrvF";
        return r;
    }
    r.ok = true;
    r.command = std::string(rest);
    return r;
}

// The command must be a single line, since a line feed inside it would end the request early.
std::string ExecuteLine(std::string_view command) {
    return std::string("EXECUTE ") + kTopic + " " + std::string(command) + "\n";
}

std::string QueryLine(std::string_view request) { return std::string(request) + "\n"; }

// Reply words must match in exact upper case, unlike request words. "FAILED no beam" gives Failed
// with the text "no beam"; a word alone gives an empty text.
Reply ParseReplyLine(std::string_view line) {
    Reply r;
    std::string_view rest = DropCr(line);
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    const std::string_view text = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word == "OK") r.kind = ReplyKind::Ok;
    else if (word == "FAILED") r.kind = ReplyKind::Failed;
    else if (word == "REFUSED") r.kind = ReplyKind::Refused;
    else if (word == "ERR") r.kind = ReplyKind::Error;
    else {
        // The whole line is kept as text, so the caller can show what came.
        r.kind = ReplyKind::Garbled;
        r.text = std::string(rest);
        return r;
    }
    r.text = std::string(text);
    return r;
}

std::string ReplyLine(ReplyKind kind, std::string_view text) {
    std::string out;
    switch (kind) {
        case ReplyKind::Ok: out = "OK"; break;
        case ReplyKind::Failed: out = "FAILED"; break;
        case ReplyKind::Refused: out = "REFUSED"; break;
        // Garbled exists only on the reading side and has no word of its own to send.
        case ReplyKind::Error:
        case ReplyKind::Garbled: out = "ERR"; break;
    }
    if (!text.empty()) out.push_back(' ');
    // A line break within the text would be read as the start of another reply, so it becomes a
    // space.
    for (char c : text) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    out.push_back('\n');
    return out;
}

// The kernel supplies the peer's user ID, so nothing the peer sends can alter it. Failure to get
// it counts as another user.
bool PeerIsSameUser(int fd) {
    if (fd < 0) return false;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
    return cred.uid == getuid();
}

}  // namespace orv::link
