// orv-advise: the command-line client of the advisory link.
//
//   orv-advise [--service NAME] [--timeout SECONDS] [--json] 'ADVISORY=n'
//   orv-advise [--service NAME] [--timeout SECONDS] status
//   orv-advise [--service NAME] [--timeout SECONDS] spectrum NAME [--selection 1/1] [--format json|csv]
//   orv-advise [--service NAME] [--timeout SECONDS] set datalog PATH
//   orv-advise [--service NAME] [--timeout SECONDS] export [--replace] csv|n42|spe PATH [NAME [SEL|all]]
//   orv-advise [--service NAME] [--timeout SECONDS] peaks NAME [SEL] [THRESHOLD=sd] [FWHM=channels]
//   orv-advise [--service NAME] [--timeout SECONDS] fit NAME LO HI [N] [SEL] [BACKGROUND=..] [TAIL=1] [STEP=1]
//   orv-advise [--service NAME] [--timeout SECONDS] [--json] log [N]
//
// Exit status: 0 carried out; 1 wrong usage; 2 no Orv runs under that service name; 3 the
// timeout passed; 4 Orv refused the advisory (busy, disabled, not implemented, bad advisory) or
// answered the query with an error (unknown spectrum or selection, bad setting, busy); 5 the link
// failed (request rejected, reply garbled, connection lost); 6 the advisory was carried out but
// failed (nothing started, no data-log file, nothing saved).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "advisory/AdvisoryLinkProtocol.h"

namespace {

// The values are the process's exit status, so a script may depend on the numbers; kDescription
// lists the same numbers for the user and has to change along with them. kOk also marks a
// successful Exchange.
enum Exit { kOk = 0, kUsage = 1, kNoServer = 2, kTimeout = 3, kRefused = 4, kLinkError = 5, kFailed = 6 };
// A spectrum of 8192 channels in JSON, and a STATUS of the most GateSets a text may define, stay
// below this.
constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

// Shown by --help and above every usage error. The list of requests here has to match the forms
// that main tells apart.
constexpr const char* kDescription =
    "Sends one request to the running Orv named NAME (default Orv) over its advisory link.\n"
    "\n"
    "  'ADVISORY=n'                  an execute string; prints OK, FAILED or REFUSED and Orv's\n"
    "                                status line (with --json: {\"reply\":...,\"status\":...})\n"
    "  status                        prints the run, advisory, module and data-log state (JSON)\n"
    "  spectrum NAME                 prints the counts of a spectrum's data selection (JSON or CSV)\n"
    "  set datalog PATH              the next New File numbers from PATH (an absolute path)\n"
    "  formats                       prints the export formats the running Orv writes (JSON)\n"
    "  export FORMAT PATH [NAME [SEL]]  writes spectra in FORMAT (one that formats lists) to PATH (absolute);\n"
    "                                all spectra and selections unless NAME and SEL (or all) say;\n"
    "                                a file that exists is replaced only with --replace\n"
    "  peaks NAME [SEL] [THRESHOLD=sd] [FWHM=ch]  the peaks the search finds in a spectrum (JSON)\n"
    "  fit NAME LO HI [N] [SEL] [BACKGROUND=linear|quadratic] [TAIL=1] [STEP=1]\n"
    "                                fits N peaks (default: those found) in channels LO..HI (JSON)\n"
    "  matrix [NAME [X0 Y0 X1 Y1]]   the matrices of the GateSets, or one matrix's cells (JSON)\n"
    "  log [N]                       prints the last N lines of Orv's log (default 50; with\n"
    "                                --json the reply as it came)\n"
    "\n"
    "Without --timeout it waits as long as the advisory takes (a Wait advisory waits for the\n"
    "operator).\n"
    "Exit status: 0 carried out, 1 usage, 2 no Orv running, 3 timeout, 4 refused (or a query\n"
    "answered with an error), 5 link error, 6 carried out but failed.";

// Prints to stderr and hands `code` back, so that a caller can print and leave in one `return
// Fail(...)`. Stdout stays reserved for replies, which a script can then read without messages
// mixed in.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "orv-advise: %s\n", message.c_str());
    return code;
}

// For a wrong shape of the command line: the whole help text comes first and the message last,
// where it stays in view on a terminal. Wrong values go through Fail alone, without the help.
int Usage(const QCommandLineParser& parser, const std::string& message) {
    std::fprintf(stderr, "%s\n", parser.helpText().toLocal8Bit().constData());
    return Fail(kUsage, message);
}

// Milliseconds left in the form Qt's waitFor functions take: -1 waits without limit, 0 does not
// wait. The cap of 1 << 30 ms (about 12 days) keeps the value within an int.
int RemainingMs(const QDeadlineTimer& deadline) {
    if (deadline.isForever()) return -1;
    const qint64 left = deadline.remainingTime();
    return left <= 0 ? 0 : static_cast<int>(std::min<qint64>(left, 1 << 30));
}

// One request, one reply line: connects, sends `request` (LF included) and reads the reply.
struct Exchange {
    int exit = kOk;  // not kOk: the message has been printed
    std::string line;
};

// A negative `timeout` means no limit. Otherwise one deadline covers connecting, sending and
// reading together: with 10 seconds given and 4 spent connecting, 6 remain for the reply. On
// failure the message is already printed, so a caller just returns `exit`.
Exchange Ask(const std::string& service, double timeout, const std::string& request) {
    std::string path;
    std::string why;
    // A service name that yields no path counts as no Orv running (exit 2); `why` carries the
    // reason into the message.
    if (!orv::link::SocketPath(service, path, why, false))
        return {Fail(kNoServer, "no Orv is running under the service name \"" + service + "\" (" + why + ")"), {}};

    const QDeadlineTimer deadline =
        timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(static_cast<qint64>(timeout * 1000));
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    // Connecting has a limit of 5 seconds even without --timeout, since only the advisory itself
    // may take arbitrarily long. When it passes, the exit status is that of a timeout.
    if (!socket.waitForConnected(deadline.isForever() ? 5000 : RemainingMs(deadline))) {
        const auto error = socket.error();
        // Refused is grouped with not found because both mean that nobody listens: on Unix a
        // socket file can outlast the process that made it, and connecting to it is then refused.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return {Fail(kNoServer, "no Orv is running under the service name \"" + service +
                                        "\" (nothing answers at " + path + ")"),
                    {}};
        if (error == QLocalSocket::SocketTimeoutError)
            return {Fail(kTimeout, "timed out connecting to \"" + service + "\" at " + path), {}};
        return {Fail(kLinkError,
                     "cannot connect to \"" + service + "\" at " + path + ": " + socket.errorString().toStdString()),
                {}};
    }
    // Has to stay before the write, so that a program of another user receives nothing of the
    // request.
    if (!orv::link::PeerIsSameUser(static_cast<int>(socket.socketDescriptor())))
        return {Fail(kLinkError, "the program at " + path + " does not run as this user; not talking to it"), {}};

    socket.write(request.data(), static_cast<qint64>(request.size()));
    // The result is not looked at here: if sending fails or takes too long, the wait for the reply
    // below ends as a closed link or a timeout.
    socket.waitForBytesWritten(RemainingMs(deadline));
    QByteArray reply;
    // Each pass takes what has arrived, looks for the line end and only then waits. Reading before
    // waiting matters because data already buffered would not cause another ready signal.
    for (;;) {
        reply += socket.readAll();
        const qsizetype newline = reply.indexOf('\n');
        if (newline >= 0) {
            // Only the first line is the reply; the line end and whatever follows it are dropped.
            reply.truncate(newline);
            break;
        }
        // Reached only while no line end has been found, so it bounds the memory that a peer
        // sending an endless line can take up.
        if (reply.size() > kMaxReplyBytes) return {Fail(kLinkError, "the reply from Orv is garbled (no line end)"), {}};
        // The wait can fail because the peer closed after sending its last bytes. Those are still
        // in the buffer, so the loop goes round once more to read them before giving up.
        if (socket.waitForReadyRead(RemainingMs(deadline)) || socket.bytesAvailable() > 0) continue;
        // Tells a passed deadline (exit 3) from a closed connection (exit 5); without a deadline
        // only the second is left.
        if (deadline.hasExpired() || socket.error() == QLocalSocket::SocketTimeoutError)
            return {Fail(kTimeout, "no acknowledgement from \"" + service + "\" within the timeout of " +
                                       QByteArray::number(timeout).toStdString() + " s"),
                    {}};
        return {Fail(kLinkError, "the link closed before Orv acknowledged the request"), {}};
    }
    std::string line(reply.constData(), static_cast<std::size_t>(reply.size()));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return {kOk, line};
}

// Sends the execute string and turns the kind of reply into the exit status. The reply goes to
// stdout and the explanation of a failure to stderr, so with OK, FAILED and REFUSED a script gets
// both.
int Execute(const std::string& service, double timeout, const std::string& command, bool json) {
    // The link works line by line, so a line break inside the command would end the request early
    // and leave the rest as a second one.
    if (command.find_first_of("\r\n") != std::string::npos) return Fail(kUsage, "the execute string must be one line");
    const std::string request = orv::link::ExecuteLine(command);
    // The finished request ends in a line feed, which does not count towards the limit; hence the
    // 1 taken off.
    if (request.size() - 1 > orv::link::kMaxLineBytes)
        return Fail(kUsage, "the execute string is too long (a request line holds at most " +
                                std::to_string(orv::link::kMaxLineBytes) + " bytes)");
    const Exchange x = Ask(service, timeout, request);
    if (x.exit != kOk) return x.exit;
    const orv::link::Reply parsed = orv::link::ParseReplyLine(x.line);
    // Without --json the reply line is printed as it came. With it, `word` and the text of the
    // reply become one compact object such as {"reply":"OK","status":"..."}. Rejected and garbled
    // replies do not pass through here and print nothing on stdout.
    const auto show = [&](const char* word) {
        if (!json) {
            std::printf("%s\n", x.line.c_str());
            return;
        }
        QJsonObject o;
        o["reply"] = word;
        o["status"] = QString::fromUtf8(parsed.text.data(), static_cast<qsizetype>(parsed.text.size()));
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    };
    switch (parsed.kind) {
        case orv::link::ReplyKind::Ok: show("OK"); return kOk;
        case orv::link::ReplyKind::Failed: show("FAILED"); return Fail(kFailed, "the advisory failed: " + parsed.text);
        case orv::link::ReplyKind::Refused:
            show("REFUSED");
            return Fail(kRefused, "Orv refused the advisory: " + parsed.text);
        case orv::link::ReplyKind::Error: return Fail(kLinkError, "Orv rejected the request: " + parsed.text);
        // Leaves the switch for the return below it, which reports the line as it was received.
        case orv::link::ReplyKind::Garbled: break;
    }
    return Fail(kLinkError, "the reply from Orv is garbled: " + x.line);
}

// A count as the link sent it: whole numbers without a fraction or exponent.
std::string CountText(const QJsonValue& v) {
    const double d = v.toDouble();
    // Below 9.0e15, which is less than 2^53, a double holds every whole number exactly and the
    // cast loses nothing: 1200000 prints as 1200000, not as 1.2e+06. Anything else gets 17
    // significant digits, enough to read the same double back; 2.5 stays 2.5.
    if (d == std::floor(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<long long>(d));
    return QByteArray::number(d, 'g', 17).toStdString();
}

// A query or setting: prints its JSON reply (or, for a spectrum in CSV, its counts; for the log
// in text, its lines).
enum class Shown { Json, SpectrumCsv, LogLines };
// Sends `request` and expects one JSON object with a true "ok" back. `shown` affects only the
// printing of a successful reply; errors are handled alike for all three.
int Query(const std::string& service, double timeout, const std::string& request, Shown shown) {
    if (request.size() > orv::link::kMaxLineBytes)
        return Fail(kUsage, "the request is too long (a request line holds at most " +
                                std::to_string(orv::link::kMaxLineBytes) + " bytes)");
    const Exchange x = Ask(service, timeout, orv::link::QueryLine(request));
    if (x.exit != kOk) return x.exit;
    // A request the link itself rejects is answered by a plain ERR line instead of JSON, so this
    // test has to come before the parser, which would call the line garbled.
    if (x.line.rfind("ERR", 0) == 0) {
        const orv::link::Reply parsed = orv::link::ParseReplyLine(x.line);
        return Fail(kLinkError, "Orv rejected the request: " + parsed.text);
    }
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(x.line.data(), static_cast<qsizetype>(x.line.size())), &error);
    // Valid JSON that is not an object, such as a bare array, counts as garbled too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Fail(kLinkError, "the reply from Orv is garbled: " + x.line);
    const QJsonObject o = doc.object();
    // A reply without "ok", or with one that is not a boolean, reads as false and so as refused.
    // The JSON is still printed on stdout, so that a script can read the error from it.
    if (!o.value("ok").toBool()) {
        std::printf("%s\n", x.line.c_str());
        return Fail(kRefused, "Orv refused the request: " + o.value("error").toString().toStdString());
    }
    if (shown == Shown::Json) {
        std::printf("%s\n", x.line.c_str());
        return kOk;
    }
    if (shown == Shown::LogLines) {
        // One line per entry, in the form `time level area: text`. A reply without "lines" gives
        // an empty array, so nothing is printed and the exit status is still 0.
        std::string out;
        for (const QJsonValue& v : o.value("lines").toArray()) {
            const QJsonObject e = v.toObject();
            out += (e.value("time").toString() + " " + e.value("level").toString() + " " + e.value("area").toString() +
                    ": " + e.value("text").toString())
                       .toStdString() +
                   "\n";
        }
        std::fputs(out.c_str(), stdout);
        return kOk;
    }
    // The header is printed even when there are no counts.
    std::string out = "channel,counts\n";
    const QJsonArray counts = o.value("counts").toArray();
    // Channels are numbered from 1, as the window and the CSV export number them.
    for (qsizetype i = 0; i < counts.size(); ++i) out += std::to_string(i + 1) + "," + CountText(counts.at(i)) + "\n";
    std::fputs(out.c_str(), stdout);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("orv-advise");
    QCoreApplication::setApplicationVersion(ORV_ADVISE_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serviceOption("service", "The service name of the Orv to talk to (default Orv).", "NAME",
                                           "Orv");
    const QCommandLineOption timeoutOption("timeout", "Give up after SECONDS (the advisory still runs).", "SECONDS");
    const QCommandLineOption jsonOption("json", "Print an execute reply as one line of JSON.");
    const QCommandLineOption selectionOption("selection", "The data selection of spectrum (1/1 ... 4/4).", "SEL");
    const QCommandLineOption formatOption("format", "The output of spectrum: json (default) or csv.", "FORMAT", "json");
    const QCommandLineOption replaceOption("replace", "Let export replace files that exist.");
    parser.addOptions({serviceOption, timeoutOption, jsonOption, selectionOption, formatOption, replaceOption});
    parser.addPositionalArgument(
        "request",
        "'ADVISORY=n', status, spectrum NAME, set datalog PATH, formats, export FORMAT PATH [NAME [SEL]], "
        "peaks NAME ..., fit NAME LO HI ..., matrix [NAME [X0 Y0 X1 Y1]] or log [N].");

    // parse() only reports an error, whereas process() would print it and end the program itself.
    // That keeps the exit status in this program's hands, and it is why --help and --version are
    // handled by hand below.
    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser, parser.errorText().toStdString());
    if (parser.isSet("help")) {
        std::printf("%s\n", parser.helpText().toLocal8Bit().constData());
        return kOk;
    }
    if (parser.isSet("version")) {
        std::printf("orv-advise %s\n", ORV_ADVISE_VERSION);
        return kOk;
    }

    const std::string service = parser.value(serviceOption).toStdString();
    if (service.empty()) return Fail(kUsage, "the service name is empty");
    // -1 stands for waiting without limit. It cannot clash with a value from the command line, as
    // those must be greater than 0.
    double timeout = -1;
    if (parser.isSet(timeoutOption)) {
        const std::string value = parser.value(timeoutOption).toStdString();
        char* end = nullptr;
        timeout = std::strtod(value.c_str(), &end);
        // The empty value needs its own test, because strtod then stops at the terminating zero
        // just as after a complete number. `5s` fails on the character left over, `inf` and
        // `1e999` fail as not finite.
        if (value.empty() || *end != '\0' || !std::isfinite(timeout) || timeout <= 0)
            return Fail(kUsage, "--timeout needs a number of seconds greater than 0, not \"" + value + "\"");
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) return Usage(parser, "no request given (for example 'ADVISORY=4' or status)");
    const QString form = args.first();
    // isSet is true only for an option actually given, not for its default. So `status` alone
    // passes, while `status --format json` is refused although json is the default.
    const bool spectrumOnly = parser.isSet(selectionOption) || parser.isSet(formatOption);
    if (form != "spectrum" && spectrumOnly) return Fail(kUsage, "--selection and --format belong to spectrum");
    if (form != "export" && parser.isSet(replaceOption)) return Fail(kUsage, "--replace belongs to export");
    // Whatever is not one of these words is sent to Orv as an execute string, a mistyped word
    // included. A new form has to be added here and also needs its own branch below, since what
    // falls through to the end is treated as `set`.
    if (form != "status" && form != "spectrum" && form != "set" && form != "export" && form != "peaks" &&
        form != "fit" && form != "log" && form != "formats" && form != "matrix") {
        // An execute string with blanks has to be quoted in the shell; unquoted it arrives as
        // several arguments and ends here.
        if (args.size() != 1) return Usage(parser, "give exactly one execute string");
        return Execute(service, timeout, form.toStdString(), parser.isSet(jsonOption));
    }
    // Stands before the test of --json below because log is the one query that accepts that
    // option.
    if (form == "log") {
        if (args.size() > 2) return Usage(parser, "log takes at most a number of lines");
        std::string request = "LOG";
        if (args.size() == 2) {
            const std::string n = args.at(1).toStdString();
            // The order matters: only digits, and at most 9 of them, reach stoul, which therefore
            // neither throws nor overflows. The largest number accepted is 999999999.
            if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9 ||
                std::stoul(n) == 0)
                return Fail(kUsage, "log takes a number of lines from 1 on, not \"" + n + "\"");
            request += " " + n;
        }
        return Query(service, timeout, request, parser.isSet(jsonOption) ? Shown::Json : Shown::LogLines);
    }
    if (parser.isSet(jsonOption)) return Fail(kUsage, "--json belongs to execute strings; queries answer in JSON");
    // Same rule as for execute strings: a line break would end the request early. log has already
    // returned, its only argument being limited to digits.
    for (const QString& a : args) {
        if (a.contains('\n') || a.contains('\r')) return Fail(kUsage, "a request must be one line");
    }
    if (form == "status") {
        if (args.size() != 1) return Usage(parser, "status takes no arguments");
        return Query(service, timeout, "STATUS", Shown::Json);
    }
    if (form == "formats") {
        if (args.size() != 1) return Usage(parser, "formats takes no arguments");
        return Query(service, timeout, "FORMATS", Shown::Json);
    }
    if (form == "matrix") {
        // The name is the rest of the request as it stands (blanks and all), the window its last
        // four whole numbers.
        if (args.size() != 1 && args.size() != 2 && args.size() != 6)
            return Usage(parser, "matrix takes nothing, a matrix name, or a name and the window X0 Y0 X1 Y1");
        std::string request = "MATRIX";
        // Joined with single blanks and without quotes: `matrix "A B" 0 0 63 63` becomes `MATRIX A
        // B 0 0 63 63`, where the last four words are the window and `A B` the name.
        for (qsizetype i = 1; i < args.size(); ++i) request += " " + args.at(i).toStdString();
        return Query(service, timeout, request, Shown::Json);
    }
    if (form == "spectrum") {
        if (args.size() != 2) return Usage(parser, "spectrum takes one spectrum name");
        const QString format = parser.value(formatOption);
        if (format != "json" && format != "csv")
            return Fail(kUsage, "--format is json or csv, not \"" + format.toStdString() + "\"");
        std::string request = "SPECTRUM " + args.at(1).toStdString();
        // Without the option no selection is sent, and which one the reply holds is up to Orv.
        if (parser.isSet(selectionOption)) {
            // Only the shape is tested here. A value such as 9/9 passes and is left for Orv to
            // judge.
            const QString sel = parser.value(selectionOption);
            // Without its "/" the selection would read as part of the name.
            if (!sel.contains('/') || sel.contains(' ') || sel.contains('\t'))
                return Fail(kUsage,
                            "--selection is one of 1/1 1/2 2/2 1/4 2/4 3/4 4/4, not \"" + sel.toStdString() + "\"");
            request += " " + sel.toStdString();
        }
        return Query(service, timeout, request, format == "csv" ? Shown::SpectrumCsv : Shown::Json);
    }
    if (form == "export" || form == "peaks" || form == "fit") {
        // export FORMAT PATH [NAME [SELECTION|all]], peaks NAME ..., fit NAME LO HI ...: each a
        // word of the request, quoted when it holds blanks.
        if (form == "export" && (args.size() < 3 || args.size() > 5))
            return Usage(parser, "export takes a format, a path and optionally a spectrum and a selection");
        if (form == "peaks" && args.size() < 2) return Usage(parser, "peaks takes a spectrum name");
        if (form == "fit" && args.size() < 4) return Usage(parser, "fit takes a spectrum name and the region LO HI");
        // REPLACE goes directly after EXPORT, before the format. For peaks and fit the command
        // word is the form in capitals.
        std::string request = form == "export" ? (parser.isSet(replaceOption) ? "EXPORT REPLACE" : "EXPORT")
                                               : args.first().toUpper().toStdString();
        // Starts at 1 because the form is already the command word. Counts beyond the minimum and
        // the values of peaks and fit are not tested here; the words are passed on as given.
        for (qsizetype i = 1; i < args.size(); ++i) {
            const std::string word = args.at(i).toStdString();
            // Words with blanks are put in double quotes without any escaping, so a quote inside a
            // word would end it too soon.
            if (word.find('"') != std::string::npos)
                return Fail(kUsage, "an argument of " + form.toStdString() + " cannot hold a double quote");
            // An empty word is quoted as well; otherwise it would vanish between two blanks and
            // the words after it would move up one place. `export csv "/tmp/my run.csv"` becomes
            // `EXPORT csv "/tmp/my run.csv"`.
            const bool blanks = word.empty() || word.find_first_of(" \t") != std::string::npos;
            request += blanks ? " \"" + word + "\"" : " " + word;
        }
        return Query(service, timeout, request, Shown::Json);
    }
    // set SETTING VALUE: the value is one argument (quote a path with blanks).
    if (args.size() != 3) return Usage(parser, "set takes a setting and its value (set datalog PATH)");
    // Only the setting's name is put in capitals; the value keeps its case and blanks and goes
    // unquoted as the rest of the line: `SET DATALOG /tmp/my log.txt`.
    return Query(service, timeout, "SET " + args.at(1).toUpper().toStdString() + " " + args.at(2).toStdString(),
                 Shown::Json);
}
