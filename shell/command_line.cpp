// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"

#include "shell/version.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace shell {

namespace {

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
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Logs on standard error what the program does with the sound output, the "
                       "checks of new files and the preset lists."));
    parser.addOption(verbose);
    parser.addPositionalArgument(QStringLiteral("list"),
                                 QStringLiteral("PAD Preset List (.tbmx) to open at start."),
                                 QStringLiteral("[list]"));

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::UsageError;
        result.optionError = true;
        result.text = usageError(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.text = helpText(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QStringLiteral("%1 %2\n").arg(kExecutableName, kVersion);
        return result;
    }
    const QStringList lists = parser.positionalArguments();
    if (lists.size() > 1) {
        result.action = CommandLine::Action::UsageError;
        result.text =
            usageError(QStringLiteral("one preset list at most, %1 were given").arg(lists.size()));
        return result;
    }
    if (!lists.isEmpty())
        result.listFile = QFileInfo(lists.front()).absoluteFilePath();
    result.verbose = parser.isSet(verbose);
    return result;
}

} // namespace shell
