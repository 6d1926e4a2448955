/*
 * Turns the command line into a ProgramOptions value and leaves printing and ending to the caller.
 * Options are registered first, then the arguments are parsed, and the checks follow in a fixed
 * order: parse errors, stray arguments, help, version, USB driver, headless. The first check that
 * ends the run fills exitCode and a text and returns, so later ones are not reached. An unset
 * exitCode means the program goes on.
 */
#include "shell/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace orv {

namespace {
// The options QGuiApplication takes for itself; they are accepted here and left in place for it.
struct QtOption {
    const char* name;
    bool value;
};
// The flag tells the parser whether an option takes a value. For "-platform offscreen" it must be
// true: otherwise "offscreen" would count as a positional argument and be refused below.
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"display", true},
    {"geometry", true},        {"style", true},
    {"stylesheet", true},      {"session", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};
}  // namespace

ProgramOptions ParseProgramOptions(const QStringList& arguments, bool simulated, const std::string& version) {
    ProgramOptions result;
    // The name used in every text is the file name the program was started by, so a renamed or
    // linked binary shows its own name.
    const QString name = arguments.isEmpty() ? QString("Orv") : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // Qt's own options are written with one dash (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "");
    const QCommandLineOption versionOption({"v", "version"}, "");
    const QCommandLineOption usb("usb", "", "d2xx|ftdi");
    const QCommandLineOption headless("headless", "");
    parser.addOption(help);
    parser.addOption(versionOption);
    // On the simulated bench --usb stays unregistered, so giving it is an unknown option and ends
    // with code 2.
    if (!simulated) parser.addOption(usb);
    parser.addOption(headless);
    for (const QtOption& q : kQtOptions) {
        // A null value name makes the option a plain switch; a name makes it take a value.
        QCommandLineOption o(q.name, "", q.value ? "value" : QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // Written here rather than by the parser, whose text needs a running application object.
    const auto helpText = [&] {
        std::string text = "Usage: " + name.toStdString() + " [options]\n";
        text += simulated ? "The USB acquisition program on its simulated module bench (OrvSimCfg/OrvSim.bench beside "
                            "the program, or the built-in demonstration bench).\n"
                          : "The USB acquisition program for ADC and timer modules on FT245-class USB FIFO boards.\n";
        text += "\nOptions:\n";
        text += "  -h, --help        Print this help and end.\n";
        text += "  -v, --version     Print the version and end.\n";
        if (!simulated)
            text +=
                "  --usb=d2xx|ftdi   Use only this USB driver library for this run: d2xx (the vendor's\n"
                "                    libftd2xx.so) or ftdi (libftdi1); without it the USB_Driver setting\n"
                "                    decides (by default the vendor's library when it loads, else libftdi1).\n";
        text +=
            "  --headless        Run without a display (Qt's offscreen platform): no window is shown. Drive\n"
            "                    the program over its advisory link (orv-advise --service " +
            name.toStdString() +
            " status) and end\n"
            "                    it with SIGTERM, which stops acquisition and writes the configuration.\n";
        text += "\nQt's own options (-platform NAME, -display DISPLAY, -style NAME ...) are passed on to Qt.\n";
        text += "The log is kept in $XDG_STATE_HOME/" + name.toStdString() + "/ (~/.local/state/" + name.toStdString() +
                "/ by default).\n";
        return text;
    };
    // parse() reports failure to its caller, whereas process() would print and end the program
    // itself.
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.err = name.toStdString() + ": " + parser.errorText().toStdString() + "\n" + helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 2;
        result.err = name.toStdString() + ": unexpected argument '" +
                     parser.positionalArguments().first().toStdString() + "'\n" + helpText();
        return result;
    }
    // Errors were handled above, so "--help stray" ends with code 2, not 0. With both --help and
    // --version, help wins.
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.out = helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.exitCode = 0;
        result.out = name.toStdString() + " " + version + "\n";
        return result;
    }
    // The simulated test comes first because isSet warns about an option that was not registered.
    if (!simulated && parser.isSet(usb)) {
        // The last one given counts: "--usb=d2xx --usb=ftdi" selects ftdi, and an unknown earlier
        // value is not looked at.
        const QString value = parser.values(usb).last();
        result.usb = UsbDriverChoiceFromText(value.toStdString());
        if (!result.usb) {
            result.exitCode = 2;
            result.err = "Unknown USB driver \"" + value.toStdString() + "\" in --usb=" + value.toStdString() +
                         ": use --usb=d2xx or --usb=ftdi.\n";
            return result;
        }
    }
    result.headless = parser.isSet(headless);
    return result;
}

}  // namespace orv
