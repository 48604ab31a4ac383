// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"

#include "shell/version.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <array>

namespace shell {

namespace {

// The options QGuiApplication, QApplication and the xcb platform take out of the arguments
// themselves, with one dash or two, the ones with a value also as -name=value.
struct WindowSystemOption {
    const char* name;
    bool takesValue;
};
// clang-format off
constexpr std::array kWindowSystemOptions{
    WindowSystemOption{"platform",           true},
    WindowSystemOption{"platformpluginpath", true},
    WindowSystemOption{"platformtheme",      true},
    WindowSystemOption{"plugin",             true},
    WindowSystemOption{"qwindowgeometry",    true},
    WindowSystemOption{"geometry",           true},
    WindowSystemOption{"qwindowtitle",       true},
    WindowSystemOption{"title",              true},
    WindowSystemOption{"qwindowicon",        true},
    WindowSystemOption{"icon",               true},
    WindowSystemOption{"display",            true},
    WindowSystemOption{"name",               true},
    WindowSystemOption{"session",            true},
    WindowSystemOption{"style",              true},
    WindowSystemOption{"stylesheet",         true},
    WindowSystemOption{"reverse",            false},
    WindowSystemOption{"widgetcount",        false},
    WindowSystemOption{"testability",        false},
    WindowSystemOption{"nograb",             false},
    WindowSystemOption{"dograb",             false},
    WindowSystemOption{"sync",               false},
};
// clang-format on

// The arguments without the window system's options, up to a "--" that ends the options.
QStringList withoutWindowSystemOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !argument.startsWith(u'-')) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            kept << arguments.mid(i);
            break;
        }
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        bool skipped = false;
        for (const WindowSystemOption& option : kWindowSystemOptions) {
            if (name == QLatin1String(option.name)) {
                if (option.takesValue)
                    ++i;
                skipped = true;
                break;
            }
            if (option.takesValue && name.startsWith(QLatin1String(option.name) + u'=')) {
                skipped = true;
                break;
            }
        }
        if (!skipped)
            kept << argument;
    }
    return kept;
}

QString usageError(const QString& problem) {
    return QStringLiteral("%1: %2\nUsage: %1 [options] [list]\nTry '%1 --help' for more "
                          "information.\n")
        .arg(kExecutableName, problem);
}

// Qt's help names the program by the path it was started with; the usage line should name it as
// it is called from a shell.
QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const qsizetype start = text.indexOf(QLatin1String("Usage: "));
    const qsizetype end = text.indexOf(QLatin1String(" [options]"), start);
    if (start >= 0 && end > start)
        text.replace(start, end - start, QStringLiteral("Usage: ") + kExecutableName);
    return text;
}

CommandLine usageErrorLine(const QString& problem, bool aboutAnOption) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.optionError = aboutAnOption;
    result.text = usageError(problem);
    return result;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    // Qt's own help option would add --help-all, which lists the window system's options; those
    // are taken by QApplication before the program sees its arguments.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption press(
        QStringLiteral("press"),
        QStringLiteral("Fires pad N (1-10) of the running Tobermix, as its digit key does."),
        QStringLiteral("N"));
    parser.addOption(press);
    const QCommandLineOption stop(QStringLiteral("stop"),
                                  QStringLiteral("Stops pad N (1-10) of the running Tobermix."),
                                  QStringLiteral("N"));
    parser.addOption(stop);
    const QCommandLineOption stopAll(
        QStringLiteral("stop-all"),
        QStringLiteral("Stops every pad of the running Tobermix at once, as Esc does."));
    parser.addOption(stopAll);
    parser.addPositionalArgument(
        QStringLiteral("list"),
        QStringLiteral("PAD Preset List (.tbmx) to open at start; with Tobermix already "
                       "running, it opens the list there."),
        QStringLiteral("[list]"));

    if (!parser.parse(withoutWindowSystemOptions(arguments)))
        return usageErrorLine(parser.errorText(), true);
    if (parser.isSet(help)) {
        CommandLine result;
        result.action = CommandLine::Action::ShowHelp;
        result.text = helpText(parser);
        return result;
    }
    if (parser.isSet(version)) {
        CommandLine result;
        result.action = CommandLine::Action::ShowVersion;
        result.text = QStringLiteral("%1 %2\n").arg(kExecutableName, kVersion);
        return result;
    }
    const QStringList lists = parser.positionalArguments();
    const int commands =
        int(parser.isSet(press)) + int(parser.isSet(stop)) + int(parser.isSet(stopAll));
    if (commands > 1 || parser.values(press).size() > 1 || parser.values(stop).size() > 1)
        return usageErrorLine(QStringLiteral("one of --press, --stop and --stop-all at a time"),
                              true);
    if (commands == 1 && !lists.isEmpty())
        return usageErrorLine(QStringLiteral("a preset list cannot go with --press, --stop or "
                                             "--stop-all"),
                              true);
    if (lists.size() > 1)
        return usageErrorLine(
            QStringLiteral("one preset list at most, %1 were given").arg(lists.size()), false);

    CommandLine result;
    for (const auto& [option, action] : {std::pair{&press, CommandLine::Action::PressPad},
                                         std::pair{&stop, CommandLine::Action::StopPad}}) {
        if (!parser.isSet(*option))
            continue;
        bool isNumber = false;
        const QString value = parser.value(*option);
        const int pad = value.toInt(&isNumber);
        if (!isNumber || pad < 1 || pad > 10)
            return usageErrorLine(QStringLiteral("--%1 takes a pad number from 1 to 10, not '%2'")
                                      .arg(option->names().front(), value),
                                  true);
        result.action = action;
        result.pad = pad;
    }
    if (parser.isSet(stopAll))
        result.action = CommandLine::Action::StopAll;
    if (!lists.isEmpty())
        result.listFile = QFileInfo(lists.front()).absoluteFilePath();
    return result;
}

} // namespace shell
