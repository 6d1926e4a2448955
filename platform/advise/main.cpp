// orv-advise [--service NAME] [--timeout SECONDS] 'ADVISORY=4'
//
// Exit status: 0 carried out; 1 wrong usage; 2 no Orv runs under that service name; 3 the
// timeout passed; 4 Orv refused the advisory (busy, disabled, not implemented, bad advisory);
// 5 the link failed (request rejected, reply garbled, connection lost); 6 the advisory was
// carried out but failed (nothing started, no data-log file, nothing saved).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "advisory/AdvisoryLinkProtocol.h"

namespace {

enum Exit { kOk = 0, kUsage = 1, kNoServer = 2, kTimeout = 3, kRefused = 4, kLinkError = 5, kFailed = 6 };
constexpr qint64 kMaxReplyBytes = 64 * 1024;

void Usage(std::FILE* to) {
    std::fputs(
        "usage: orv-advise [--service NAME] [--timeout SECONDS] 'ADVISORY=n'\n"
        "Sends one execute string to the running Orv named NAME (default Orv) and prints its\n"
        "acknowledgement: OK, FAILED or REFUSED followed by Orv's status line.\n"
        "Without --timeout it waits as long as the advisory takes (a Wait advisory waits for\n"
        "the operator).\n"
        "Exit status: 0 carried out, 1 usage, 2 no Orv running, 3 timeout, 4 refused,\n"
        "5 link error, 6 carried out but failed.\n",
        to);
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "orv-advise: %s\n", message.c_str());
    return code;
}

int RemainingMs(const QDeadlineTimer& deadline) {
    if (deadline.isForever()) return -1;
    const qint64 left = deadline.remainingTime();
    return left <= 0 ? 0 : static_cast<int>(std::min<qint64>(left, 1 << 30));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string service = "Orv";
    double timeout = -1;
    std::string command;
    bool haveCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kOk;
        }
        if (arg == "--service" || arg == "--timeout") {
            if (i + 1 >= argc) return Usage(stderr), Fail(kUsage, arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--service") {
                service = value;
                if (service.empty()) return Fail(kUsage, "the service name is empty");
            } else {
                char* end = nullptr;
                timeout = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !std::isfinite(timeout) || timeout <= 0)
                    return Fail(kUsage, "--timeout needs a number of seconds greater than 0, not \"" + value + "\"");
            }
            continue;
        }
        if (haveCommand) return Usage(stderr), Fail(kUsage, "give exactly one execute string");
        command = arg;
        haveCommand = true;
    }
    if (!haveCommand) return Usage(stderr), Fail(kUsage, "no execute string given (for example 'ADVISORY=4')");
    if (command.find_first_of("\r\n") != std::string::npos) return Fail(kUsage, "the execute string must be one line");
    const std::string request = orv::link::ExecuteLine(command);
    if (request.size() - 1 > orv::link::kMaxLineBytes)
        return Fail(kUsage, "the execute string is too long (a request line holds at most " +
                                std::to_string(orv::link::kMaxLineBytes) + " bytes)");

    std::string path;
    std::string why;
    if (!orv::link::SocketPath(service, path, why, false))
        return Fail(kNoServer, "no Orv is running under the service name \"" + service + "\" (" + why + ")");

    const QDeadlineTimer deadline =
        timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(static_cast<qint64>(timeout * 1000));
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(deadline.isForever() ? 5000 : RemainingMs(deadline))) {
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return Fail(kNoServer, "no Orv is running under the service name \"" + service + "\" (nothing answers at " +
                                       path + ")");
        if (error == QLocalSocket::SocketTimeoutError)
            return Fail(kTimeout, "timed out connecting to \"" + service + "\" at " + path);
        return Fail(kLinkError,
                    "cannot connect to \"" + service + "\" at " + path + ": " + socket.errorString().toStdString());
    }
    if (!orv::link::PeerIsSameUser(static_cast<int>(socket.socketDescriptor())))
        return Fail(kLinkError, "the program at " + path + " does not run as this user; not talking to it");

    socket.write(request.data(), static_cast<qint64>(request.size()));
    socket.waitForBytesWritten(RemainingMs(deadline));
    QByteArray reply;
    for (;;) {
        reply += socket.readAll();
        const qsizetype newline = reply.indexOf('\n');
        if (newline >= 0) {
            reply.truncate(newline);
            break;
        }
        if (reply.size() > kMaxReplyBytes) return Fail(kLinkError, "the reply from Orv is garbled (no line end)");
        if (socket.waitForReadyRead(RemainingMs(deadline)) || socket.bytesAvailable() > 0) continue;
        if (deadline.hasExpired() || socket.error() == QLocalSocket::SocketTimeoutError)
            return Fail(kTimeout, "no acknowledgement from \"" + service + "\" within the timeout of " +
                                      QByteArray::number(timeout).toStdString() + " s");
        return Fail(kLinkError, "the link closed before Orv acknowledged the advisory");
    }
    const std::string line(reply.constData(), static_cast<std::size_t>(reply.size()));
    const orv::link::Reply parsed = orv::link::ParseReplyLine(line);
    std::string shown = line;
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    switch (parsed.kind) {
        case orv::link::ReplyKind::Ok: std::printf("%s\n", shown.c_str()); return kOk;
        case orv::link::ReplyKind::Failed:
            std::printf("%s\n", shown.c_str());
            return Fail(kFailed, "the advisory failed: " + parsed.text);
        case orv::link::ReplyKind::Refused:
            std::printf("%s\n", shown.c_str());
            return Fail(kRefused, "Orv refused the advisory: " + parsed.text);
        case orv::link::ReplyKind::Error: return Fail(kLinkError, "Orv rejected the request: " + parsed.text);
        case orv::link::ReplyKind::Garbled: break;
    }
    return Fail(kLinkError, "the reply from Orv is garbled: " + shown);
}
