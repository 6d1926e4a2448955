#pragma once
// The advisory link's wire protocol and socket naming, shared by the link server in the program
// and by the orv-advise client. Standard C++ and POSIX only, so that the client needs nothing of
// the program.
//
// A controlling program connects to the local socket of a service (the program's AppName) and
// sends one request per line (LF, CR LF accepted, at most kMaxLineBytes bytes before the LF):
//     EXECUTE OrvF ADVISORY=4
// The request word and the topic compare without regard to case. Every request is answered with
// exactly one line:
//     OK <status text>        the execute was carried out and did what it says (Wait mode: after
//                             the advisory ran; NoWait: accepted)
//     FAILED <status text>    Wait mode: the advisory was carried out but failed (nothing started,
//                             no file made, nothing saved); the status text says why
//     REFUSED <status text>   the program refused the advisory; the status text says why
//     ERR <message>           the request itself was wrong (unknown request or topic, line too long)
// Beside EXECUTE the link takes queries and settings (STATUS, SPECTRA, SPECTRUM <name>
// [<selection>], SET <setting> <value>), answered with one line of JSON (advisory/LinkQueryM.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace orv::link {

inline constexpr const char* kTopic = "OrvF";
inline constexpr std::size_t kMaxLineBytes = 1024;

// The folder of the sockets: $XDG_RUNTIME_DIR when it is an absolute path to a folder of this
// user that no one else may enter; otherwise /run/user/<uid> when that is such a folder; otherwise
// <tmp>/orv-<uid>, which `create` makes (mode 0700).
// False, with a message, when neither is safe to use.
bool SocketDirectory(std::string& dir, std::string& error, bool create);
// The last of those: <tmp>/orv-<uid> under `base` (TMPDIR or /tmp when empty), made when `create`
// and the folder is missing, and used only while it passes PrivateFolder.
bool PrivateTempFolder(const std::string& base, std::string& dir, std::string& error, bool create);
// A real folder (not a link to one) owned by this user and closed to group and others; otherwise
// false with the reason in `why`.
bool PrivateFolder(const std::string& dir, std::string& why);
// The service name as it appears in a file name: letters, digits, ".", "_" and "-" stay, every
// other byte becomes %XX.
std::string EncodeService(std::string_view service);
// <folder>/orv-<service>.advisory; false with a message when the name is empty or too long.
bool SocketPath(std::string_view service, std::string& path, std::string& error, bool create);

struct Request {
    bool ok = false;
    std::string error;     // when not ok
    bool execute = false;  // an EXECUTE request; otherwise a query or setting named by `verb`
    std::string command;   // the execute string
    std::string verb;      // the request word of any other request, in upper case
    std::string args;      // what follows that word, blanks after it dropped
};
// The next word of `rest`, words being separated by blanks and tabs; `rest` moves past it and the
// blanks after it. Empty when `rest` holds only blanks.
std::string_view NextWord(std::string_view& rest);
// One request line, without its LF (a trailing CR is dropped).
Request ParseRequestLine(std::string_view line);
// The request line for an execute string, LF included.
std::string ExecuteLine(std::string_view command);
// The request line for a query or setting ("STATUS", "SPECTRUM USB_ADC_0001 1/2"), LF included.
std::string QueryLine(std::string_view request);

enum class ReplyKind { Ok, Failed, Refused, Error, Garbled };
struct Reply {
    ReplyKind kind = ReplyKind::Garbled;
    std::string text;
};
// One reply line, without its LF (a trailing CR is dropped).
Reply ParseReplyLine(std::string_view line);
// The reply line, LF included; line breaks inside `text` become blanks.
std::string ReplyLine(ReplyKind kind, std::string_view text);

// True when the process at the other end of the connected local socket runs as this user.
bool PeerIsSameUser(int fd);

}  // namespace orv::link
